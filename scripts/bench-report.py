#!/usr/bin/python3
"""Writes docs/performance.md from the JSON files that scripts/bench collects.

Standard library only. Each table takes the runs of one benchmark from its
file; repeated benchmarks show the median of their repetitions and the range.
Exits with status 1, after writing the document, when a benchmark reported an
error or a figure is missing, so that a broken run does not pass unnoticed.
"""

import argparse
import glob
import json
import os
import platform
import re
import statistics
import sys

SECONDS_PER_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class Results:
    """The individual runs (not the aggregates) of every benchmark file."""

    def __init__(self, folder):
        self.files = {}
        for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
            with open(path, encoding="utf-8") as source:
                self.files[os.path.splitext(os.path.basename(path))[0]] = json.load(source)
        self.commands = {}
        commands_path = os.path.join(folder, "commands.tsv")
        if os.path.exists(commands_path):
            with open(commands_path, encoding="utf-8") as commands:
                for line in commands:
                    name, _, command = line.rstrip("\n").partition("\t")
                    self.commands[name] = command
        self.problems = []

    def note(self, problem):
        if problem not in self.problems:
            self.problems.append(problem)

    def runs(self, file_name, run_name):
        """Every repetition of one benchmark; notes a problem when there is none."""
        document = self.files.get(file_name)
        if document is None:
            self.note(f"{file_name}.json is missing")
            return []

        runs = [
            run
            for run in document["benchmarks"]
            if run.get("run_name") == run_name and run.get("run_type", "iteration") == "iteration"
        ]
        for run in runs:
            if run.get("error_occurred"):
                self.note(f"{run_name}: {run.get('error_message', 'error')}")
        runs = [run for run in runs if not run.get("error_occurred")]
        if not runs:
            self.note(f"{run_name}: no figures in {file_name}.json")
        return runs

    def provenance(self, file_name):
        """How one program was run, and the load average when it started."""
        command = self.commands.get(file_name, "n/a")
        return (f"Run as `{command}`, with `--benchmark_out` and `--benchmark_out_format=json` added; "
                f"load average (1 / 5 / 15 min) when it started: {self.load_average(file_name)}.")

    def load_average(self, file_name):
        document = self.files.get(file_name, {})
        values = document.get("context", {}).get("load_avg", [])
        return " / ".join(f"{value:.2f}" for value in values) or "n/a"

    def context(self, key):
        for document in self.files.values():
            if key in document.get("context", {}):
                return document["context"][key]
        return None


class Figure:
    """One value over the repetitions of a benchmark."""

    def __init__(self, values):
        self.values = values

    def cell(self, digits, scale=1.0):
        if not self.values:
            return "n/a"
        values = [value * scale for value in self.values]
        middle = f"{statistics.median(values):,.{digits}f}"
        if len(values) == 1:
            return middle
        return f"{middle} ({min(values):,.{digits}f} – {max(values):,.{digits}f})"


def field(runs, name):
    return Figure([run[name] for run in runs if name in run])


def wall_seconds(runs):
    return Figure([run["real_time"] * SECONDS_PER_UNIT[run["time_unit"]] for run in runs])


def cpu_seconds(runs):
    return Figure([run["cpu_time"] * SECONDS_PER_UNIT[run["time_unit"]] for run in runs])


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def memory_total():
    try:
        with open("/proc/meminfo", encoding="utf-8") as meminfo:
            for line in meminfo:
                if line.startswith("MemTotal:"):
                    return f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    except OSError:
        pass
    return "unknown"


def operating_system():
    try:
        with open("/etc/os-release", encoding="utf-8") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return platform.system()


def compiler(build_dir):
    """The C++ compiler CMake found for the build tree, from its own record."""
    for path in glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCXXCompiler.cmake")):
        with open(path, encoding="utf-8") as record:
            text = record.read()
        found_id = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]*)"\)', text)
        found_version = re.search(r'set\(CMAKE_CXX_COMPILER_VERSION "([^"]*)"\)', text)
        if found_id and found_version:
            return f"{found_id.group(1)} {found_version.group(1)}"
    return "unknown"


def load_text(proc_loadavg):
    """"0.52 0.58 0.59", as /proc/loadavg begins, in the tables' form."""
    return " / ".join(proc_loadavg.split())


