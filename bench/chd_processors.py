#!/usr/bin/env python3
"""Times the run from a CHD on 1, 2, 4, 8 and all processors against its floor.

Makes the twelve 8 MiB game-like sources of chd_detour.py, their .iso and
two CHDs of it: one with chdman's default codecs, one with `-c cdzl`.  For
each CHD, and once more with the processor's SHA instructions switched off
(OPENSSL_ia32cap, x86-64 only), it runs in alternation for a number of
rounds, with `taskset` on the first N processors: `simmforge game.chd` and
`simmforge cd` (the folder of the same sources), and on one processor
`chdman extractcd` alone.  It prints, for each N, the medians of the CHD
run's wall time and CPU time (user and system), the floor and the ratio:

    floor(N) = max(CPU time of the run on one processor / N,
                   the SHA-1 of the CHD's logical bytes by OpenSSL (hashlib),
                   the folder run on N processors)

and whether more processors ever made the run slower (by more than 5%),
the CPU time of all processors against that of one, and the one-processor
run against `chdman extractcd` alone.

    python3 bench/chd_processors.py --tool build/default/simmforge [--rounds 5] [--folder /dev/shm]
"""
import argparse
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from chd_detour import make_disc

# Switches off the SHA extensions in OpenSSL's processor detection (CPUID
# leaf 7, EBX bit 29), so that its SHA-1 takes the path of a processor
# without them.
NO_SHA = ":~0x20000000"
LOGICAL_BYTES_AT = 32  # in a version 5 CHD header, big-endian


def timed(argv, cwd, env):
    """Wall and CPU (user + system) seconds of one run.  An older image is
    removed first: freeing its 100 MB when the new one replaces it would
    take a serial wait, as long as a tenth of the run on tmpfs, that is
    none of the decoding's."""
    if os.path.exists(os.path.join(cwd, "out.nv")):
        os.remove(os.path.join(cwd, "out.nv"))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def sha1_seconds(size, env):
    """The best of five SHA-1s of `size` bytes, in a Python that has `env`
    (OpenSSL reads its capability mask when it starts)."""
    code = ("import hashlib, time\n"
            f"data = bytes(range(256)) * ({size} // 256 + 1)\n"
            "best = min((lambda s: (hashlib.sha1(data).digest(), time.perf_counter() - s)[1])"
            "(time.perf_counter()) for _ in range(5))\n"
            "print(best)\n")
    return float(subprocess.run([sys.executable, "-c", code], env=env, check=True,
                                capture_output=True, text=True).stdout)


def logical_bytes(chd):
    with open(chd, "rb") as f:
        header = f.read(LOGICAL_BYTES_AT + 8)
    return int.from_bytes(header[LOGICAL_BYTES_AT:], "big")


def on(count):
    return ["taskset", "-c", f"0-{count - 1}"]


def measure(tool, work, chd, counts, rounds, env):
    runs = {("chd", n): [] for n in counts}
    runs.update({("folder", n): [] for n in counts})
    runs[("extract", 1)] = []
    for _ in range(rounds):
        for n in counts:
            runs[("chd", n)].append(timed(on(n) + [tool, chd, "out.nv"], work, env))
            runs[("folder", n)].append(timed(on(n) + [tool, "cd", "out.nv"], work, env))
        runs[("extract", 1)].append(
            timed(on(1) + ["chdman", "extractcd", "-f", "-i", chd, "-o", "x.cue", "-ob", "x.bin"],
                  work, env))
        os.remove(os.path.join(work, "x.bin"))
    return {key: (statistics.median(w for w, _ in times), statistics.median(c for _, c in times))
            for key, times in runs.items()}


def report(title, medians, counts, sha1):
    print(f"\n{title}; SHA-1 of the logical bytes {sha1 * 1000:.0f} ms")
    print("| processors | wall | CPU | floor | wall / floor |")
    print("|---|---|---|---|---|")
    one_cpu = medians[("chd", 1)][1]
    walls = []
    for n in counts:
        wall, cpu = medians[("chd", n)]
        floor = max(one_cpu / n, sha1, medians[("folder", n)][0])
        walls.append(wall)
        print(f"| {n} | {wall:.3f} s | {cpu:.2f} s | {floor:.3f} s | {wall / floor:.2f} |")
    slower = [f"{counts[i]} to {counts[i + 1]}" for i in range(len(counts) - 1)
              if walls[i + 1] > 1.05 * walls[i]]
    print(f"more processors slower: {', '.join(slower) or 'never'}")
    print(f"CPU on {counts[-1]} / CPU on 1: {medians[('chd', counts[-1])][1] / one_cpu:.2f}")
    print(f"one processor / chdman extractcd alone: "
          f"{medians[('chd', 1)][0] / medians[('extract', 1)][0]:.3f}")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--tool", required=True)
    arguments.add_argument("--rounds", type=int, default=5)
    arguments.add_argument("--folder", default=".")
    options = arguments.parse_args()
    tool = os.path.abspath(options.tool)
    processors = min(len(os.sched_getaffinity(0)), 16)
    counts = sorted({n for n in (1, 2, 4, 8) if n < processors} | {processors})
    work = tempfile.mkdtemp(dir=options.folder)
    try:
        make_disc(work)
        chds = {"chdman's default codecs": ("game.chd", []), "-c cdzl": ("cdzl.chd", ["-c", "cdzl"])}
        for chd, codecs in chds.values():
            subprocess.run(["chdman", "createcd", "-i", "game.iso", "-o", chd] + codecs, cwd=work,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        settings = {"as the processor is": dict(os.environ)}
        if platform.machine() in ("x86_64", "AMD64"):
            settings["SHA instructions off"] = dict(os.environ, OPENSSL_ia32cap=NO_SHA)
        print(f"{processors} processors, {options.rounds} rounds, medians")
        for setting, env in settings.items():
            for codecs, (chd, _) in chds.items():
                sha1 = sha1_seconds(logical_bytes(os.path.join(work, chd)), env)
                medians = measure(tool, work, chd, counts, options.rounds, env)
                report(f"{codecs}, {setting}", medians, counts, sha1)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
