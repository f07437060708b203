#!/usr/bin/env python3
"""Times simmforge on a CHD against the detour it replaces.

Makes twelve 8 MiB sources of game-like data (runs of random bytes, of
zeros and of short repeated patterns), an .iso of them (xorriso) and a CHD
of that with chdman's default codecs, then, in alternation for a number of
rounds:

- all processors: `simmforge game.chd` against `chdman extractcd` followed
  by `simmforge game.cue` (the .bin removed after each round);
- one processor (`taskset -c 0` for both): `simmforge game.chd` against
  `chdman extractcd` alone;

and prints the medians, their ratios and the CHD run's peak resident
memory (GNU time).

    python3 bench/chd_detour.py --tool build/default/simmforge [--rounds 11] [--folder /dev/shm]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

BLOCK = 8 * 1024 * 1024
NAMES = ["10", "20", "30", "31", "40", "41", "50", "51", "60", "61", "70", "71"]


def game_like(seed):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < BLOCK:
        kind = r.randrange(4)
        if kind == 0:
            out += r.randbytes(4096)
        elif kind == 1:
            out += bytes(4096)
        else:
            word = r.randbytes(r.choice([4, 16, 64]))
            out += (word * (4096 // len(word) + 1))[:4096]
    return bytes(out[:BLOCK])


def make_disc(work):
    """The twelve sources in `work`/cd and their game.iso beside it."""
    os.mkdir(os.path.join(work, "cd"))
    for i, name in enumerate(NAMES):
        with open(os.path.join(work, "cd", name), "wb") as source:
            source.write(game_like(i))
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", "game.iso", "cd"], cwd=work,
                   check=True, stderr=subprocess.DEVNULL)


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--tool", required=True)
    arguments.add_argument("--rounds", type=int, default=11)
    arguments.add_argument("--folder", default=".")
    options = arguments.parse_args()
    tool = os.path.abspath(options.tool)
    work = tempfile.mkdtemp(dir=options.folder)
    try:
        make_disc(work)
        subprocess.run(["chdman", "createcd", "-i", "game.iso", "-o", "game.chd"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        rows = {"chd": [], "detour": [], "chd one": [], "extract one": [], "iso": [],
                "folder": []}
        one = ["taskset", "-c", "0"]
        for _ in range(options.rounds):
            rows["chd"].append(timed([tool, "game.chd", "out.nv"], work))
            rows["detour"].append(
                timed(["chdman", "extractcd", "-f", "-i", "game.chd", "-o", "x.cue", "-ob",
                       "x.bin"], work) + timed([tool, "x.cue", "out.nv"], work))
            os.remove(os.path.join(work, "x.bin"))
            rows["chd one"].append(timed(one + [tool, "game.chd", "out.nv"], work))
            rows["extract one"].append(
                timed(one + ["chdman", "extractcd", "-f", "-i", "game.chd", "-o", "x.cue", "-ob",
                             "x.bin"], work))
            os.remove(os.path.join(work, "x.bin"))
            rows["iso"].append(timed([tool, "game.iso", "out.nv"], work))
            rows["folder"].append(timed([tool, "cd", "out.nv"], work))
        medians = {name: statistics.median(times) for name, times in rows.items()}
        for name, median in medians.items():
            print(f"{name:12} {median * 1000:8.1f} ms")
        print(f"all processors: chd / detour      {medians['chd'] / medians['detour']:.3f}")
        print(f"one processor:  chd / extractcd   {medians['chd one'] / medians['extract one']:.3f}")
        print(f"iso / folder                      {medians['iso'] / medians['folder']:.3f}")
        memory = subprocess.run(["/usr/bin/time", "-f", "%M", tool, "game.chd", "out.nv"],
                                cwd=work, check=True, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True).stderr.strip().splitlines()[-1]
        print(f"peak resident memory of the CHD run: {int(memory) / 1024:.1f} MiB")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
