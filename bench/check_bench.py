#!/usr/bin/python3
"""What an idle launcher costs the operator: the bytes nginx sends for one launcher-hour of update checks
(one every five minutes, so 12) against a 2,000-file list, counted from nginx's own access log
($bytes_sent: head and body). Ours (conditional requests from the kept answers) against the same checks
with nothing kept, i.e. every text asked for whole, in the same run. Target: ours <= 1 % of that."""
import os
import shutil
import subprocess
import sys

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
PROBE = os.path.join(BUILD, "bench", "check_probe")
CHECKS = 12


def make_tree(root):
    for i in range(2000):
        path = os.path.join(root, "Interface", "AddOns", f"Addon{i // 20:03d}", f"module-{i:04d}.lua")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"-- module {i}\n")
    with open(os.path.join(root, "notes.txt"), "w") as f:
        for week in range(30):
            f.write(f"# Week {week}\n- Harbour lights rekindled on the east quay.\n- Tides rebalanced.\n\n")
    subprocess.run([PUBLISH, root, "2026-12-01T10:00:00Z"], check=True, stdout=subprocess.DEVNULL)


def log_lines(log):
    with open(log) as f:
        return f.read().splitlines()


def hour_of_checks(install, url, log, mode):
    """Bytes sent (whole answers, and bodies alone) and requests for CHECKS checks in one mode."""
    before = len(log_lines(log))
    command = [PROBE, install, url, str(CHECKS)] + (["unconditional"] if mode == "unconditional" else [])
    subprocess.run(command, check=True)
    lines = log_lines(log)[before:]
    sent = body = 0
    statuses = {}
    for line in lines:
        status, body_bytes, bytes_sent = line.split()[-3:]
        sent += int(bytes_sent)
        body += int(body_bytes)
        statuses[status] = statuses.get(status, 0) + 1
    return sent, body, len(lines), statuses


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    tree, install, desktop = (os.path.join(WORK, name) for name in ("server", "install", "desktop"))
    for folder in (tree, install, desktop):
        os.makedirs(folder)
    make_tree(tree)
    list_size = os.path.getsize(os.path.join(tree, "manifest.txt"))
    env = dict(os.environ, DUSKHARBOR_ACCESS_LOG="1")
    port, pid = subprocess.run([SERVE, tree, os.path.join(WORK, "nginx")], check=True, capture_output=True,
                               text=True, env=env).stdout.split()
    url = f"http://127.0.0.1:{port}/"
    log = os.path.join(WORK, "nginx", "access.log")
    os.environ["XDG_DESKTOP_DIR"] = desktop  # the first successful check makes its shortcut there
    try:
        # One check installs the 2,000 files and keeps the answers: from then on the launcher is idle.
        subprocess.run([PROBE, install, url, "1"], check=True)
        today = hour_of_checks(install, url, log, "unconditional")
        # The unconditional hour left nothing kept; one check keeps the answers again, as any earlier
        # check of a running launcher has.
        subprocess.run([PROBE, install, url, "1"], check=True)
        ours = hour_of_checks(install, url, log, "conditional")
    finally:
        subprocess.run(["kill", pid])
    print(f"idle cost: {CHECKS} checks (one launcher-hour at five-minute checks), 2,000-file list of "
          f"{list_size:,} bytes", flush=True)
    for name, (sent, body, requests, statuses) in (("unconditional (today)", today), ("conditional (ours)", ours)):
        print(f"  {name}: {sent:,} bytes sent ({body:,} of them body) in {requests} requests, statuses {statuses}")
    ratio = ours[0] / today[0] if today[0] else float("inf")
    print(f"idle cost: ours {ours[0]:,} bytes/hour, unconditional {today[0]:,} bytes/hour, ratio {ratio:.4f} "
          f"= {100 * ratio:.2f} % (target <= 1 %)", flush=True)


if __name__ == "__main__":
    main()
