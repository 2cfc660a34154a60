#!/usr/bin/python3
"""Patch day on real builds: Debian packages, each unpacked as one uncompressed archive (its data.tar),
updated from an earlier version the way a player's launcher does it.

Pairs: a security rebuild (libreoffice-core 7.4.7, deb12u13 -> deb12u14) and a major upgrade
(firefox-esr 140 -> 153), fetched once with apt-get download into PATCHDAY_CACHE (~/.cache/duskharbor/
patchday). For each pair the publisher keeps the old version and makes its patch (default level), then:
- bytes over the wire (nginx's $bytes_sent of every request) for our update, against the new file's
  size and against zsync's for the same change (and our block index alone, without the patch);
- wall time on the kernel-paced server at 10 MiB/s per connection against the launcher's own whole-file
  fetch of the new file into an empty folder, in alternating turns;
- CPU time and peak memory of our update; the publisher's time and the store's size.
"""
import os
import resource
import shutil
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
PACED = os.path.join(BUILD, "bench", "paced_server")
CACHE = os.environ.get("PATCHDAY_CACHE", os.path.expanduser("~/.cache/duskharbor/patchday"))
MiB = 1024 * 1024
ROUNDS = int(os.environ.get("PATCHDAY_ROUNDS", "2"))
PAIRS = [
    ("rebuild", "libreoffice-core", "4:7.4.7-1+deb12u13", "4:7.4.7-1+deb12u14"),
    ("upgrade", "firefox-esr", "140.12.0esr-1~deb12u1", "153.9.0esr-1~deb12u1"),
]
NAME = "Data/archive.tar"


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def deb_file(package, version):
    """The package's file name as apt-get download writes it (an epoch's colon becomes %3a)."""
    return f"{package}_{version.replace(':', '%3a')}_amd64.deb"


def archive(package, version):
    """The package's data as one uncompressed tar, made once from the cached .deb."""
    tar = os.path.join(CACHE, f"{package}_{version.replace(':', '_')}.tar")
    if os.path.exists(tar):
        return tar
    deb = os.path.join(CACHE, deb_file(package, version))
    if not os.path.exists(deb):
        subprocess.run(["apt-get", "download", f"{package}={version}"], cwd=CACHE, check=True,
                       stdout=subprocess.DEVNULL)
    with open(tar + ".tmp", "wb") as out:
        subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=out, check=True)
    os.rename(tar + ".tmp", tar)
    return tar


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
    it, while the written files still go to the disk), CPU seconds (user + system) and peak memory (MiB)
    of one command. Files written before it reach the disk first, so no run pays for another's."""
    os.sync()
    started = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    if ready:
        child.stdout.readline()
    wall = time.perf_counter() - started
    child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if not ready:
        wall = time.perf_counter() - started
    child.stdout.close()
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {error}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def same(path, expected):
    with open(path, "rb") as a, open(expected, "rb") as b:
        while True:
            x, y = a.read(MiB), b.read(MiB)
            if x != y:
                return False
            if not x:
                return True


def holding_old(client, old, old_list):
    """An install folder as a finished run on the old version left it."""
    clear(client)
    os.makedirs(os.path.join(client, "Data"))
    shutil.copyfile(old, os.path.join(client, NAME))
    with open(os.path.join(client, "Play.bat"), "w") as f:
        f.write("exit 0\n")
    with open(os.path.join(client, ".manifest.local"), "wb") as f:
        f.write(old_list)


def publish(root):
    wall, cpu, _ = measured([PUBLISH, root])
    return wall, cpu


