#!/usr/bin/python3
"""Differential updates against Debian's zsync, on the same servers, with the old file as the seed.

A synthetic archive of about 256 MiB (DELTA_MIB) made of about 2,000 incompressible entries of 4 KiB to
2 MiB, followed by a table of their places, changed three ways:
  A: 5 typical entries rewritten in place;  B: A, and an early entry grown by 1,000 bytes;  C: A, in shuffled order.
For each: bytes over the wire (every request's $bytes_sent on nginx, index included), CPU time
(user + system) of the whole update, and wall time on the kernel-paced server at 10 MiB/s per
connection. Then a renamed 100 MiB archive: the bytes fetched of its content.
"""
import os
import random
import shutil
import subprocess
import sys
import time
import resource

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
PACED = os.path.join(BUILD, "bench", "paced_server")
MiB = 1024 * 1024
TOTAL = int(os.environ.get("DELTA_MIB", "256")) * MiB
NAME = "Data/archive.MPQ"


def make_entries(rng):
    """Entry sizes from 4 KiB to 2 MiB, most of them small (about 2,000 in 256 MiB)."""
    sizes = []
    while sum(sizes) < TOTAL:
        sizes.append(int(4096 * (512 ** (rng.random() ** 3))))
    return [rng.randbytes(size) for size in sizes]


def archive(entries, order):
    table = b"".join(len(entries[i]).to_bytes(8, "little") for i in order)
    return b"".join(entries[i] for i in order) + table


