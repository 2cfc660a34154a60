#!/usr/bin/python3
"""A far player: every connection goes through a proxy of our own that holds each chunk 100 ms in each
direction (a 200 ms round trip; this kernel has no netem), in front of our kernel-paced server at
10 MiB/s per connection.

- fresh install of 2,000 small files (4 to 64 KiB) and one 64 MiB file: ours (to ready) vs aria2c with
  16 files at a time and 4 connections each (sha-256 per file) and vs curl -Z --parallel-max 16, taken
  in turns (FAR_ROUNDS, default 2);
- the bytes the server sent for our install against the tree, far and near (the paced server without
  the proxy), and for the 64 MiB file alone, which idle connections split;
- the patch of a rebuilt archive (the delta benchmark's case A, DELTA_MIB) far away: ours vs zsync with
  the old file as the seed.
"""
import os
import random
import shutil
import subprocess
import sys
import time
import urllib.request

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import delta_bench  # noqa: E402  (the archive and its rebuild, made the same way)

PACED = os.path.join(BUILD, "bench", "paced_server")
PROXY = os.path.join(HERE, "delay_proxy.py")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
MiB = 1024 * 1024
RATE = 10 * MiB
BIG = "Data/patch-far.MPQ"
ROUNDS = int(os.environ.get("FAR_ROUNDS", "2"))
TEXTS = {"manifest.txt", "version.txt", "notes.txt", "mirrors.txt"}


def wait_port(port_file):
    while not os.path.exists(port_file) or not open(port_file).read().strip():
        time.sleep(0.02)
    return int(open(port_file).read().strip())


class Far:
    """The paced server over a folder, and the delaying proxy in front of it; stopped on exit."""

    def __init__(self, root):
        files = [os.path.join(WORK, n) for n in ("paced.port", "proxy.port")]
        for f in files:
            if os.path.exists(f):
                os.remove(f)
        self.paced = subprocess.Popen([PACED, root, files[0], "--rate", str(RATE)])
        self.near = f"http://127.0.0.1:{wait_port(files[0])}/"
        self.proxy = subprocess.Popen(["/usr/bin/python3", PROXY, self.near.split(":")[2].rstrip("/"), files[1], "100"])
        self.url = f"http://127.0.0.1:{wait_port(files[1])}/"

    def sent(self):
        """Body bytes the server has sent so far for the files (not the texts)."""
        with urllib.request.urlopen(self.near + "__stats") as answer:
            lines = [line.split("\t") for line in answer.read().decode().splitlines()]
        return sum(int(count) for name, count in lines if name not in TEXTS)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for process in (self.proxy, self.paced):
            process.terminate()
            process.wait()


def make_tree(root):
    if os.path.exists(os.path.join(root, "manifest.txt")):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(29)
    for i in range(2000):
        path = os.path.join(root, "Interface", f"d{i % 40}", f"file-{i}.bin")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(rng.randint(4096, 65536)))
    os.makedirs(os.path.join(root, "Data"), exist_ok=True)
    with open(os.path.join(root, BIG), "wb") as f:
        f.write(rng.randbytes(64 * MiB))
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)


