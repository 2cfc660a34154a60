#!/usr/bin/python3
"""The speed limit and the pause, against nginx on loopback serving a 200 MB tree of large and small files.

The rate is what reaches the install folder (its files' allocated bytes, sampled every 20 ms); the
server's bytes are nginx's own count of what it sent ($bytes_sent of every request).
- limited run at 4 MiB/s: the mean rate after the first second against the limit (target 0.95 to 1.02),
  the fullest one-second window against the limit (target at most 1.5), the CPU time per MB against an
  unlimited run of the same tree (target at most 1.0; the best of three unsampled runs each; beside it
  nginx's own CPU in those runs, the two together, the machine's cost of the transfer, and the machine's
  TCP counters), and the same CPU ratio for curl with --limit-rate (one file) and aria2c with its overall
  limit (the tree), and for the launcher itself in a window under Xvfb (its painting included, and split
  by thread); all of these twice, against nginx as it comes and against nginx with a 64 KiB send buffer
  a connection (see `cpu_comparison`);
- a run paused three times and resumed: from each pause to the last byte arriving (target at most 1 s),
  the server's bytes against the tree (target at most 1.01);
- a limit above what the server gives (nginx at 5 MiB/s per connection; the limit a quarter above the
  unlimited run's fullest quarter second): the run's speed against a run without a limit, the means of
  sixteen runs each (target at least 0.97).
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, "..", "tools", "serve.sh")
SYNC = os.path.join(BUILD, "tools", "duskharbor-sync")
PROBE = os.path.join(BUILD, "bench", "pause_probe")
PUBLISH = os.path.join(BUILD, "tools", "duskharbor-publish")
MiB = 1024 * 1024
LIMIT = 4 * MiB
CPU_PAIRS = 3
ABOVE_PAIRS = 16
SMALL_SEND_BUFFER = 64 * 1024


def make_tree(root):
    if os.path.exists(os.path.join(root, "manifest.txt")):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(5)
    for i in range(3):
        path = os.path.join(root, "Data", f"patch-{i}.MPQ")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(48 * MiB))
    for i in range(400):
        path = os.path.join(root, "Interface", f"d{i % 20}", f"file-{i}.bin")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(rng.randint(40 * 1024, 240 * 1024)))
    subprocess.run([PUBLISH, root], check=True, stdout=subprocess.DEVNULL)


def entries(root):
    """The tree's list: (SHA-256, size, path) for each file."""
    with open(os.path.join(root, "manifest.txt"), encoding="utf-8") as f:
        return [(digest, int(size), path) for digest, size, path in
                (line.rstrip("\n").split("\t")[:3] for line in f)]


def tree_bytes(root):
    return sum(size for _, size, _ in entries(root))


def on_disk(folder):
    """The bytes the folder's files hold (allocated blocks, so a partial file's holes do not count)."""
    total = 0
    for base, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(base, name)).st_blocks * 512
            except FileNotFoundError:
                pass
    return total


def serve(tree, work, rate=None, send_buffer=None):
    env = dict(os.environ, DUSKHARBOR_ACCESS_LOG="1")
    if send_buffer:
        env["DUSKHARBOR_SEND_BUFFER"] = str(send_buffer)
    shutil.rmtree(work, ignore_errors=True)
    command = [SERVE, tree, work] + ([rate] if rate else [])
    port, pid = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout.split()
    return f"http://127.0.0.1:{port}/", int(pid), os.path.join(work, "access.log")


def server_bytes(log):
    total = 0
    with open(log, encoding="utf-8") as f:
        for line in f:
            total += int(line.split()[-1])
    return total


SPENT = os.path.join(WORK, "spent")


def clear(folder):
    """An empty folder for the next run. The last run's files are moved aside, not deleted, until the bench
    ends: ext4 passes over inodes freed in the last 30 seconds once their table is written back, so files
    made soon after deleting 200 MB of them cost more to create, and more so in a run that lasts 50 s than
    in one that is over before the tables are written."""
    if os.path.exists(folder):
        os.makedirs(SPENT, exist_ok=True)
        os.rename(folder, os.path.join(SPENT, str(len(os.listdir(SPENT)))))
    os.makedirs(folder)


