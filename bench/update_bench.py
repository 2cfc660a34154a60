#!/usr/bin/python3
"""The update engine against its peers, on one machine, in one run, over nginx on loopback.

- fresh install: our update run vs curl -Z --parallel-max 4 (no verification) and aria2c -j4 with a
  SHA-256 checksum per file; ours both until it is ready (what the player waits for) and until its
  files are on the disk, the latter against curl followed by a flush of the file system;
- verify-only (every file present and correct, no ".manifest.local"): vs openssl dgst -sha256, 4-way;
- no-op over 100,000 small listed files: vs find -printf %s over the same tree;
- peak resident memory of the fresh install.
"""
import os
import random
import shutil
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
MiB = 1024 * 1024


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def usage(stderr):
    """CPU seconds (user + system) and peak resident memory (KiB) from /usr/bin/time's last line."""
    user, system, rss = stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), int(rss)


def timed(command, **kwargs):
    """Wall time, CPU time and peak resident memory (KiB) of a command."""
    started = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M"] + command, check=True, capture_output=True, text=True,
                            **kwargs)
    seconds = time.perf_counter() - started
    return (seconds,) + usage(result.stderr)


def timed_ready(command):
    """Wall time to the first line the command prints (the folder is ready), to its end, its CPU time and
    its peak resident memory (KiB)."""
    started = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M"] + command, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    child.stdout.readline()
    ready = time.perf_counter() - started
    child.stdout.read()
    error = child.stderr.read()
    if child.wait() != 0:
        raise RuntimeError(f"{command[0]} failed: {error}")
    return (ready, time.perf_counter() - started) + usage(error)


def best_of(n, prepare, command, measure=timed):
    results = []
    for _ in range(n):
        prepare()
        subprocess.run(["sync"])
        results.append(measure(command))
    return tuple(min(r[i] for r in results) for i in range(len(results[0]) - 1)) + (max(r[-1] for r in results),)


def make_tree(root, big, small, small_range, seed):
    if os.path.exists(os.path.join(root, "manifest.txt")):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(seed)
    for i in range(big):
        path = os.path.join(root, "Data", f"patch-{i}.MPQ")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            for _ in range(128):
                f.write(os.urandom(MiB))
    for i in range(small):
        path = os.path.join(root, "Interface", f"d{i % 50}", f"file-{i}.bin")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(rng.randint(*small_range)))
    run([PUBLISH, root], stdout=subprocess.DEVNULL)