def entries(root):
    with open(os.path.join(root, "manifest.txt"), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def ready(command):
    """Seconds to the first line the command prints (the sync tool's: the folder is ready)."""
    started = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    child.stdout.readline()
    seconds = time.perf_counter() - started
    _, error = child.communicate()
    if child.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {error}")
    return seconds


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def span(values):
    return f"{min(values):.1f}-{max(values):.1f} s"


def tree_race(tree, target):
    listed = entries(tree)
    total = sum(int(size) for _, size, _ in listed)
    with Far(tree) as far:
        aria_input = os.path.join(WORK, "aria2.txt")
        with open(aria_input, "w") as f:
            for digest, _, path in listed:
                f.write(f"{far.url}{path}\n  out={path}\n  checksum=sha-256={digest}\n")
        curl_config = os.path.join(WORK, "curl.cfg")
        with open(curl_config, "w") as f:
            for _, _, path in listed:
                f.write(f'url = "{far.url}{path}"\noutput = "{target}/{path}"\n')
        ours, aria, curl, sent = [], [], [], []
        for _ in range(ROUNDS):
            clear(target)
            before = far.sent()
            ours.append(ready([SYNC, target, far.url]))
            sent.append(far.sent() - before)
            clear(target)
            aria.append(timed(["aria2c", "-q", "-j16", "-x4", "-s4", "--check-integrity=true",
                               "--allow-overwrite=true", "--auto-file-renaming=false", "-d", target, "-i", aria_input]))
            clear(target)
            curl.append(timed(["curl", "-s", "-Z", "--parallel-max", "16", "--create-dirs", "-K", curl_config]))
        print(f"far tree (2,000 x 4-64 KiB + 64 MiB, 200 ms round trip, 10 MiB/s per connection): ours {span(ours)}, "
              f"aria2c -j16 -x4 {span(aria)}, curl -Z16 {span(curl)}; ratio to aria2c {min(ours) / min(aria):.2f} "
              f"(target <= 1.0), to curl {min(ours) / min(curl):.2f}", flush=True)
        print(f"far tree: the server sent {max(sent) / total:.3f} x the tree for ours (target <= 1.02)", flush=True)
    return total


def bytes_of(tree, target, total, name):
    """The server's bytes for one install of ours, far and near, against the tree's size."""
    with Far(tree) as far:
        for where, url in (("far", far.url), ("near", far.near)):
            clear(target)
            before = far.sent()
            subprocess.run([SYNC, target, url], check=True, stdout=subprocess.DEVNULL)
            print(f"{name}, {where}: the server sent {(far.sent() - before) / total:.3f} x the files "
                  f"(target <= 1.02)", flush=True)


def far_patch():
    """The delta benchmark's rebuild (case A) through the far link: ours against zsync."""
    rng = random.Random(17)
    entries_ = delta_bench.make_entries(rng)
    old = delta_bench.archive(entries_, range(len(entries_)))
    new = delta_bench.changes(entries_, rng)["A"]
    root, client, seed = (os.path.join(WORK, n) for n in ("patch-root", "patch-client", "patch-seed"))
    name = delta_bench.NAME
    clear(root)
    delta_bench.put(os.path.join(root, name), old)
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(root, "manifest.txt"), "rb") as f:
        old_list = f.read()
    delta_bench.put(os.path.join(root, name), new)
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["zsyncmake", "-o", os.path.join(root, "archive.zsync"), "-u", name, os.path.join(root, name)],
                   check=True, cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ours, zsync = [], []
    with Far(root) as far:
        for _ in range(ROUNDS):
            clear(client)
            delta_bench.put(os.path.join(client, name), old)
            delta_bench.put(os.path.join(client, ".manifest.local"), old_list)
            ours.append(ready([SYNC, client, far.url]))
            with open(os.path.join(client, name), "rb") as f:
                if f.read() != new:
                    raise RuntimeError("far patch: our result differs")
            clear(seed)
            delta_bench.put(os.path.join(seed, "old"), old)
            zsync.append(timed(["zsync", "-q", "-i", os.path.join(seed, "old"), "-o", os.path.join(seed, "new"),
                                far.url + "archive.zsync"]))
    print(f"far patch ({len(new) / MiB:.0f} MiB archive, 5 entries rebuilt): ours {span(ours)}, zsync {span(zsync)}, "
          f"ratio {min(ours) / min(zsync):.2f} (target <= 1.0)", flush=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    tree = os.path.join(WORK, "tree")
    single = os.path.join(WORK, "single")
    target = os.path.join(WORK, "install")
    print("far bench: making the tree (2,000 files of 4 to 64 KiB and one of 64 MiB)...", flush=True)
    make_tree(tree)
    if not os.path.exists(os.path.join(single, "manifest.txt")):
        os.makedirs(os.path.join(single, "Data"), exist_ok=True)
        shutil.copy(os.path.join(tree, BIG), os.path.join(single, BIG))
        subprocess.run([PUBLISH, single], check=True, stdout=subprocess.DEVNULL)
    total = tree_race(tree, target)
    bytes_of(tree, target, total, "whole tree")
    bytes_of(single, target, os.path.getsize(os.path.join(single, BIG)), "64 MiB file alone, split")
    far_patch()


if __name__ == "__main__":
    main()