def purge_spent(settle):
    """Deletes the folders moved aside (a CPU comparison and the run before it, fifteen runs, are 3 GB); with
    `settle`, waits until the inodes they held count as long freed, so runs measured next are not billed
    for them."""
    shutil.rmtree(SPENT, ignore_errors=True)
    if settle:
        time.sleep(35)


def cpu_seconds(command):
    """Wall time and the command's user + system CPU seconds, to the microsecond (the kernel's own count of
    the process and the children it waited for; /usr/bin/time rounds each to 10 ms, 2 % of a run here)."""
    with tempfile.TemporaryFile() as errors:
        started = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.perf_counter() - started
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        error = errors.read().decode(errors="replace")
    if child.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({child.returncode}): {error}")
    return took, usage.ru_utime + usage.ru_stime


def sampled_run(command, target, control=None):
    """Runs the command, sampling the folder's bytes every 20 ms; `control(child, seconds, samples)` may
    write to its standard input. Returns the samples (seconds, bytes) and the CPU seconds."""
    clear(target)
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
    started = time.perf_counter()
    samples = []
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            child.returncode = os.waitstatus_to_exitcode(status)
            break
        now = time.perf_counter() - started
        samples.append((now, on_disk(target)))
        if control:
            control(child, now, samples)
        time.sleep(0.02)
    error = child.stderr.read()
    if child.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({child.returncode}): {error}")
    samples.append((time.perf_counter() - started, on_disk(target)))
    return samples, usage.ru_utime + usage.ru_stime


def at(samples, t):
    """The bytes at time t (the last sample not after it)."""
    value = 0
    for s, b in samples:
        if s > t:
            break
        value = b
    return value


def task_cpu(stat_path):
    """A process's or thread's name and user + system CPU seconds, from its stat file."""
    with open(stat_path, encoding="utf-8") as f:
        head, tail = f.read().rsplit(")", 1)
    fields = tail.split()
    return head.split("(", 1)[1], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def server_cpu(pid):
    """The CPU seconds the server has run (tools/serve.sh runs nginx as one process), to the nanosecond: the
    scheduler's own count, where the stat files count 10 ms ticks, as long as the differences measured."""
    with open(f"/proc/{pid}/schedstat", encoding="utf-8") as f:
        return int(f.read().split()[0]) / 1e9


TCP_COUNTERS = [("TcpExt", "TCPToZeroWindowAdv", "closed windows"), ("TcpExt", "TCPWinProbe", "probes of them"),
                ("TcpExt", "TCPLossProbes", "loss probes"), ("Tcp", "RetransSegs", "segments sent again"),
                ("Tcp", "InSegs", "segments in all")]


def tcp_counters():
    """The machine's TCP counters named in TCP_COUNTERS (the loopback server's and the reader's together)."""
    values = {}
    for path in ("/proc/net/netstat", "/proc/net/snmp"):
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for names, numbers in zip(lines[::2], lines[1::2]):
            group = names.split(":")[0]
            values.update({(group, name): int(number) for name, number in zip(names.split()[1:], numbers.split()[1:])})
    return [values.get((group, name), 0) for group, name, _ in TCP_COUNTERS]


def thread_split(pid):
    """The process's CPU seconds and how they split: its main thread (start-up, the frames), Mesa's
    painting threads, and the threads that have ended (the download's connections, the start-up's loaders),
    which only the process's total still counts."""
    _, total = task_cpu(f"/proc/{pid}/stat")
    main = painting = live = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name, cpu = task_cpu(f"/proc/{pid}/task/{tid}/stat")
        except FileNotFoundError:  # ended since the listing: counted with the ended ones
            continue
        live += cpu
        if tid == str(pid):
            main = cpu
        elif name.startswith("llvmpipe"):
            painting += cpu
    return total, {"main": main, "painting": painting, "ended": total - live}


