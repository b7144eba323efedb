#!/usr/bin/python3
"""Writes the fuzzing section of docs/performance.md from the rates file of one
scripts/fuzz run (<build dir>/fuzz-rates.txt).

Standard library only. The section replaces the one there, or is added at the
end; the rest of the document, written by scripts/bench, stays as it is.
Exits with status 1 when the rates file names no target.
"""

import argparse
import re
import sys

HEADING = "## Fuzzing rates"


def read_rates(path):
    notes, rows = [], []
    with open(path, encoding="utf-8") as rates:
        for line in rates:
            line = line.rstrip("\n")
            if line.startswith("# target"):
                continue
            if line.startswith("#"):
                notes.append(line.lstrip("# "))
            elif line:
                rows.append(line.split("\t"))
    return notes, rows


def section(notes, rows):
    table = ["| Target | inputs | seconds | inputs/s | processor seconds | inputs per processor second |",
             "|---|---:|---:|---:|---:|---:|"]
    table += [f"| `{target}` | {int(inputs):,} | {seconds} | {int(rate):,} | {cpu} | {int(cpu_rate):,} |"
              for target, inputs, seconds, rate, cpu, cpu_rate in rows]
    return f"""{HEADING}

`scripts/fuzz --record`: each libFuzzer target of `fuzz/` in turn, one process,
built by clang as RelWithDebInfo with ASan, UBSan and libFuzzer's coverage
(which leaves out the fuzzers' own checks and the emulated device), over a copy of its seed corpus with its dictionary and options, with a fixed
seed. Inputs are libFuzzer's `stat::number_of_executed_units`, seconds its own
count of the run's length; the rate includes the seed corpus's first pass and
falls as the inputs found grow longer. The machine is shared with other work,
as the load average shows, and a target seldom gets a whole processor: the
processor seconds are what its process used (user + system), and inputs per
processor second is the rate it reaches when it has one to itself. The run:

{chr(10).join(f"- {note}" for note in notes)}

{chr(10).join(table)}"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rates", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    notes, rows = read_rates(args.rates)
    if not rows:
        print(f"fuzz-report: no target in {args.rates}", file=sys.stderr)
        return 1

    with open(args.output, encoding="utf-8") as document:
        text = document.read()

    new_section = section(notes, rows)
    existing = re.compile(rf"^{re.escape(HEADING)}\n.*?(?=^## |\Z)", re.S | re.M)
    if existing.search(text):
        text = existing.sub(lambda _: new_section + "\n\n", text, count=1).rstrip("\n") + "\n"
    else:
        text = text.rstrip("\n") + "\n\n" + new_section + "\n"

    with open(args.output, "w", encoding="utf-8") as document:
        document.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
