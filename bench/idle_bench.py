#!/usr/bin/python3
"""The launcher at rest in a real window under Xvfb: frames and processor time over 60 s in Ready,
and the time from process start to the first frame. Targets: about 12 frames a minute, under 0.5 % of
a core."""
import os
import shutil
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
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
    with open(os.path.join(server, "Play.bat"), "w") as f:
        f.write("exit 0\n")
    subprocess.run([os.path.join(BUILD, "tools", "duskharbor-publish"), server, "1"], check=True,
                   stdout=subprocess.DEVNULL)
    port, pid = subprocess.run([SERVE, server, os.path.join(WORK, "nginx")], check=True, capture_output=True,
                               text=True).stdout.split()
    display = ":" + str(150 + os.getpid() % 40)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        env = dict(os.environ, DISPLAY=display, DUSKHARBOR_DIR=install, DUSKHARBOR_URL=f"http://127.0.0.1:{port}/")
        env.pop("DUSKHARBOR_SCREENSHOT", None)
        out = subprocess.run([os.path.join(BUILD, "bench", "idle_probe"), "60"], env=env, check=True,
                             capture_output=True, text=True).stdout
        print("idle window: " + out.strip() + " (targets: about 12 frames a minute, under 0.5 % of a core)", flush=True)
    finally:
        xvfb.terminate()
        subprocess.run(["kill", pid])


if __name__ == "__main__":
    main()
