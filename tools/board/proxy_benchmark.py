#!/usr/bin/env python3
"""Verifications a second through nginx with 1, 2 and 3 vuro-board servers
on one PostgreSQL, each server pinned to cores of its own with taskset.
Not a test: it prints figures for docs/performance.md.

    tools/board/proxy_benchmark.py BUILD [--replays 240] [--cores-per-server 1]
        [--first-core 1] [--front-cores 0] [--servers 1,2,3]

BUILD holds vuro, data/ and board/vuro-board (a Release build for
figures). The replays are the load benchmark's sweeps (benchmark.py), each
with a signature of its own, recorded once; every configuration gets a
database of its own, so that each replay is verified again there. Each
submission comes from a loopback address of its own (127.0.x.y), as
players do, so that the shipped nginx limits and the servers' buckets
hold no one back. Cores: PostgreSQL and nginx share --front-cores (0),
the clients (Python threads) are not pinned; server k gets the cores from
first-core + k * cores-per-server.
"""
import argparse
import concurrent.futures
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchmark import record, start_board, sweep_script  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PG_BIN = "/usr/lib/postgresql/15/bin"


def as_user(user, command):
    return (["runuser", "-u", user, "--"] if user else []) + command


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, seconds=60):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            sys.exit("timed out waiting")
        time.sleep(0.05)


