#!/usr/bin/env python3
"""Times simmforge against `cat` of the same twelve sources into one file.

Makes twelve 8 MiB sources in a temporary folder (removed afterwards), reads
them once so that both programs find them in the page cache, then runs, in
alternation, `cat` of the sources into a file and simmforge building its
image, each writing over its previous output. Prints the medians, their
ratio and simmforge's peak resident memory.

With --against durable the yardstick is durable_copy (built beside the
benchmarks) instead: the same bytes written to a new file, flushed to disk
and renamed over the previous output, as simmforge puts its image in place.
With --against image the yardstick is simmforge's own image run, and what
is timed is its --chips run into a folder, from the same sources; with
--against durable-chips that run is timed against durable_chips, which
puts the 48 chips in a folder durably and as one set, as the tool does. With
--against folder the yardstick is again the image run from the folder, and
what is timed is the run from a disc image of the same files: an .iso made
by xorriso (--disc iso), or that .iso stored as raw 2352-byte sectors by
raw_from_iso (--disc raw), whose every EDC the tool checks.

    bench/compare_with_cat.py [--tool build/simmforge] [--rounds 41] [--folder DIR]
                              [--against cat|durable|durable-chips|image|folder] [--disc iso|raw] [--durable-copy build/bench/durable_copy]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCES = ["10", "20", "30", "31", "40", "41", "50", "51", "60", "61", "70", "71"]
BLOCK = 8 * 1024 * 1024
IMAGE = 0x400 + 12 * BLOCK


def timed(argv, stdout):
    """Wall time in seconds of one run of a child."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=stdout).returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed


def peak_memory_kib(argv):
    """Peak resident memory of a run, through GNU time.

    Python's own figures for a child include the memory of the Python process
    it was forked from, so a small program must do the measuring."""
    gnu_time = shutil.which("time") or "/usr/bin/time"
    if not os.path.exists(gnu_time):
        return None
    report = subprocess.run([gnu_time, "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(report.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default="build/simmforge")
    parser.add_argument("--rounds", type=int, default=41)
    parser.add_argument("--folder", help="where to make the temporary folder (default: here)",
                        default=".")
    parser.add_argument("--against", choices=["cat", "durable", "durable-chips", "image", "folder"], default="cat")
    parser.add_argument("--durable-copy", default="build/bench/durable_copy")
    parser.add_argument("--durable-chips", default="build/bench/durable_chips")
    parser.add_argument("--disc", choices=["iso", "raw"], default="iso")
    parser.add_argument("--raw-from-iso", default="build/bench/raw_from_iso")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    durable_copy = os.path.abspath(args.durable_copy)
    durable_chips = os.path.abspath(args.durable_chips)
    chips_run = args.against in ("image", "durable-chips")

    work = tempfile.mkdtemp(prefix="simmforge-bench-", dir=args.folder)
    try:
        cd = os.path.join(work, "cd")
        os.mkdir(cd)
        for name in SOURCES:
            with open(os.path.join(cd, name), "wb") as source:
                source.write(os.urandom(BLOCK))
        sources = [os.path.join(cd, name) for name in SOURCES]
        cat_output = os.path.join(work, "cat.out")
        tool_output = os.path.join(work, "image.nv")

        chips_output = os.path.join(work, "chips")
        yardstick_chips = os.path.join(work, "yardstick-chips")
        os.mkdir(yardstick_chips)
        disc = os.path.join(work, "game.iso")
        if args.against == "folder":
            subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", disc, cd], check=True,
                           stderr=subprocess.DEVNULL)
            if args.disc == "raw":
                subprocess.run([os.path.abspath(args.raw_from_iso), disc, disc + ".bin"], check=True)
                disc += ".bin"

        def run_cat():
            if args.against in ("image", "folder"):
                return timed([tool, cd, cat_output], subprocess.DEVNULL)
            if args.against == "durable":
                return timed([durable_copy, cat_output, *sources], None)
            if args.against == "durable-chips":
                return timed([durable_chips, yardstick_chips, *sources], None)
            # The shell's redirection truncates the previous output inside the
            # timed run.
            return timed(["sh", "-c", 'exec cat "$@" > "$0"', cat_output, *sources], None)

        def run_tool():
            if args.against == "folder":
                return timed([tool, disc, tool_output], subprocess.DEVNULL)
            if chips_run:
                return timed([tool, "--chips", cd, chips_output], subprocess.DEVNULL)
            return timed([tool, cd, tool_output], subprocess.DEVNULL)

        for _ in range(3):  # warm the page cache and both programs
            run_cat()
            run_tool()
        if chips_run:
            assert len(os.listdir(chips_output)) == 48
        else:
            assert os.path.getsize(cat_output if args.against == "image" else tool_output) == IMAGE

        cat_times, tool_times = [], []
        for _ in range(args.rounds):
            cat_times.append(run_cat())
            tool_times.append(run_tool())
        peak = peak_memory_kib([tool, "--chips", cd, chips_output] if chips_run
                               else [tool, cd, tool_output])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    cat_median = statistics.median(cat_times)
    tool_median = statistics.median(tool_times)
    print(f"rounds:            {args.rounds} (alternating), {os.cpu_count()} cores")
    yardstick = args.against
    print(f"{yardstick + ' median:':19}{cat_median * 1000:8.2f} ms")
    timed_name = "--chips" if chips_run else {"folder": args.disc}.get(args.against, "simmforge")
    print(f"{timed_name + ' median:':19}{tool_median * 1000:8.2f} ms")
    print(f"ratio:             {tool_median / cat_median:8.3f}")
    if peak is None:
        print("peak memory:       unknown (GNU time is missing)")
    else:
        print(f"peak memory:       {peak / 1024:8.2f} MiB (simmforge, resident)")


if __name__ == "__main__":
    main()