def run_section(args, results):
    processors = len(os.sched_getaffinity(0))
    uncommitted = int(args.uncommitted_files)
    tree = f"`{args.commit}`"
    if uncommitted:
        tree += f", with {uncommitted} tracked files changed but not committed at the time"
    benchmark_library = results.context("library_build_type") or "unknown"
    return f"""## The run

| | |
|---|---|
| Command | `{args.command}` (from the repository root) |
| Started | {args.started} |
| Source tree | {tree} |
| Build | Release, {compiler(args.build_dir)}; Google Benchmark library from Debian (built as `{benchmark_library}`) |
| Processors | {processors} (`nproc`), {cpu_model()} |
| Memory | {memory_total()} |
| Kernel | {platform.system()} {platform.release()} ({platform.machine()}) |
| System | {operating_system()} |
| Display | {args.display} |
| Load average (1 / 5 / 15 min) | {load_text(args.load_at_start)} when the command started; {load_text(args.load_at_bench_start)} after the build, when the benchmarks started; {load_text(args.load_at_end)} at the end |
| Duration | {args.total_seconds} s in all: {args.build_seconds} s bootstrap, configure and build, {args.bench_seconds} s running the benchmarks |

The machine is shared: other builds and test runs used its processors during
this run, as the load averages show. Every figure below is wall-clock time on
a loaded machine and is noisy; short benchmarks were repeated five times and
show the median with the range of the repetitions in brackets. Compare figures
between runs only with their load averages in view; each table says how its
program was run and the load average when it started.

The product code is built as Release. Debian's Google Benchmark library was
built without NDEBUG and says so in a warning; that touches only its own
timing loop, not the code measured."""


def framing_section(results):
    rows = []
    for name, what in (("packPayload/256", "pack: build, 7-bit pack and close one write command"),
                       ("unpackPayload/256", "unpack: decode one received frame and read the payload back")):
        runs = results.runs("framing", name)
        rows.append([what, field(runs, "bytes_per_second").cell(1, 1e-6), cpu_seconds(runs).cell(0, 1e9),
                     wall_seconds(runs).cell(0, 1e9)])
    return f"""## SysEx framing

`framing_benchmark`: one 256-byte payload per iteration, in memory, no ports.
MB/s counts payload bytes (10^6 bytes per MB) per second of processor time:
the work runs on the calling thread alone, so processor time is its own cost,
while wall time adds the waits for a processor on the loaded machine.

{results.provenance("framing")}

{table(["Operation", "MB/s", "ns per message, processor", "ns per message, wall"], rows)}"""


def exchange_section(results):
    exchange = results.runs("device_exchange", "versionExchange/real_time")
    identify = results.runs("device_exchange", "identifyDevice/real_time")
    rows = [
        ["version request and reply, ports kept open", field(exchange, "items_per_second").cell(0),
         field(exchange, "us_per_exchange").cell(1)],
        ["whole identification: open the pair, identify, read the version, close",
         field(identify, "items_per_second").cell(0), field(identify, "us_per_identify").cell(1)],
    ]
    return f"""## Command exchange on virtual ports

`device_exchange_benchmark`: the host's `MidiTargetDevice` against an emulated
device on in-process virtual cables that answers at once, so the figures are
the cost of framing, the two cable threads, the reply hand-over and waking the
waiting caller.

{results.provenance("device_exchange")}

{table(["Exchange", "per second", "µs each"], rows)}"""


def update_section(results):
    runs = results.runs("instant_update", "instantUpdate/1048576/real_time")
    rows = [[
        "1 MiB, 256-byte blocks",
        wall_seconds(runs).cell(0, 1000.0),
        field(runs, "bytes_per_second").cell(2, 1e-6),
        field(runs, "writes_per_s").cell(0),
    ]]
    return f"""## Firmware update of 1 MiB

`firmware_update_benchmark`, `instantUpdate`: a whole `updateFirmware` of a
1 MiB image (4096 write commands) into an emulated device that answers at once
on virtual cables with no byte rate; the flash is checked against the image
after each update, outside the timing.

{results.provenance("instant_update")}

{table(["Image", "wall time per update, ms", "image MB/s", "writes per second"], rows)}"""


