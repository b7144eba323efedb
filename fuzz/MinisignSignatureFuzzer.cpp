// A targets file's signature file from arbitrary bytes, as a server may hand
// out anything: reading it either gives a signature or says why not, and the
// check against a trusted key never passes a signature the key did not make.
// A signature that reads is checked against the file "x", for which no
// input can hold a valid signature without the secret key.
//
// Input: the signature file itself.

#include "catalogue/MinisignSignature.h"
#include "catalogue/MinisignVerifier.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock signatureFile (data, size);
    juce::String error;
    const auto signature = MinisignSignature::parse (signatureFile, error);
    fuzzCheck (signature.has_value() == error.isEmpty(), "a signature file either reads or says why not");

    // The key of the seed corpus's signatures; its secret key is not here.
    static const auto key =
        MinisignPublicKey::parse ("RWQScQXj0G/JmHk871ctkD7/XfDhf5F9LLZri8TOmvUmMPivmLPQxBfc");
    fuzzCheck (key.has_value(), "the trusted key reads");

    const MinisignVerifier verifier ({*key});
    const auto result = verifier.check (juce::MemoryBlock ("x", 1), signatureFile);
    fuzzCheck (result.verdict != MinisignVerifier::Verdict::valid, "no signature made up here holds");
    fuzzCheck ((result.verdict == MinisignVerifier::Verdict::malformed) == !signature.has_value(),
               "the verifier reads signatures as the parser does");
    return 0;
}
