#!/usr/bin/env python3
"""Load on vuro-board: 200 submissions of 20 distinct replays from 20
concurrent clients, then 5,000 reads of the table. Not a test: it prints
figures for docs/performance.md.

    tools/board/benchmark.py BUILD [--database postgresql://...]

BUILD holds vuro, data/ and board/vuro-board (a Release build for figures).
The replays are made by the game itself, headless: a sweep of the play
field, Esc, a signature of its own for each.
"""
import argparse
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def sweep_script(signature):
    lines = ["key enter", "wait 500", "key enter", "wait 1000", "mouse 160 110", "button left down"]
    for y in range(50, 191, 20):
        for x in range(20, 301, 20):
            lines += [f"mouse {x} {y}", "wait 300"]
    lines += ["button left up", "press esc", "wait 100", "release esc", "wait 500",
              f"type {signature}", "key enter"]
    return "\n".join(lines) + "\n"


def level_script():
    # Level 1 played out with no shot (70 counted seconds), Esc under the
    # table, Quit: the measure of a verification.
    return "key enter\nwait 500\nkey enter\nwait 80000\npress esc\nwait 100\nrelease esc\nwait 500\nkey up\nkey enter\n"


def record(build, folder, script, clock):
    os.makedirs(folder)
    for name in os.listdir(os.path.join(build, "data")):
        shutil.copy(os.path.join(build, "data", name), folder)
    with open(os.path.join(folder, "run.txt"), "w") as f:
        f.write(script)
    env = dict(os.environ, VURO_VIDEO="headless", VURO_INPUT="run.txt", VURO_RECORD="session.replay",
               VURO_CLOCK=clock)
    subprocess.run([os.path.abspath(os.path.join(build, "vuro"))], cwd=folder, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "session.replay"), "rb") as f:
        return f.read()


def start_board(command, log=None):
    """Starts vuro-board by `command` (with --port 0) and waits for the line
    that names its port; its standard error then goes on into `log` (or
    nowhere). Gives the process, the port and the thread that reads on."""
    server = subprocess.Popen(command, stderr=subprocess.PIPE, text=True)
    for line in server.stderr:
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if found:
            def drain():
                for rest in server.stderr:
                    if log is not None:
                        log.append(rest)
            reader = threading.Thread(target=drain, daemon=True)
            reader.start()
            return server, int(found.group(1)), reader
    sys.exit("vuro-board did not start")


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--database", help="default: an SQLite file in a scratch folder")
    parser.add_argument("--verifiers", type=int, default=os.cpu_count())
    parser.add_argument("--read-clients", type=int, default=20,
                        help="concurrent readers for the 5,000 reads (Python threads share one core)")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="vuro-board-bench-")
    try:
        replays = [record(args.build, os.path.join(scratch, f"r{i}"), sweep_script(f"bench{i:02d}"),
                          "1998-03-05 12:00:00") for i in range(20)]
        level = record(args.build, os.path.join(scratch, "level"), level_script(), "1998-03-05 12:00:00")
        database = args.database or os.path.join(scratch, "board.sqlite")
        log = []
        server, port, drain = start_board([os.path.join(args.build, "board", "vuro-board"), "--port", "0",
                                           "--database", database, "--verifiers", str(args.verifiers),
                                           "--queue", str(4 * args.verifiers), "--rate-exempt-loopback",
                                           "--work", scratch], log)

        def post(connection, body):
            start = time.perf_counter()
            connection.request("POST", "/api/entries", body=body, headers={"Content-Type": "text/plain"})
            response = connection.getresponse()
            response.read()
            return response.status, time.perf_counter() - start

        # The level alone, once, for the cost of one verification.
        connection = http.client.HTTPConnection("127.0.0.1", port)
        status, _ = post(connection, level)

        statuses, submit_times = {}, []
        lock = threading.Lock()

        def submitter(client):
            connection = http.client.HTTPConnection("127.0.0.1", port)
            for k in range(10):
                body = replays[(client * 10 + k) % 20]
                while True:
                    status, seconds = post(connection, body)
                    with lock:
                        statuses[status] = statuses.get(status, 0) + 1
                        submit_times.append(seconds)
                    if status != 503:
                        break
            connection.close()

        threads = [threading.Thread(target=submitter, args=(c,)) for c in range(20)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        submit_wall = time.perf_counter() - start

        read_times = []

        def reader():
            connection = http.client.HTTPConnection("127.0.0.1", port)
            for _ in range(5000 // args.read_clients):
                t0 = time.perf_counter()
                connection.request("GET", "/api/entries?limit=20")
                response = connection.getresponse()
                body = response.read()
                read_times.append(time.perf_counter() - t0)
                assert response.status == 200
            connection.close()

        threads = [threading.Thread(target=reader) for _ in range(args.read_clients)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        read_wall = time.perf_counter() - start

        connection = http.client.HTTPConnection("127.0.0.1", port)
        connection.request("GET", "/api/entries?limit=100")
        table = connection.getresponse().read().decode()
        names = re.findall(r'"name":"(BENCH\d\d)"', table)
        server.terminate()
        server.wait()
        drain.join(timeout=10)

        verifications = [(int(m.group(1)), int(m.group(2))) for m in
                         (re.search(r" verify .* (\d+) ms cpu (\d+) ms", line) for line in log) if m]
        level_line = next((line for line in log if " verify " in line), "")
        sweep = verifications[1:]
        print(f"level-1 replay (70 s level, no shot): {status}; {level_line.strip()}")
        print(f"submissions: {sum(statuses.values())} answers {dict(sorted(statuses.items()))} in {submit_wall:.2f} s")
        print(f"distinct entries stored: {len(set(names))} of 20, doubled: {len(names) - len(set(names))}")
        if sweep:
            cpu = [c for _, c in sweep]
            print(f"verifications: {len(sweep)}, {len(sweep) / submit_wall:.1f} a second with {args.verifiers} "
                  f"verifiers = {len(sweep) / submit_wall / args.verifiers:.2f} a second per core; "
                  f"CPU per verification median {statistics.median(cpu)} ms (wall {statistics.median(w for w, _ in sweep)} ms); "
                  f"{1000 / statistics.median(cpu):.1f} a CPU-second")
        ms = lambda s: f"{s * 1000:.2f} ms"
        print(f"submission latency: p50 {ms(percentile(submit_times, 50))}, p99 {ms(percentile(submit_times, 99))}")
        print(f"reads: {len(read_times)} in {read_wall:.2f} s ({len(read_times) / read_wall:.0f} a second); "
              f"p50 {ms(percentile(read_times, 50))}, p99 {ms(percentile(read_times, 99))}")
        ok = len(set(names)) == 20 and len(names) == 20 and set(statuses) <= {201, 429, 503}
        print("OK" if ok else "FAILED")
        sys.exit(0 if ok else 1)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