def din_section(results):
    runs = results.runs("din_update", "dinUpdate/65536/iterations:1/real_time")
    rows = [[
        "64 KiB over 3125 bytes/s",
        field(runs, "wall_s").cell(2),
        field(runs, "wire_bound_s").cell(2),
        field(runs, "wall_to_wire").cell(4),
        field(runs, "us_over_wire_per_exchange").cell(0),
        f"{field(runs, 'host_bytes').cell(0)} / {field(runs, 'device_bytes').cell(0)}",
    ]]
    return f"""## Update over a DIN-speed link

`firmware_update_benchmark`, `dinUpdate`: one update of a 64 KiB image with
both cable ends throttled to a DIN MIDI cable's 3125 bytes/s. The wire limit is
every byte that crossed the host's ports, both directions, at that rate: the
protocol is stop-and-wait, so the directions never carry data at the same time.
One update, so no range.

{results.provenance("din_update")}

{table(["Image", "wall time, s", "wire limit, s", "ratio to the wire limit",
        "µs beyond the wire per exchange", "bytes host → device / device → host"], rows)}"""


def scan_section(results):
    rows = []
    cases = (("devices:2/updateIdDiffers:0", "update product ID = product ID"),
             ("devices:2/updateIdDiffers:1", "update product ID ≠ product ID"))
    for arguments, what in cases:
        runs = results.runs("device_scan", f"silentPairScan/{arguments}/iterations:2/manual_time")
        rows.append([
            what,
            field(runs, "pairs").cell(0),
            wall_seconds(runs).cell(3),
            field(runs, "s_per_pair").cell(1, 1000.0),
            field(runs, "budget_s_per_pair").cell(0, 1000.0),
            field(runs, "ratio_to_budget").cell(4),
            field(runs, "ms_over_budget_per_pair").cell(2),
            field(runs, "requests_per_pair").cell(0),
        ])
    return f"""## Port scan over silent pairs

`device_scan_benchmark`: `scanForDevices` over one catalogue product whose
port name matches two emulated devices that take every message and answer
none, on virtual cables; the scan tries every input with every output, four
silent pairs per scan, two scans per case. A silent pair may cost 500 ms, or
1000 ms when the product's update product ID differs from its product ID and
the request is retried under it; the overhead beyond that is opening and
closing the pair. The requests column counts the identification requests the
devices received per pair.

{results.provenance("device_scan")}

{table(["Product", "pairs per scan", "scan, s", "ms per pair", "budget, ms", "ratio to budget",
        "ms over budget per pair", "requests per pair"], rows)}"""


def window_section(results):
    runs = results.runs("first_window", "programStartToFirstWindow/iterations:10/manual_time")
    rows = []
    for label, key in (("window mapped and viewable", "mapped"), ("window drawn (welcome page)", "drawn")):
        rows.append([
            label,
            field(runs, f"{key}_ms_median").cell(1),
            field(runs, f"{key}_ms_min").cell(1),
            field(runs, f"{key}_ms_max").cell(1),
            field(runs, f"first_{key}_ms").cell(1),
        ])
    unclean = field(runs, "unclean_ends").cell(0)
    return f"""## Program start to first window

`first_window_benchmark`: starts the real `Tarnfield` program, unchanged and
with no options, ten times in a row. A second X client watches the server:
it follows every new top-level window, takes the first one that carries the
program's process ID (`_NET_WM_PID`) and the title "Ostrand Tarnfield" once it
is viewable (mapped), and then reads the window's pixels back every 2 ms until
they hold more than one colour, the welcome page drawn. Times run from the
start of the process. The window is then closed through `WM_DELETE_WINDOW`, as
its close button would close it; starts that had to be killed instead: {unclean}.

{results.provenance("first_window")}

{table(["Milestone", "median, ms", "fastest, ms", "slowest, ms", "first start, ms"], rows)}"""


def quit_section(results):
    rows = []
    for case, label in (("cancelThenClose", "Cancel, then the window closes"),
                        ("quitWhileConnecting", "quit while the download connects")):
        runs = results.runs("quit", f"quitToGone/{case}/iterations:{3 if case == 'cancelThenClose' else 1}"
                                    "/manual_time")
        rows.append([
            label,
            field(runs, "quit_to_gone_ms").cell(0),
            field(runs, "slowest_ms").cell(0),
            str(sum(run.get("iterations", 0) for run in runs)),
        ])
    return f"""## Quit while a server never answers

`quit_benchmark`: the real wizard in a real window, with the targets URL on a
loopback port whose connections the kernel completes and nobody ever answers,
as a hung server's. 300 ms after the download has started, the user either
presses Cancel and then closes the window, or quits (the message loop ends,
as JUCE's quit ends it). The time runs from that moment until the wizard and
its reaper of abandoned workers have been destroyed, which is what the
program's shutdown waits for before the process ends. Without a way to
interrupt the connection, this took the connection's 30 s time-out; the goal
is under 1.5 s.

{results.provenance("quit")}

{table(["Ending", "quit to gone (mean), ms", "slowest, ms", "runs"], rows)}"""


