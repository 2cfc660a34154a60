#!/usr/bin/python3
"""Mirrors: one tree (about 500 MiB of 4-24 MiB files; DUSKHARBOR_MIRRORS_MIB sets its size) served by
three sources on the kernel-paced server (10 MiB/s per connection): the base address and two mirrors
listed in "mirrors.txt", installed by duskharbor-sync into an empty folder.

- run 1, three healthy sources: each source's share of the body bytes (target: none above one half);
- run 2, one mirror killed (its connections reset, new ones refused) once 30 % of the bytes have arrived:
  the run's time as a ratio to run 1 (target <= 1.3);
- run 3, one mirror accepts and then sends nothing: how long until its work moved to the other sources
  (the launcher gives up on a body after 60 s without a byte), and the run's time against run 1.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

BUILD, WORK = sys.argv[1], sys.argv[2]
PACED = os.path.join(BUILD, "bench", "paced_server")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
MiB = 1024 * 1024
RATE = 10 * MiB
TREE_MIB = int(os.environ.get("DUSKHARBOR_MIRRORS_MIB", "500"))


def make_tree(root):
    stamp = os.path.join(root, f".made-{TREE_MIB}")
    if os.path.exists(stamp):
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "Data"))
    left, i = TREE_MIB, 0
    sizes = [4, 9, 24, 6, 16, 12, 20, 5]  # MiB, repeated
    while left > 0:
        size = min(left, sizes[i % len(sizes)])
        with open(os.path.join(root, "Data", f"patch-{i:03}.MPQ"), "wb") as f:
            for _ in range(size):
                f.write(os.urandom(MiB))
        left -= size
        i += 1
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
    open(stamp, "w").close()


def tree_bytes(root):
    with open(os.path.join(root, "manifest.txt"), encoding="utf-8") as f:
        return sum(int(line.split("\t")[1]) for line in f)


class Paced:
    """Our paced server on a free port; stop() ends it at once (its connections are reset)."""

    def __init__(self, root, name):
        port_file = os.path.join(WORK, f"port-{name}")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen([PACED, root, port_file, "--rate", str(RATE)])
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            time.sleep(0.02)
        self.url = f"http://127.0.0.1:{open(port_file).read().strip()}/"
        self.last = 0

    def sent(self):
        """Body bytes of the tree's files sent so far (the texts left out); the last count once stopped."""
        if self.process.poll() is not None:
            return self.last
        try:
            with urllib.request.urlopen(self.url + "__stats", timeout=5) as answer:
                total = 0
                for line in answer.read().decode().splitlines():
                    name, count = line.split("\t")
                    if name.startswith("Data/"):
                        total += int(count)
                self.last = total
        except OSError:
            pass
        return self.last

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Stalling:
    """Accepts connections and sends nothing; notes when each opened and when the client gave up."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}/"
        self.opened, self.closed = [], []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.opened.append(time.perf_counter())
            threading.Thread(target=self.hold, args=(connection,), daemon=True).start()

    def hold(self, connection):
        while connection.recv(65536):
            pass
        self.closed.append(time.perf_counter())
        connection.close()


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def with_mirrors(root, urls):
    with open(os.path.join(root, "mirrors.txt"), "w") as f:
        f.write("".join(url + "\n" for url in urls))


def sync(target, url, watch=None):
    """Runs duskharbor-sync; `watch` is called every 20 ms while it runs. Its time in seconds."""
    clear(target)
    started = time.perf_counter()
    process = subprocess.Popen([SYNC, target, url], stdout=subprocess.DEVNULL)
    while process.poll() is None:
        if watch:
            watch()
        time.sleep(0.02)
    if process.returncode != 0:
        sys.exit(f"mirrors bench: duskharbor-sync failed ({process.returncode})")
    return time.perf_counter() - started


def main():
    os.makedirs(WORK, exist_ok=True)
    tree, target = os.path.join(WORK, "tree"), os.path.join(WORK, "install")
    print(f"mirrors bench: making the tree ({TREE_MIB} MiB)...", flush=True)
    make_tree(tree)
    total = tree_bytes(tree)

    names = ["base", "mirror A", "mirror B"]
    servers = [Paced(tree, f"s{i}") for i in range(3)]
    try:
        with_mirrors(tree, [servers[1].url, servers[2].url])
        healthy = sync(target, servers[0].url)
        sent = [s.sent() for s in servers]
        shares = ", ".join(f"{name} {bytes_ / sum(sent):.1%}" for name, bytes_ in zip(names, sent))
        print(f"run 1, three healthy sources: {healthy:.1f} s; shares of the bytes: {shares}; "
              f"largest {max(sent) / sum(sent):.2f} (target <= 0.5)", flush=True)
    finally:
        for s in servers:
            s.stop()

    servers = [Paced(tree, f"s{i}") for i in range(3)]
    try:
        with_mirrors(tree, [servers[1].url, servers[2].url])
        stopped_at = []

        def stop_at_30():
            if not stopped_at and sum(s.sent() for s in servers) >= 0.3 * total:
                servers[2].stop()
                stopped_at.append(time.perf_counter())

        failed = sync(target, servers[0].url, stop_at_30)
        sent = [s.sent() for s in servers]
        print(f"run 2, mirror B killed at 30 %: {failed:.1f} s, {failed / healthy:.2f} x run 1 (target <= 1.3); "
              f"bytes sent {sum(sent) / total:.3f} x the tree", flush=True)
    finally:
        for s in servers:
            s.stop()

    servers = [Paced(tree, f"s{i}") for i in range(2)]
    stalling = Stalling()
    try:
        with_mirrors(tree, [servers[1].url, stalling.url])
        started = time.perf_counter()
        stalled = sync(target, servers[0].url)
        moved = max(stalling.closed) - started if stalling.closed else float("nan")
        print(f"run 3, mirror B stalls: {len(stalling.opened)} connections to it; its work moved to the others "
              f"{moved:.1f} s after the start (the 60 s body time-out); run {stalled:.1f} s, "
              f"{stalled / healthy:.2f} x run 1", flush=True)
    finally:
        for s in servers:
            s.stop()
        stalling.listener.close()
        os.remove(os.path.join(tree, "mirrors.txt"))


main()
