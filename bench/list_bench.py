#!/usr/bin/python3
"""Peak memory for a file list at its bound (64 MiB, about 615,000 files): duskharbor-sync against
nginx, once on a folder that is already current (every file checked, nothing fetched) and once on an
empty folder whose files the server does not have (every file pending, the run fails on the first).
Peak resident memory from /usr/bin/time; the bound is 200 MiB. Then a list just over its bound, with
the time until it is refused. Set DUSKHARBOR_BENCH_FILES for a
smaller list."""
import hashlib
import os
import re
import shutil
import subprocess
import sys

BUILD, WORK = sys.argv[1], sys.argv[2]
FILES = int(os.environ.get("DUSKHARBOR_BENCH_FILES", "615000"))
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
EMPTY = hashlib.sha256(b"").hexdigest()


def make_tree(root):
    """The list, and an install folder holding every listed (empty) file; kept between runs."""
    mark = os.path.join(root, f"made-{FILES}")
    if os.path.exists(mark):
        return
    shutil.rmtree(root, ignore_errors=True)
    paths = sorted(f"Data/world/maps/zone{i // 1000:04d}/tile_{i:07d}.adt" for i in range(FILES))
    os.makedirs(os.path.join(root, "server"))
    text = "".join(f"{EMPTY}\t0\t{p}\n" for p in paths)
    with open(os.path.join(root, "server", "manifest.txt"), "w") as f:
        f.write(text)
    current = os.path.join(root, "current")
    for p in paths:
        target = os.path.join(current, p)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "w").close()
    with open(os.path.join(current, ".manifest.local"), "w") as f:
        f.write(text)
    open(mark, "w").close()


def peak(folder, url):
    run = subprocess.run(["/usr/bin/time", "-v", os.path.join(BUILD, "tools", "duskharbor-sync"), folder, url],
                         capture_output=True, text=True)
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    seconds = re.search(r"Elapsed \(wall clock\) time .*: (\S+)", run.stderr).group(1)
    return kib / 1024, seconds, run.returncode


def main():
    make_tree(WORK)
    size = os.path.getsize(os.path.join(WORK, "server", "manifest.txt")) / 2**20
    port, pid = subprocess.run([SERVE, os.path.join(WORK, "server"), os.path.join(WORK, "nginx")], check=True,
                               capture_output=True, text=True).stdout.split()
    url = f"http://127.0.0.1:{port}/"
    try:
        mib, seconds, code = peak(os.path.join(WORK, "current"), url)
        print(f"list of {FILES} files ({size:.1f} MiB), folder current: peak {mib:.0f} MiB in {seconds} "
              f"(exit {code}; bound 200 MiB)", flush=True)
        empty = os.path.join(WORK, "empty")
        shutil.rmtree(empty, ignore_errors=True)
        mib, seconds, code = peak(empty, url)
        print(f"list of {FILES} files ({size:.1f} MiB), every file pending: peak {mib:.0f} MiB in {seconds} "
              f"(exit {code}, the server has no files; bound 200 MiB)", flush=True)
    finally:
        subprocess.run(["kill", pid])
    # A list one line over its bound is refused as soon as the bound is passed.
    over = os.path.join(WORK, "over")
    shutil.rmtree(over, ignore_errors=True)
    os.makedirs(os.path.join(over, "server"))
    with open(os.path.join(WORK, "server", "manifest.txt")) as f:
        text = f.read()
    line = f"{EMPTY}\t0\tData/over.bin\n"
    text += line * ((64 * 2**20 - len(text)) // len(line) + 1)
    with open(os.path.join(over, "server", "manifest.txt"), "w") as f:
        f.write(text)
    port, pid = subprocess.run([SERVE, os.path.join(over, "server"), os.path.join(over, "nginx")], check=True,
                               capture_output=True, text=True).stdout.split()
    try:
        mib, seconds, code = peak(os.path.join(over, "install"), f"http://127.0.0.1:{port}/")
        print(f"list of {len(text)} bytes (over the 64 MiB bound): refused in {seconds}, peak {mib:.0f} MiB "
              f"(exit {code})", flush=True)
    finally:
        subprocess.run(["kill", pid])


if __name__ == "__main__":
    main()