def alsa_exchange_section(results):
    rows = []
    for transport, transport_label in (("virtual", "virtual MIDI card (snd-virmidi)"),
                                       ("usb", "USB MIDI gadget (snd-usb-audio)")):
        for kind, kind_label in (("identify", "identify"), ("write256", "256-byte write")):
            runs = results.runs("alsa_exchange", f"{transport}/{kind}")
            rows.append([
                transport_label,
                kind_label,
                field(runs, "stack_us").cell(0),
                field(runs, "floor_us").cell(0),
                field(runs, "ratio").cell(2),
            ])
    return f"""## The exchange over the real ALSA stack

`alsa_exchange_benchmark`, in the qemu guest of `scripts/alsa-vm` with the
device emulator on the raw side: the round trip of an exchange through the
program's own stack (`MidiTargetDevice` over `JuceMidiPorts`: on Linux an
input and an output of our own on libasound, the input read by the thread that
waits for the reply) against `alsa_exchange_floor`, a C program that sends the
same frame as one sequencer event and waits for the reply with libasound
alone, on one thread, over the same port. The two take turns for 15 rounds of
100 exchanges each; each figure is the median of the rounds' means. The guest
runs under software emulation (TCG, no KVM), so its microseconds say little of
a real machine: read the ratios, and expect them to move from one run to the
next on a busy host. The goal is a ratio within 1.2.

Run as `{results.commands.get("alsa_exchange", "n/a")}`.

{table(["Transport", "Exchange", "stack, us", "floor, us", "stack / floor"], rows)}"""


def winmm_exchange_section(results):
    rows = []
    for kind, kind_label in (("identify", "identify"), ("write256", "256-byte write")):
        runs = results.runs("winmm_exchange", f"wine/{kind}")
        rows.append([
            kind_label,
            field(runs, "stack_us").cell(0),
            field(runs, "floor_us").cell(0),
            field(runs, "ratio").cell(2),
        ])
    return f"""## The exchange over Wine's MIDI

`winmm_exchange_benchmark.exe` (the Windows build's, RelWithDebInfo), under
Wine in the same qemu guest, whose WinMM driver sits on the ALSA sequencer,
against the device emulator on the virtual card's raw side: the round trip of
an exchange through the program's Windows stack (`MidiTargetDevice` over
`JuceMidiPorts`: JUCE's WinMM output, which waits until the driver is done with
each message, and `WinmmInputPort`, read by the thread that waits for the
reply) against `winmm_exchange_floor_us`, C on WinMM alone: the same frame as
one `midiOutLongMsg`, the reply waited for through an event and buffers lent
to the driver, over the same port pair. 15 rounds of 100 exchanges each, taken
in turns; each figure is the median of the rounds' means. Both paths cross
Wine's driver and the guest's sequencer, so only the ratio says something; the
goal is a ratio within 1.2.

Run as `{results.commands.get("winmm_exchange", "n/a")}`.

{table(["Exchange", "stack, us", "floor, us", "stack / floor"], rows)}"""


def memory_section(results):
    rows = []
    for size, label in ((16777216, "16 MiB"), (1048576, "1 MiB")):
        runs = results.runs("update_memory", f"updatePeakMemory/{size}/iterations:1/real_time")
        rows.append([
            label,
            wall_seconds(runs).cell(0, 1000.0),
            field(runs, "rss_before_MiB").cell(2),
            field(runs, "peak_MiB").cell(2),
            field(runs, "growth_MiB").cell(2),
            field(runs, "growth_to_image").cell(4),
            field(runs, "peak_to_image").cell(2),
        ])
    return f"""## Peak memory during an update

`update_memory_benchmark`, in a process of its own: one whole update of a
16 MiB image, then one of 1 MiB, into emulated devices that answer at once.
Just before each update the kernel's peak resident size (`VmHWM`) is reset to
the current resident size through `/proc/self/clear_refs`, the resident size
is read, and the peak is read again when the update has returned. The growth
is what the update itself adds. The resident size before already holds the
image in memory, as the download leaves it for the update, and the emulated
device with a flash as large as the image, which a real device keeps on its
own side. The emulated device's command log is emptied as the update goes, so
that its copy of every payload received is not counted as the host's.

{results.provenance("update_memory")}

{table(["Image", "update, ms", "resident before, MiB", "peak during the update, MiB", "growth, MiB",
        "growth / image size", "peak / image size"], rows)}"""


