#pragma once

#include <istream>
#include <ostream>

// The streams tarnfield-cli talks through: results on out, status lines and
// errors on err, the answer to the confirmation question from in. Whether in
// is a terminal decides if a question may be asked at all; whether err is one,
// if progress is a line redrawn in place or a line per step.
struct CliConsole
{
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool inputIsTerminal = false;
    bool errorIsTerminal = false;
};