def changes(entries, rng):
    a = list(entries)
    # Five typical entries (from the middle half by size), as a patch rewrites them.
    by_size = sorted(range(len(a)), key=lambda i: len(a[i]))
    for i in rng.sample(by_size[len(a) // 4: 3 * len(a) // 4], 5):
        a[i] = rng.randbytes(len(a[i]))
    b = list(a)
    b[3] = b[3] + rng.randbytes(1000)
    order = list(range(len(a)))
    rng.shuffle(order)
    return {"A": archive(a, range(len(a))), "B": archive(b, range(len(b))), "C": archive(a, order)}


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Nginx:
    def __init__(self, root):
        self.work = os.path.join(WORK, "nginx")
        clear(self.work)
        env = dict(os.environ, DUSKHARBOR_ACCESS_LOG="1")
        port, self.pid = subprocess.run([SERVE, root, self.work], check=True, capture_output=True, text=True,
                                        env=env).stdout.split()
        self.url = f"http://127.0.0.1:{port}/"
        self.log = os.path.join(self.work, "access.log")

    def sent(self):
        """$bytes_sent of every request since the last call."""
        time.sleep(0.2)
        total = 0
        if os.path.exists(self.log):
            with open(self.log) as f:
                for line in f:
                    total += int(line.split()[-1])
            open(self.log, "w").close()
        return total

    def stop(self):
        subprocess.run(["kill", self.pid])


class Paced:
    def __init__(self, root):
        port_file = os.path.join(WORK, "port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen([PACED, root, port_file, "--rate", str(10 * MiB)])
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            time.sleep(0.02)
        self.url = f"http://127.0.0.1:{open(port_file).read().strip()}/"

    def stop(self):
        self.process.terminate()
        self.process.wait()


def measured(command, ready=False):
    """Wall seconds (with `ready`, to the first line printed: the folder is ready, as the launcher shows
    it, while the written files still go to the disk), CPU seconds (user + system) of a command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    if ready:
        child.stdout.readline()
    wall = time.perf_counter() - started
    _, error = child.communicate(timeout=600)
    if not ready:
        wall = time.perf_counter() - started
    if child.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {error}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    os.makedirs(WORK, exist_ok=True)
    rng = random.Random(17)
    entries = make_entries(rng)
    old = archive(entries, range(len(entries)))
    new = changes(entries, rng)
    root, client, seed = (os.path.join(WORK, n) for n in ("root", "client", "seed"))
    print(f"delta: archive of {len(entries)} entries, {len(old) / MiB:.1f} MiB")
    clear(root)
    put(os.path.join(root, NAME), old)
    put(os.path.join(root, "Play.bat"), b"exit 0\n")
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(root, "manifest.txt"), "rb") as f:
        old_list = f.read()
    nginx = Nginx(root)
    paced = Paced(root)
    failures = []
    try:
        for case, data in new.items():
            put(os.path.join(root, NAME), data)
            # zsync's control file is made after the list, so the list never names it.
            if os.path.exists(os.path.join(root, "archive.zsync")):
                os.remove(os.path.join(root, "archive.zsync"))
            subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["zsyncmake", "-o", os.path.join(root, "archive.zsync"), "-u", NAME,
                            os.path.join(root, NAME)], check=True, cwd=root, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            index = os.path.join(root, ".index")
            index_size = sum(os.path.getsize(os.path.join(index, n)) for n in os.listdir(index))
            results = {}
            for server, url in (("nginx", nginx.url), ("paced", paced.url)):
                # Ours: the install folder holds the old version, as a finished run left it.
                clear(client)
                put(os.path.join(client, NAME), old)
                put(os.path.join(client, "Play.bat"), b"exit 0\n")
                put(os.path.join(client, ".manifest.local"), old_list)
                nginx.sent()
                wall, cpu = measured([SYNC, client, url], ready=True)
                ours_bytes = nginx.sent()
                with open(os.path.join(client, NAME), "rb") as f:
                    if f.read() != data:
                        failures.append(f"{case}: our result differs")
                # zsync: the old file as the seed.
                clear(seed)
                put(os.path.join(seed, "old"), old)
                zwall, zcpu = measured(["zsync", "-q", "-i", os.path.join(seed, "old"), "-o",
                                        os.path.join(seed, "new"), url + "archive.zsync"])
                z_bytes = nginx.sent()
                with open(os.path.join(seed, "new"), "rb") as f:
                    if f.read() != data:
                        failures.append(f"{case}: zsync's result differs")
                results[server] = (ours_bytes, wall, cpu, z_bytes, zwall, zcpu)
            ob, _, ocpu, zb, _, zcpu = results["nginx"]
            _, pwall, _, _, zpwall, _ = results["paced"]
            print(f"delta {case}: bytes ours {ob / 1e6:.2f} MB ({100 * ob / len(data):.2f} % of the new file), "
                  f"zsync {zb / 1e6:.2f} MB, ratio {ob / zb:.2f} (target <= 1, <= 1.5 %)")
            print(f"delta {case}: CPU ours {ocpu:.2f} s, zsync {zcpu:.2f} s, ratio {ocpu / zcpu:.2f} (target <= 0.5)")
            print(f"delta {case}: wall at 10 MiB/s ours {pwall:.2f} s, zsync {zpwall:.2f} s, ratio "
                  f"{pwall / zpwall:.2f} (target <= 0.5)")
        print(f"delta: index {index_size / 1e6:.2f} MB for {len(data) / MiB:.0f} MiB, "
              f"{index_size / (len(data) / (1 << 30)) / 1e6:.1f} MB per GiB stored")

        # A renamed archive: its content is copied from the old path.
        clear(client)
        big = random.Random(5).randbytes(100 * MiB)
        clear(root)
        put(os.path.join(root, "Data/patch-a.MPQ"), big)
        subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([SYNC, client, nginx.url], check=True, stdout=subprocess.DEVNULL)
        os.rename(os.path.join(root, "Data/patch-a.MPQ"), os.path.join(root, "Data/patch-b.MPQ"))
        subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)
        nginx.sent()
        subprocess.run([SYNC, client, nginx.url], check=True, stdout=subprocess.DEVNULL)
        renamed = nginx.sent()
        ok = os.path.exists(os.path.join(client, "Data/patch-b.MPQ")) and not os.path.exists(
            os.path.join(client, "Data/patch-a.MPQ"))
        print(f"delta renamed 100 MiB archive: {renamed} bytes over the wire (the list only), "
              f"{'moved' if ok else 'WRONG RESULT'} (target: no byte of its content)")
    finally:
        nginx.stop()
        paced.stop()
    for failure in failures:
        print("delta: FAILED " + failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
