#!/usr/bin/python3
"""The update engine on a real link: every connection paced by the kernel at 10 MiB/s, as one TCP
stream from a far-away server is; then a connection cut once at 90 %, and a launcher killed at 50 %.

- paced install of one 300 MiB file + forty 5 MiB files: ours vs aria2c -j1 -x4 -s4 (four connections,
  per-file sha-256) and vs curl -Z --parallel-max 4; the same over nginx's limit_rate (reported
  beside it, not judged: nginx lets each new request burst about a second at full speed);
- cut connection: bytes the server sent for the 300 MiB file when its body is cut once at 90 %;
- killed and restarted: bytes the server sent for a 300 MiB file when the launcher is killed at 50 %
  and started again.
"""
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
PACED = os.path.join(BUILD, "bench", "paced_server")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
MiB = 1024 * 1024
RATE = 10 * MiB
BIG = "Data/patch-big.MPQ"


def make_tree(root, small_files):
    if os.path.exists(os.path.join(root, "manifest.txt")):
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "Data"))
    with open(os.path.join(root, BIG), "wb") as f:
        for _ in range(300):
            f.write(os.urandom(MiB))
    for i in range(small_files):
        with open(os.path.join(root, "Data", f"patch-{i:02}.MPQ"), "wb") as f:
            f.write(os.urandom(5 * MiB))
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)


def entries(root):
    with open(os.path.join(root, "manifest.txt"), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


class Paced:
    """Our paced server on a free port, stopped on exit."""

    def __init__(self, root, *options):
        port_file = os.path.join(WORK, "port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen([PACED, root, port_file] + [str(o) for o in options])
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            time.sleep(0.02)
        self.url = f"http://127.0.0.1:{open(port_file).read().strip()}/"

    def sent(self, path):
        with urllib.request.urlopen(self.url + "__stats") as answer:
            for line in answer.read().decode().splitlines():
                name, count = line.split("\t")
                if name == path:
                    return int(count)
        return 0

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def race(name, root, url, target):
    listed = entries(root)
    clear(target)
    ours = timed([SYNC, target, url])
    aria_input = os.path.join(WORK, "aria2.txt")
    with open(aria_input, "w") as f:
        for digest, _, path in listed:
            f.write(f"{url}{path}\n  out={path}\n  checksum=sha-256={digest}\n")
    clear(target)
    aria = timed(["aria2c", "-q", "-j1", "-x4", "-s4", "--check-integrity=true",
                  "--allow-overwrite=true", "--auto-file-renaming=false", "-d", target, "-i", aria_input])
    curl_config = os.path.join(WORK, "curl.cfg")
    with open(curl_config, "w") as f:
        for _, _, path in listed:
            f.write(f'url = "{url}{path}"\noutput = "{target}/{path}"\n')
    clear(target)
    curl = timed(["curl", "-s", "-Z", "--parallel-max", "4", "--create-dirs", "-K", curl_config])
    print(f"{name}: ours {ours:.1f} s, aria2c -j1 -x4 -s4 {aria:.1f} s, curl -Z4 {curl:.1f} s; "
          f"ratio to aria2c {ours / aria:.2f} (target <= 1.0), to curl {ours / curl:.2f}", flush=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    tree = os.path.join(WORK, "tree")
    single = os.path.join(WORK, "single")
    target = os.path.join(WORK, "install")
    print("link bench: making the trees (300 MiB + 40 x 5 MiB; 300 MiB alone)...", flush=True)
    make_tree(tree, 40)
    if not os.path.exists(os.path.join(single, "manifest.txt")):
        os.makedirs(os.path.join(single, "Data"), exist_ok=True)
        shutil.copy(os.path.join(tree, BIG), os.path.join(single, BIG))
        subprocess.run([PUBLISH, single], check=True, stdout=subprocess.DEVNULL)
    size = os.path.getsize(os.path.join(tree, BIG))

    with Paced(tree, "--rate", RATE) as server:
        race("paced 10 MiB/s per connection", tree, server.url, target)
    port, pid = subprocess.run([SERVE, tree, os.path.join(WORK, "nginx"), "10m"], check=True, capture_output=True,
                               text=True).stdout.split()
    try:
        race("nginx limit_rate 10m (bursts; not judged)", tree, f"http://127.0.0.1:{port}/", target)
    finally:
        os.kill(int(pid), signal.SIGTERM)

    with Paced(single, "--cut", BIG, "0.9") as server:
        clear(target)
        subprocess.run([SYNC, target, server.url], check=True, stdout=subprocess.DEVNULL)
        sent = server.sent(BIG)
        print(f"cut connection at 90 %: server sent {sent / size:.3f} x the file (target <= 1.15)", flush=True)

    with Paced(single, "--rate", RATE) as server:
        clear(target)
        launcher = subprocess.Popen([SYNC, target, server.url], stdout=subprocess.DEVNULL)
        while server.sent(BIG) < size // 2 and launcher.poll() is None:
            time.sleep(0.05)
        launcher.kill()
        launcher.wait()
        at_kill = server.sent(BIG)
        subprocess.run([SYNC, target, server.url], check=True, stdout=subprocess.DEVNULL)
        sent = server.sent(BIG)
        print(f"killed at {at_kill / size:.0%} and restarted: server sent {sent / size:.3f} x the file "
              f"(target <= 1.15)", flush=True)


main()