def pair_figures(kind, old, new, nginx, paced, root, failures):
    client, seed = os.path.join(WORK, "client"), os.path.join(WORK, "seed")
    clear(root)
    os.makedirs(os.path.join(root, "Data"))
    shutil.copyfile(old, os.path.join(root, NAME))
    with open(os.path.join(root, "Play.bat"), "w") as f:
        f.write("exit 0\n")
    publish(root)
    with open(os.path.join(root, "manifest.txt"), "rb") as f:
        old_list = f.read()
    shutil.copyfile(new, os.path.join(root, NAME))
    if os.path.exists(os.path.join(root, "archive.zsync")):
        os.remove(os.path.join(root, "archive.zsync"))
    pwall, pcpu = publish(root)
    subprocess.run(["zsyncmake", "-o", os.path.join(root, "archive.zsync"), "-u", NAME, os.path.join(root, NAME)],
                   check=True, cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    size = os.path.getsize(new)
    index = os.path.join(root, ".index")
    patch = sum(os.path.getsize(os.path.join(index, n)) for n in os.listdir(index) if n.endswith(".patch"))
    kept = sum(os.path.getsize(os.path.join(index, "kept", n)) for n in os.listdir(os.path.join(index, "kept")))

    # Bytes on nginx: ours, our block index alone (the patch's list hidden), zsync.
    nginx.sent()
    holding_old(client, old, old_list)
    _, cpu, peak = measured([SYNC, client, nginx.url])
    ours = nginx.sent()
    if not same(os.path.join(client, NAME), new):
        failures.append(f"{kind}: our result differs")
    listing = [os.path.join(index, n) for n in os.listdir(index) if n.endswith(".patches")]
    for path in listing:
        os.rename(path, path + ".hidden")
    holding_old(client, old, old_list)
    nginx.sent()
    _, bcpu, bpeak = measured([SYNC, client, nginx.url])
    blocks = nginx.sent()
    for path in listing:
        os.rename(path + ".hidden", path)
    clear(seed)
    shutil.copyfile(old, os.path.join(seed, "old"))
    nginx.sent()
    measured(["zsync", "-q", "-i", os.path.join(seed, "old"), "-o", os.path.join(seed, "new"),
              nginx.url + "archive.zsync"])
    zsync = nginx.sent()

    # Wall time at 10 MiB/s per connection, in alternating turns: the whole file into an empty folder,
    # then the patch over the old version.
    whole_walls, patch_walls = [], []
    for _ in range(ROUNDS):
        clear(client)
        wall, _, _ = measured([SYNC, client, paced.url], ready=True)
        whole_walls.append(wall)
        holding_old(client, old, old_list)
        wall, _, _ = measured([SYNC, client, paced.url], ready=True)
        patch_walls.append(wall)
        if not same(os.path.join(client, NAME), new):
            failures.append(f"{kind}: our paced result differs")
    whole, ours_wall = sorted(whole_walls)[len(whole_walls) // 2], sorted(patch_walls)[len(patch_walls) // 2]

    print(f"patchday {kind}: new file {size / 1e6:.1f} MB; patch {patch / 1e6:.2f} MB; made in {pwall:.1f} s "
          f"({pcpu:.1f} s CPU, index and store included); store {kept / 1e6:.1f} MB of kept versions")
    print(f"patchday {kind}: bytes ours {ours / 1e6:.2f} MB = {ours / size:.3f} of the new file "
          f"(target {'<= 0.20' if kind == 'rebuild' else '<= 1.02'}); zsync {zsync / 1e6:.2f} MB = "
          f"{zsync / size:.3f}; ours / zsync {ours / zsync:.3f} (target <= 1); block index alone "
          f"{blocks / 1e6:.2f} MB = {blocks / size:.3f}")
    print(f"patchday {kind}: wall at 10 MiB/s per connection ours {ours_wall:.2f} s "
          f"({', '.join(f'{w:.2f}' for w in patch_walls)}), whole file {whole:.2f} s "
          f"({', '.join(f'{w:.2f}' for w in whole_walls)}), ratio {ours_wall / whole:.2f} "
          f"(target {'<= 0.5' if kind == 'rebuild' else '<= 1.0'})")
    print(f"patchday {kind}: CPU ours {cpu:.2f} s, peak memory {peak:.0f} MiB (block index alone: "
          f"{bcpu:.2f} s, {bpeak:.0f} MiB)")


def main():
    os.makedirs(WORK, exist_ok=True)
    os.makedirs(CACHE, exist_ok=True)
    root = os.path.join(WORK, "root")
    clear(root)
    nginx, paced = Nginx(root), Paced(root)
    failures = []
    try:
        for kind, package, old_version, new_version in PAIRS:
            old, new = archive(package, old_version), archive(package, new_version)
            print(f"patchday {kind}: {package} {old_version} -> {new_version}")
            pair_figures(kind, old, new, nginx, paced, root, failures)
    finally:
        nginx.stop()
        paced.stop()
    for failure in failures:
        print("patchday: FAILED " + failure)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
