#pragma once

#include <cstddef>
#include <cstdint>

// Shared by every fuzz target and by the replay main.

// Stops the process with `what` on stderr when `condition` is false. A failed
// invariant is a finding like a crash: libFuzzer keeps the input, and the
// replay of a corpus file fails.
void fuzzCheck (bool condition, const char* what);

// Called once by libFuzzer before the first input, and by the replay main.
// Fuzz builds log every jassert; from here on a logged assertion stops the
// process like a failed fuzzCheck, since it marks a broken precondition.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

// Each fuzz target defines this: runs one input, returns 0.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
