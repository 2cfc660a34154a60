#!/usr/bin/python3
"""The first frame: seconds from exec to the first lit pixel in the window's centre, for the launcher
(against a demo server, data folder recorded) and for a bare GLFW + Dear ImGui window of the same size,
measured in turns in one run under Xvfb. Target: the launcher within 1.3 times its peer."""
import os
import shutil
import statistics
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
TURNS = int(os.environ.get("DUSKHARBOR_BENCH_TURNS", "15"))
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    server = os.path.join(WORK, "server")
    install = os.path.join(WORK, "install")
    os.makedirs(os.path.join(install, "wow", "Data"))
    open(os.path.join(install, "wow", "Data", "common.MPQ"), "w").close()
    with open(os.path.join(install, "wowdata.txt"), "w") as f:
        f.write(os.path.join(install, "wow", "Data"))
    os.makedirs(server)
    with open(os.path.join(server, "notes.txt"), "w") as f:
        f.write("Dec 1  The harbour opens.\n")
    subprocess.run([os.path.join(BUILD, "tools", "duskharbor-publish"), server, "2026-12-01T10:00:00Z"], check=True,
                   stdout=subprocess.DEVNULL)
    port, pid = subprocess.run([SERVE, server, os.path.join(WORK, "nginx")], check=True, capture_output=True,
                               text=True).stdout.split()
    display = ":" + str(110 + os.getpid() % 40)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    watch = os.path.join(BUILD, "bench", "frame_watch")
    try:
        time.sleep(1.0)
        env = dict(os.environ, DISPLAY=display, DUSKHARBOR_DIR=install, DUSKHARBOR_URL=f"http://127.0.0.1:{port}/")
        env.pop("DUSKHARBOR_SCREENSHOT", None)
        ours, peer = [], []
        for turn in range(TURNS + 1):
            a = float(subprocess.run([watch, "Duskharbor", os.path.join(BUILD, "launcher", "duskharbor")], env=env,
                                     check=True, capture_output=True, text=True).stdout)
            b = float(subprocess.run([watch, "frame-peer", os.path.join(BUILD, "bench", "frame_peer")], env=env,
                                     check=True, capture_output=True, text=True).stdout)
            if turn > 0:  # the first turn warms the caches of both
                ours.append(a)
                peer.append(b)
        a, b = statistics.median(ours), statistics.median(peer)
        print(f"first frame: launcher {a:.3f} s, bare GLFW + Dear ImGui window {b:.3f} s (medians of {TURNS} turns): "
              f"{a / b:.2f} x (target: at most 1.3 x)", flush=True)
    finally:
        xvfb.terminate()
        subprocess.run(["kill", pid])


if __name__ == "__main__":
    main()