def targets_file_memory_section(results):
    rows = []
    cases = (("guardPeakMemory/entityDeclarationsWithLargeBody", "guard",
              "entity declarations, then a body of references to them"),
             ("guardPeakMemory/unendedDeclarations", "guard",
              "entity declarations in a DTD that never ends, `<a>` to the end"),
             ("guardPeakMemory/markupAndAmpersands", "guard", "`<&` to the end, after the root's start tag"),
             ("parsePeakMemory/manyEmptyBrands", "guard, reader and catalogue",
              "a well-formed catalogue of empty `<Brand/>` elements"))
    for name, work, what in cases:
        runs = results.runs("targets_file_memory", f"{name}/iterations:1/real_time")
        refused = [run["refused"] for run in runs if "refused" in run]
        rows.append([
            what,
            work,
            field(runs, "text_MiB").cell(0),
            ("refused" if refused[0] else "let through") if refused else "n/a",
            wall_seconds(runs).cell(0, 1000.0),
            field(runs, "rss_before_MiB").cell(2),
            field(runs, "peak_MiB").cell(2),
            field(runs, "growth_MiB").cell(2),
            field(runs, "growth_to_text").cell(4),
        ])
    return f"""## Peak memory of reading a targets file

`targets_file_memory_benchmark`, in a process of its own: texts of 32 MiB, of
the kind a server could send in place of a targets file. Three hostile ones go
through `XmlReaderGuard::check` alone; a well-formed one the guard lets through
goes through the whole `parseTargetsInfo`, JUCE's XML reader included. The
resident size before already holds the text; the peak resident size (`VmHWM`)
is reset to it through `/proc/self/clear_refs` just before the work and read
when the work has returned. The growth is what the work itself needs. The
verdict is the guard's, or the parser's for the whole reading.

{results.provenance("targets_file_memory")}

{table(["Text", "work", "size, MiB", "verdict", "time, ms", "resident before, MiB", "peak during the work, MiB",
        "growth, MiB", "growth / text size"], rows)}"""


def fuzzing_section_of(path):
    """The fuzzing rates section that scripts/fuzz --record wrote into the
    document, kept as it is: the benchmarks do not measure it."""
    try:
        with open(path, encoding="utf-8") as document:
            text = document.read()
    except FileNotFoundError:
        return None
    found = re.search(r"^## Fuzzing rates\n.*?(?=^## |\Z)", text, re.S | re.M)
    return found.group(0).rstrip("\n") if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("results", "output", "build-dir", "command", "started", "commit", "uncommitted-files",
                 "load-at-start", "load-at-bench-start", "load-at-end", "build-seconds", "bench-seconds",
                 "total-seconds", "display"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()

    results = Results(args.results)
    sections = [
        "# Performance",
        "Measured figures of the device link, the firmware update, the port scan, the\n"
        "program's start, its memory use during an update and while it reads a large\n"
        "targets file, and the exchange over the real ALSA stack in a qemu guest. This\n"
        "file is written by `scripts/bench`; run it again to refresh\n"
        "the figures rather than editing them. The benchmarks live in `bench/`; the\n"
        "JSON they wrote stays in the build tree's `bench-results` folder. The fuzzing\n"
        "rates at the end come from `scripts/fuzz --record`, which rewrites only them.",
        run_section(args, results),
        framing_section(results),
        exchange_section(results),
        update_section(results),
        din_section(results),
        scan_section(results),
        window_section(results),
        memory_section(results),
        targets_file_memory_section(results),
        quit_section(results),
        alsa_exchange_section(results),
        winmm_exchange_section(results),
    ]
    fuzzing = fuzzing_section_of(args.output)
    if fuzzing:
        sections.append(fuzzing)
    if results.problems:
        sections.append("## Problems in this run\n\n" + "\n".join(f"- {problem}" for problem in results.problems))

    with open(args.output, "w", encoding="utf-8") as output:
        output.write("\n\n".join(sections) + "\n")

    for problem in results.problems:
        print(f"bench-report: {problem}", file=sys.stderr)
    return 1 if results.problems else 0


if __name__ == "__main__":
    sys.exit(main())