def window_run(url, tree, target, limit, display):
    """The launcher itself, in a real window under Xvfb, updating an empty folder (its data folder known, so
    no drive scan runs) with `limit` in its "speed_limit.txt" (0 for none). Returns the seconds until every
    file of the tree is in place, the process's CPU seconds by then, and how they split (`thread_split`)."""
    listed = [(os.path.join(target, path), size) for _, size, path in entries(tree)]
    clear(target)
    os.makedirs(os.path.join(target, "wow", "Data"))
    with open(os.path.join(target, "wowdata.txt"), "w", encoding="utf-8") as f:
        f.write(os.path.join(target, "wow", "Data"))
    if limit:
        with open(os.path.join(target, "speed_limit.txt"), "w", encoding="utf-8") as f:
            f.write(f"{limit}\n")

    def placed():
        try:
            return all(os.lstat(path).st_size == size for path, size in listed)
        except FileNotFoundError:
            return False

    env = dict(os.environ, DISPLAY=display, DUSKHARBOR_DIR=target, DUSKHARBOR_URL=url)
    env.pop("DUSKHARBOR_SCREENSHOT", None)
    started = time.perf_counter()
    child = subprocess.Popen([os.path.join(BUILD, "launcher", "duskharbor")], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        while not placed():
            if child.poll() is not None or time.perf_counter() - started > 600:
                raise RuntimeError("the launcher did not install the tree")
            time.sleep(0.1)
        took = time.perf_counter() - started
        return took, *thread_split(child.pid)
    finally:
        child.terminate()
        child.wait()


def cpu_comparison(url, server_pid, tree, target, total, display, sampled_cpu=None):
    """Prints the CPU per MB with and without the limit: the sync tool's, curl's, aria2c's and the launcher's
    window's.

    On loopback the kernel charges the reader for part of the server's sending: a reader held back by a
    limit keeps its receive window closed, and each read that opens it makes the kernel send the server's
    queued bytes, and take them in, in the reader's time rather than the server's. nginx's socket send
    buffer grows to megabytes, so under a limit nearly all of its sending is billed to the reader, and none
    of it without one. Across a network the server's own machine pays for that. Against a server whose
    send buffer is 64 KiB, the kernel sends at most that much in the reader's time for each opening and
    the server sends the rest in its own, so that comparison is closer to the limiter's own cost; it still
    bills the limited run for some of the server's work. The server's own CPU in the same runs shows how
    much: what it spends less under the limit was billed to the reader; what the two spend more together is
    the pacing's own cost to the machine: the waits, and TCP's (the machine's counters for the same runs):
    windows that close and open, the probes of a closed one, and the sender's loss probes, which send again
    a segment the reader held back had taken in but not yet acknowledged."""
    # Runs alike but for the limit (the sampled run walks the folder fifty times a second beside the run,
    # on the same cores), in alternating pairs, the best of each: on a shared machine, noise only adds.
    free_runs, limited_runs = [], []
    free_server, limited_server = [], []
    free_tcp, limited_tcp = [0] * len(TCP_COUNTERS), [0] * len(TCP_COUNTERS)

    def measured(command, runs, server, tcp):
        clear(target)
        before, counted = server_cpu(server_pid), tcp_counters()
        runs.append(cpu_seconds(command))
        server.append(server_cpu(server_pid) - before)
        tcp[:] = [so_far + now - then for so_far, now, then in zip(tcp, tcp_counters(), counted)]

    for _ in range(CPU_PAIRS):
        measured([SYNC, target, url], free_runs, free_server, free_tcp)
        measured([SYNC, "--limit", str(LIMIT), target, url], limited_runs, limited_server, limited_tcp)
    per_mb_free = min(cpu for _, cpu in free_runs) / (total / MiB)
    per_mb_limited = min(cpu for _, cpu in limited_runs) / (total / MiB)
    print(f"  CPU per MB, best of {CPU_PAIRS} runs each: {per_mb_limited * 1000:.2f} ms limited, "
          f"{per_mb_free * 1000:.2f} ms without a limit ({min(wall for wall, _ in free_runs):.1f} s), ratio "
          f"{per_mb_limited / per_mb_free:.2f} (target at most 1.0); each run: "
          f"{', '.join(f'{cpu:.2f}' for _, cpu in limited_runs)} s limited, "
          f"{', '.join(f'{cpu:.2f}' for _, cpu in free_runs)} s without"
          + (f"; the sampled limited run {sampled_cpu / (total / MiB) * 1000:.2f} ms per MB" if sampled_cpu else ""),
          flush=True)
    # Each run's own and the server's CPU together, the best run of each kind: the work the transfer costs the
    # machine, wherever the kernel billed it.
    both_free = min(ours + server for (_, ours), server in zip(free_runs, free_server))
    both_limited = min(ours + server for (_, ours), server in zip(limited_runs, limited_server))
    print(f"    nginx's CPU in the same runs: {', '.join(f'{cpu:.2f}' for cpu in limited_server)} s limited, "
          f"{', '.join(f'{cpu:.2f}' for cpu in free_server)} s without; the sync tool and nginx together, the "
          f"best run of each: {both_limited:.2f} s limited, {both_free:.2f} s without, ratio "
          f"{both_limited / both_free:.2f}", flush=True)
    print("    TCP's work for a run, the mean, limited against without: " +
          "; ".join(f"{label} {limited / CPU_PAIRS:.0f} against {free / CPU_PAIRS:.0f}"
                    for (_, _, label), limited, free in zip(TCP_COUNTERS, limited_tcp, free_tcp)), flush=True)

    # The same comparison for curl fetching one large file with and without --limit-rate: whatever paces
    # the reader pays for the server's sending as above.
    big = os.path.join(WORK, "peer.bin")
    peer_url = url + "Data/patch-0.MPQ"
    _, curl_free = cpu_seconds(["curl", "-s", "-o", big, peer_url])
    _, curl_limited = cpu_seconds(["curl", "-s", "--limit-rate", str(LIMIT), "-o", big, peer_url])
    print(f"  peer: curl's CPU per MB for one 48 MiB file with --limit-rate {LIMIT // MiB}M against without, "
          f"ratio {curl_limited / curl_free:.2f}", flush=True)

    # And aria2c on the whole tree, checking each file's SHA-256 as the launcher does, with its own overall
    # limit against without: its ratio, and its CPU against ours at the same limit.
    aria_input = os.path.join(WORK, "aria2.txt")
    with open(aria_input, "w", encoding="utf-8") as f:
        for digest, _, path in entries(tree):
            f.write(f"{url}{path}\n  out={path}\n  checksum=sha-256={digest}\n")
    aria = ["aria2c", "-q", "-j16", "-x4", "-s4", "--check-integrity=true", "-d", target, "-i", aria_input]
    clear(target)
    _, aria_free = cpu_seconds(aria)
    clear(target)
    _, aria_limited = cpu_seconds(aria + [f"--max-overall-download-limit={LIMIT}"])
    print(f"  peer: aria2c -j16 -x4 on the tree with --max-overall-download-limit against without, ratio "
          f"{aria_limited / aria_free:.2f} ({aria_limited:.2f} s against {aria_free:.2f} s); ours limited "
          f"{min(cpu for _, cpu in limited_runs) / aria_limited:.2f} x aria2c's CPU at the same limit", flush=True)

    # The launcher's window, which paints while it updates: 30 frames a second without a limit, a frame
    # for every 4 MiB under one.
    window_free, window_limited = [], []
    for _ in range(CPU_PAIRS):
        window_free.append(window_run(url, tree, target, 0, display))
        window_limited.append(window_run(url, tree, target, LIMIT, display))
    _, best_free, free_split = min(window_free, key=lambda run: run[1])
    _, best_limited, limited_split = min(window_limited, key=lambda run: run[1])
    print(f"  the launcher's window under Xvfb (software painting), best of {CPU_PAIRS} each: "
          f"{best_limited:.2f} s of CPU limited ({min(run[0] for run in window_limited):.0f} s), "
          f"{best_free:.2f} s without a limit ({min(run[0] for run in window_free):.1f} s), "
          f"ratio {best_limited / best_free:.2f}", flush=True)
    parts = [("main", "the main thread (start-up, the frames)"), ("painting", "Mesa's painting threads"),
             ("ended", "the threads that had ended (the download's, the start-up's loaders)")]
    print("    where it went, limited against without: " +
          "; ".join(f"{label} {limited_split[part]:.2f} s against {free_split[part]:.2f} s" for part, label in parts),
          flush=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    purge_spent(settle=False)
    try:
        measure()
    finally:
        purge_spent(settle=False)


def measure():
    tree = os.path.join(WORK, "tree")
    print("limit bench: making the 200 MB tree (3 x 48 MiB + 400 files of 40 to 240 KiB)...", flush=True)
    make_tree(tree)
    total = tree_bytes(tree)
    target = os.path.join(WORK, "install")
    url, pid, log = serve(tree, os.path.join(WORK, "nginx"))
    try:
        # The CPU ratios differ with the cores the run has, so the header names them.
        print(f"limit bench: {total / MiB:.0f} MiB served by nginx at {url}; the limit {LIMIT / MiB:.0f} MiB/s; "
              f"{len(os.sched_getaffinity(0))} cores", flush=True)
        before = server_bytes(log)
        samples, limited_cpu = sampled_run([SYNC, "--limit", str(LIMIT), target, url], target)
        unpaused_bytes = server_bytes(log) - before
        end, final = samples[-1]
        mean = (final - at(samples, 1.0)) / (end - 1.0) / LIMIT
        fullest = 0.0
        for s, b in samples:
            if s + 1.0 <= end:
                fullest = max(fullest, (at(samples, s + 1.0) - b) / LIMIT)
        print(f"limited run: {end:.1f} s for {total / MiB:.0f} MiB", flush=True)
        print(f"  mean rate after the first second: {mean:.3f} x the limit (target 0.95 to 1.02)", flush=True)
        print(f"  fullest one-second window: {fullest:.3f} x the limit (target at most 1.5)", flush=True)

        # The CPU comparison, against this nginx and against one with a small send buffer; one display for
        # the window's runs.
        display = ":" + str(150 + os.getpid() % 40)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.0)
            print("CPU per MB against nginx as it comes:", flush=True)
            cpu_comparison(url, pid, tree, target, total, display, limited_cpu)
            purge_spent(settle=True)
            small_url, small_pid, _ = serve(tree, os.path.join(WORK, "nginx-small-buffer"),
                                            send_buffer=SMALL_SEND_BUFFER)
            try:
                print(f"CPU per MB against nginx with a {SMALL_SEND_BUFFER // 1024} KiB send buffer a connection "
                      f"(each read that opens the window makes the kernel send at most that much of the server's "
                      f"bytes in the reader's time):", flush=True)
                cpu_comparison(small_url, small_pid, tree, target, total, display)
            finally:
                subprocess.run(["kill", str(small_pid)])
        finally:
            xvfb.terminate()
        # What follows is judged by bytes and time, not CPU.
        purge_spent(settle=False)

        # Paused three times, for two seconds each, at 15, 30 and 45 % of the tree.
        before = server_bytes(log)
        state = {"pauses": [], "next": 0, "resume_at": None}
        marks = [0.15, 0.30, 0.45]

        def control(child, now, samples):
            if state["resume_at"] is not None and now >= state["resume_at"]:
                child.stdin.write("resume\n")
                child.stdin.flush()
                state["resume_at"] = None
            elif state["resume_at"] is None and state["next"] < len(marks) and samples[-1][1] >= marks[state["next"]] * total:
                child.stdin.write("pause\n")
                child.stdin.flush()
                state["pauses"].append(now)
                state["resume_at"] = now + 2.0
                state["next"] += 1

        samples, _ = sampled_run([PROBE, "--limit", str(LIMIT), target, url], target, control)
        paused_bytes = server_bytes(log) - before
        stops = []
        for p in state["pauses"]:
            window = [(s, b) for s, b in samples if p <= s <= p + 2.0]
            last_change = p
            for (s0, b0), (s1, b1) in zip(window, window[1:]):
                if b1 != b0:
                    last_change = s1
            stops.append(last_change - p)
        print(f"paused run: {len(stops)} pauses of 2 s; from each pause to the last byte arriving: "
              + ", ".join(f"{s:.2f} s" for s in stops) + " (target at most 1 s)", flush=True)
        print(f"  the server's bytes: {paused_bytes / MiB:.1f} MiB for a {total / MiB:.1f} MiB tree, "
              f"{paused_bytes / total:.4f} x the tree (target at most 1.01); the same run without pauses "
              f"{unpaused_bytes / total:.4f} x, so the pauses cost {(paused_bytes - unpaused_bytes) / total:.4f} x",
              flush=True)
    finally:
        subprocess.run(["kill", str(pid)])

    # A limit above what the server gives changes nothing. nginx paces each connection at 5 MiB/s, but a
    # small file leaves at once from the server's socket buffer and sixteen connections fetch them, so
    # the server gives far more than 4 x 5 MiB/s while small files remain: the unlimited run's fullest
    # quarter second says what it gives, and the limit is set a quarter above that.
    url, pid, log = serve(tree, os.path.join(WORK, "nginx-paced"), "5m")
    try:
        samples, _ = sampled_run([SYNC, target, url], target)
        peak = 0.0
        for s, b in samples:
            if s + 0.25 <= samples[-1][0]:
                peak = max(peak, (at(samples, s + 0.25) - b) / 0.25)
        above = -(-int(peak * 1.25) // MiB) * MiB
        # A run's length has two modes, with a limit or without (about 6.35 or 6.7 s here: it depends on when
        # idle connections take over halves of the large files), and which one a run falls into changes from
        # run to run and with the cores. So the best of a few runs is a matter of luck, and so is their
        # median: on two cores the median of five came out 0.95 x in one bench and 1.00 x in the next, with
        # nothing changed. The mean of many weighs the two modes as they come: means of eight still came out
        # 0.968 x in one bench and 0.976 x when run again at once, and 0.991 x over twenty pairs right after,
        # with the limiter found idle throughout (no connection ever waited for its turn), so sixteen.
        rounds = []
        for _ in range(ABOVE_PAIRS):
            clear(target)
            free, _ = cpu_seconds([SYNC, target, url])
            clear(target)
            high, _ = cpu_seconds([SYNC, "--limit", str(above), target, url])
            rounds.append((free, high))
        free = statistics.mean(r[0] for r in rounds)
        high = statistics.mean(r[1] for r in rounds)
        print(f"limit above the server's pace (nginx 5 MiB/s a connection, at most {peak / MiB:.0f} MiB/s over a quarter "
              f"second in all; limit {above // MiB} MiB/s): {high:.2f} s, without a limit {free:.2f} s (means "
              f"of {ABOVE_PAIRS}), speed {free / high:.3f} x (target at least 0.97); each run: "
              f"{', '.join(f'{h:.2f}' for _, h in rounds)} s limited, {', '.join(f'{f:.2f}' for f, _ in rounds)} s "
              f"without", flush=True)
        # For comparison, a limit between the large files' pace and the small files' bursts holds back only
        # the bursts.
        clear(target)
        middle, _ = cpu_seconds([SYNC, "--limit", "64M", target, url])
        print(f"  a limit of 64 MiB/s, below those bursts: {middle:.2f} s, speed {free / middle:.3f} x", flush=True)
    finally:
        subprocess.run(["kill", str(pid)])


if __name__ == "__main__":
    main()
