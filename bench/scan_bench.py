#!/usr/bin/python3
"""The data-folder scan over a tree of 100,000 folders, against find to the same depth."""
import os
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
PROBE = os.path.join(BUILD, "bench", "scan_probe")


def timed(command):
    best = None
    for _ in range(5):
        subprocess.run(["sync"])
        started = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - started
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    root = os.path.join(WORK, "drive_c")
    marker = os.path.join(WORK, "made")
    if not os.path.exists(marker):
        print("scan bench: making 100,000 folders four levels deep...", flush=True)
        for a in range(10):
            for b in range(10):
                for c in range(10):
                    base = os.path.join(root, f"a{a}", f"b{b}", f"c{c}")
                    for d in range(100):
                        os.makedirs(os.path.join(base, f"d{d}"))
        open(marker, "w").close()
    ours = timed([PROBE, root])
    peer = timed(["find", root, "-maxdepth", "4", "-type", "d"])
    print(f"scan of 101,110 folders: ours {ours:.3f} s, find -maxdepth 4 -type d {peer:.3f} s, "
          f"ratio {ours / peer:.2f}", flush=True)


if __name__ == "__main__":
    main()