def manifest(root):
    entries = []
    with open(os.path.join(root, "manifest.txt"), encoding="utf-8") as f:
        for line in f:
            digest, size, path = line.rstrip("\n").split("\t")
            entries.append((digest, int(size), path))
    return entries


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def report(name, ours, peer_name, peer, target):
    ratio = ours / peer if peer else float("inf")
    print(f"{name}: ours {ours:.2f} s, {peer_name} {peer:.2f} s, ratio {ratio:.2f} (target {target})", flush=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    tree = os.path.join(WORK, "tree")
    print("update bench: making the 1.5 GB tree (4 x 128 MiB + 2,000 files of 1 KiB to 1 MiB)...", flush=True)
    make_tree(tree, 4, 2000, (1024, MiB), 7)
    port, pid = subprocess.run([SERVE, tree, os.path.join(WORK, "nginx")], check=True, capture_output=True,
                               text=True).stdout.split()
    url = f"http://127.0.0.1:{port}/"
    try:
        entries = manifest(tree)
        total = sum(e[1] for e in entries)
        print(f"update bench: {len(entries)} files, {total / MiB:.0f} MiB, served by nginx at {url}", flush=True)
        target = os.path.join(WORK, "install")

        # Fresh install. Ours is ready (the launcher's PLAY) when the sync tool prints its line; the
        # written files reach the disk after that, before the tool ends. Curl never flushes: its "on
        # disk" figure adds one flush of the file system, as ours does.
        # The three are taken in turn, five times, so a slow spell of the machine falls on all of them.
        curl_config = os.path.join(WORK, "curl.cfg")
        with open(curl_config, "w") as f:
            for _, _, path in entries:
                f.write(f'url = "{url}{path}"\noutput = "{target}/{path}"\n')
        curl_command = ["curl", "-s", "-Z", "--parallel-max", "4", "--create-dirs", "-K", curl_config]
        rounds = [(best_of(1, lambda: clear(target), [SYNC, target, url], timed_ready),
                   best_of(1, lambda: clear(target), curl_command),
                   best_of(1, lambda: clear(target), ["bash", "-c", '"$@" && sync -f "$0"', target] + curl_command))
                  for _ in range(5)]
        ours = min(r[0][0] for r in rounds)
        ours_durable = min(r[0][1] for r in rounds)
        ours_cpu = min(r[0][2] for r in rounds)
        ours_rss = max(r[0][3] for r in rounds)
        curl = min(r[1][0] for r in rounds)
        curl_cpu = min(r[1][1] for r in rounds)
        curl_rss = max(r[1][2] for r in rounds)
        curl_durable = min(r[2][0] for r in rounds)
        # Each round's ratio too: the machine is shared, and one slow spell can fall on either side.
        turns = sorted(r[0][0] / r[1][0] for r in rounds)
        aria_input = os.path.join(WORK, "aria2.txt")
        with open(aria_input, "w") as f:
            for digest, _, path in entries:
                f.write(f"{url}{path}\n  out={path}\n  checksum=sha-256={digest}\n")
        aria, _, _ = best_of(1, lambda: clear(target),
                          ["aria2c", "-q", "-j4", "--check-integrity=true", "--allow-overwrite=true",
                           "--auto-file-renaming=false", "-d", target, "-i", aria_input])
        report("fresh install, ready", ours, "curl -Z4 (no verification)", curl, "<= 1.2")
        print(f"fresh install, ready: ratio to curl -Z4 in each round {', '.join(f'{t:.2f}' for t in turns)} "
              f"(median {turns[len(turns) // 2]:.2f}, target <= 1.2)", flush=True)
        print(f"fresh install: CPU (user + system) ours {ours_cpu:.2f} s to the end, curl -Z4 {curl_cpu:.2f} s",
              flush=True)
        report("fresh install, on disk", ours_durable, "curl -Z4, then sync -f", curl_durable, "<= 1.2")
        report("fresh install", ours, "aria2c -j4 with sha-256", aria, "<= 0.2")
        print(f"fresh install: peak resident memory ours {ours_rss / 1024:.1f} MiB, curl -Z4 {curl_rss / 1024:.1f} MiB "
              f"(target <= 64 MiB)", flush=True)

        # Verify-only: everything present and correct, no stored list.
        clear(target)
        run([SYNC, target, url], stdout=subprocess.DEVNULL)
        stored = os.path.join(target, ".manifest.local")
        ours, _, _ = best_of(3, lambda: os.path.exists(stored) and os.remove(stored), [SYNC, target, url])
        paths = "\n".join(p for _, _, p in entries) + "\n"
        peer_cmd = ["bash", "-c", f"cd '{target}' && xargs -d '\\n' -P4 -n 64 openssl dgst -sha256 > /dev/null"]
        peer = min(timed_input(peer_cmd, paths) for _ in range(3))
        ours_rate, peer_rate = total / ours, total / peer
        print(f"verify-only: ours {ours_rate / MiB:.0f} MiB/s, openssl dgst 4-way {peer_rate / MiB:.0f} MiB/s, "
              f"ratio {ours_rate / peer_rate:.2f} (target >= 0.90)", flush=True)
    finally:
        subprocess.run(["kill", pid])

    # No-op over 100,000 small files.
    many = os.path.join(WORK, "many")
    print("update bench: making 100,000 small files...", flush=True)
    if not os.path.exists(os.path.join(many, "manifest.txt")):
        shutil.rmtree(many, ignore_errors=True)
        for i in range(100000):
            folder = os.path.join(many, f"d{i // 1000}")
            if i % 1000 == 0:
                os.makedirs(folder)
            with open(os.path.join(folder, f"f{i}"), "wb") as f:
                f.write(b"x" * (i % 97))
        run([PUBLISH, many], stdout=subprocess.DEVNULL)
    port, pid = subprocess.run([SERVE, many, os.path.join(WORK, "nginx-many")], check=True, capture_output=True,
                               text=True).stdout.split()
    try:
        url = f"http://127.0.0.1:{port}/"
        # The served folder is itself complete; a copy of its list as ".manifest.local" makes it current.
        shutil.copyfile(os.path.join(many, "manifest.txt"), os.path.join(many, ".manifest.local"))
        ours, _, _ = best_of(3, lambda: None, [SYNC, many, url])
        peer, _, _ = best_of(3, lambda: None, ["find", many, "-printf", "%s\\n"])
        report("no-op, 100,000 files", ours, "find -printf %s", peer, "<= 1.5")
    finally:
        subprocess.run(["kill", pid])


def timed_input(command, text):
    started = time.perf_counter()
    subprocess.run(command, input=text, text=True, check=True)
    return time.perf_counter() - started


if __name__ == "__main__":
    main()