def accepts(port):
    import socket
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def nginx_config(folder, ports, listen):
    with open(os.path.join(SOURCE, "packaging", "nginx", "vuro-board.conf")) as f:
        site = f.read()
    line = re.compile(r"\n    server 127\.0\.0\.1:877\d( [^;\n]*);")
    options = line.search(site).group(1)
    site = line.sub("", site)
    upstream = "".join(f"\n    server 127.0.0.1:{p}{options};" for p in ports)
    site = site.replace("upstream vuro_board {", "upstream vuro_board {" + upstream, 1)
    site = site.replace("    listen 80;\n", f"    listen 127.0.0.1:{listen};\n").replace("    listen [::]:80;\n", "")
    with open(os.path.join(folder, "site.conf"), "w") as f:
        f.write(site)
    temps = "".join(f"  {kind}_temp_path {folder}/{kind};\n" for kind in
                    ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(os.path.join(folder, "nginx.conf"), "w") as f:
        f.write(f"daemon off;\nworker_processes 1;\npid {folder}/nginx.pid;\nerror_log {folder}/error.log;\n"
                f"events {{ worker_connections 1024; }}\nhttp {{\n  access_log off;\n{temps}"
                f"  include {folder}/site.conf;\n}}\n")


def start_server(build, url, work, cores, verifiers, log):
    server, port, _ = start_board(
        ["taskset", "-c", cores, os.path.join(build, "board", "vuro-board"), "--port", "0", "--database", url,
         "--vuro", os.path.join(build, "vuro"), "--data", os.path.join(build, "data"), "--site", "",
         "--verifiers", str(verifiers), "--queue", str(8 * verifiers), "--work", work,
         "--trusted-proxy", "127.0.0.1/32"], log)
    return server, port


def submit(port, body, source):
    # The game's way: the same bytes again after a 5xx or no answer.
    for _ in range(50):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
            connection.request("POST", "/api/entries", body=body, headers={"Content-Type": "text/plain"})
            response = connection.getresponse()
            response.read()
            connection.close()
            if response.status == 201:
                return True
            if response.status < 500 and response.status != 429:
                return False
        except OSError:
            pass
        time.sleep(0.2)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--replays", type=int, default=240)
    parser.add_argument("--cores-per-server", type=int, default=1)
    parser.add_argument("--first-core", type=int, default=1)
    parser.add_argument("--servers", default="1,2,3")
    parser.add_argument("--front-cores", default="0", help="PostgreSQL's and nginx's (taskset -c)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    scratch = tempfile.mkdtemp(prefix="vuro-board-proxy-bench-")
    os.chmod(scratch, 0o755)
    user = None
    if os.geteuid() == 0:
        user = "postgres" if subprocess.run(["getent", "passwd", "postgres"],
                                            stdout=subprocess.DEVNULL).returncode == 0 else "nobody"
    started = []  # killed at the end, whatever happened
    pg_dir = os.path.join(scratch, "pg")
    os.makedirs(pg_dir)
    if user:
        shutil.chown(pg_dir, user)
    try:
        print("recording", args.replays, "replays ...", file=sys.stderr)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, (os.cpu_count() or 2) // 2)) as pool:
            replays = list(pool.map(
                lambda i: record(build, os.path.join(scratch, f"r{i}"), sweep_script(f"p{i:04d}"),
                                 "1998-03-05 12:00:00"), range(args.replays)))
        for i in range(args.replays):
            shutil.rmtree(os.path.join(scratch, f"r{i}"), ignore_errors=True)
        data = os.path.join(pg_dir, "data")
        subprocess.run(as_user(user, [f"{PG_BIN}/initdb", "-D", data, "-U", "board", "-A", "trust", "--no-sync",
                                      "-E", "UTF8", "--locale=C"]), check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["taskset", "-c", args.front_cores] + as_user(user, [
            f"{PG_BIN}/pg_ctl", "start", "-w", "-D", data, "-l", os.path.join(pg_dir, "log"), "-o",
            f"-k {pg_dir} -c listen_addresses= -c max_connections=100"]), check=True, stdout=subprocess.DEVNULL)
        results = {}
        # A first round, not counted, warms the caches and PostgreSQL: the
        # first round after the recording came out 10 to 50 % slow.
        plan = [(1, replays[:30], True)] + [(int(n), replays, False) for n in args.servers.split(",")]
        for run, (count, batch, warmup) in enumerate(plan):
            name = f"bench{run}"
            subprocess.run(as_user(user, [f"{PG_BIN}/createdb", "-h", pg_dir, "-U", "board", name]), check=True)
            url = f"postgresql:///{name}?host={pg_dir}&user=board"
            servers, ports, log = [], [], []
            for k in range(count):
                first = args.first_core + k * args.cores_per_server
                cores = f"{first}-{first + args.cores_per_server - 1}"
                work = os.path.join(scratch, f"work-{run}-{k}")
                os.makedirs(work)
                server, port = start_server(build, url, work, cores, args.cores_per_server, log)
                servers.append(server)
                started.append(server)
                ports.append(port)
            front = os.path.join(scratch, f"nginx-{run}")
            os.makedirs(front)
            listen = free_port()
            nginx_config(front, ports, listen)
            if user:
                subprocess.run(["chown", "-R", "nobody", front], check=True)
            nginx = subprocess.Popen(["taskset", "-c", args.front_cores] + as_user("nobody" if user else None, [
                "/usr/sbin/nginx", "-p", front, "-c", f"{front}/nginx.conf", "-e", f"{front}/error.log"]),
                stderr=subprocess.DEVNULL)
            started.append(nginx)
            wait_for(lambda: accepts(listen))
            # Clients enough to keep every verifier busy, never so many that
            # the queues fill.
            clients = 4 * count * args.cores_per_server
            sources = iter([f"127.0.{1 + i // 250}.{1 + i % 250}" for i in range(args.replays)])
            work_items = list(zip(batch, sources))
            lock = threading.Lock()
            ok = []

            def client():
                while True:
                    with lock:
                        if not work_items:
                            return
                        body, source = work_items.pop()
                    result = submit(listen, body, source)
                    with lock:
                        ok.append(result)

            threads = [threading.Thread(target=client) for _ in range(clients)]
            start = time.perf_counter()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            wall = time.perf_counter() - start
            connection = http.client.HTTPConnection("127.0.0.1", ports[0])
            connection.request("GET", "/api/entries?limit=1")
            total = int(re.search(r'"total":(\d+)', connection.getresponse().read().decode()).group(1))
            nginx.terminate()
            nginx.wait()
            for server in servers:
                server.terminate()
                server.wait()
            if warmup:
                continue
            rate = args.replays / wall
            results.setdefault(count, rate)
            timings = [(int(m.group(1)), int(m.group(2))) for m in
                       (re.search(r" verify .* (\d+) ms cpu (\d+) ms", line) for line in log) if m]
            median = lambda values: sorted(values)[len(values) // 2] if values else 0
            print(f"{count} server(s) x {args.cores_per_server} core(s): {args.replays} verifications in "
                  f"{wall:.2f} s = {rate:.1f} a second; answered 201: {sum(ok)}, table total {total}; "
                  f"a verification's median {median([w for w, _ in timings])} ms wall, "
                  f"{median([c for _, c in timings])} ms processor", flush=True)
            if sum(ok) != args.replays or total != args.replays:
                print("FAILED: lost or doubled entries")
                sys.exit(1)
        if 1 in results:
            for count, rate in sorted(results.items()):
                print(f"{count} server(s): {rate / (count * results[1]):.2f} x linear")
    finally:
        for process in started:
            if process.poll() is None:
                process.kill()
                process.wait()
        subprocess.run(as_user(user, [f"{PG_BIN}/pg_ctl", "stop", "-m", "immediate", "-w", "-D",
                                      os.path.join(pg_dir, "data")]), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
