#!/usr/bin/env python3
"""vuro-board under attack, on this machine's loopback only: health probes
while 1,000 slowloris sockets from 40 addresses (127.0.0.2 to 127.0.0.41)
hold the server, then each hostile request of issue 31 with its answer and
how long the answer took, while another client is served. Not a test: it
prints figures for docs/board.md and docs/performance.md.

    tools/board/hostile.py BUILD [--sockets 1000] [--seconds 30]

BUILD holds board/vuro-board, vuro and data/. Every loop here is bounded
in count and time, and the server is stopped at the end.
"""
import argparse
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def connect(port, source="127.0.0.1", timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(timeout)  # a server whose backlog is full never accepts
    try:
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        raise
    s.settimeout(None)
    return s


def answer(s, send=None, limit=120):
    """Sends what the iterator `send` gives while reading; the final answer's
    status line and body, the bytes sent, and the seconds it took."""
    s.setblocking(False)
    start = time.perf_counter()
    got, sent, pending = b"", 0, b""
    chunks = iter(send or [])
    sending = send is not None
    import select
    while time.perf_counter() - start < limit:
        if sending and not pending:
            pending = next(chunks, None)
            if pending is None:
                sending, pending = False, b""
        r, w, _ = select.select([s], [s] if sending else [], [], 1)
        if r:
            try:
                data = s.recv(65536)
            except OSError:
                break
            if not data:
                break
            got += data
            head, _, body = got.partition(b"\r\n\r\n")
            m = re.search(rb"Content-Length: (\d+)", head)
            if m and len(body) >= int(m.group(1)) and not head.startswith(b"HTTP/1.1 100"):
                break
        elif w:
            try:
                n = s.send(pending)
                sent += n
                pending = pending[n:]
            except OSError:
                sending = False
    seconds = time.perf_counter() - start
    s.close()
    parts = got.split(b"\r\n\r\n")
    status = re.findall(rb"HTTP/1.1 (\d+)", got)
    return (status[-1].decode() if status else "none",
            parts[-1][:120].decode(errors="replace").strip().split("\n")[0],
            sent, seconds, b"100 Continue" in got)


def probe(port):
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        c.request("GET", "/healthz")
        ok = c.getresponse().status == 200
    except OSError:
        ok = False
    c.close()
    return ok, time.perf_counter() - start


def slowloris(port, sockets, seconds, addresses=40):
    held, stop = [], threading.Event()
    start_line = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "

    unconnected = [0]

    def open_one(i):
        try:
            s = connect(port, f"127.0.0.{2 + i % addresses}", timeout=0.5)
            s.sendall(start_line)
        except OSError:
            unconnected[0] += 1
            return None
        s.setblocking(False)
        return s

    for i in range(sockets):
        held.append(open_one(i))
    reopened = [0]

    def drip():
        # A byte a second on each, and a new socket for each one the server cut.
        while not stop.wait(1):
            for i, s in enumerate(held):
                if stop.is_set():
                    break
                try:
                    if s is None:
                        raise OSError
                    s.send(b"a")
                except OSError:
                    if s:
                        s.close()
                    held[i] = open_one(i)
                    reopened[0] += 1

    dripper = threading.Thread(target=drip)
    dripper.start()
    probes = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        probes.append(probe(port))
        time.sleep(0.02)
    stop.set()
    dripper.join()
    for s in held:
        if s:
            s.close()
    times = [t for ok, t in probes]
    ms = lambda t: f"{t * 1000:.1f} ms"
    failed = sum(1 for ok, _ in probes if not ok)
    print(f"slowloris: {sockets} sockets from {addresses} addresses for {seconds} s, {reopened[0]} cut by the "
          f"server and opened again, {unconnected[0]} connects that timed out (0.5 s); {len(probes)} health probes, {failed} failed, "
          f"p50 {ms(percentile(times, 50))}, p99 {ms(percentile(times, 99))}, max {ms(max(times))}")
    return failed == 0 and percentile(times, 99) <= 0.05


def hostile(port, replay_id):
    host = b"Host: 127.0.0.1\r\n"
    ranges = b"bytes=0-" + b",0-" * 399
    cases = [
        ("400 ranges", b"GET /api/entries/%d/replay HTTP/1.1\r\n" % replay_id + host + b"Range: " + ranges +
         b"\r\n\r\n", None),
        ("400 MiB of 8 KiB header lines", b"GET /healthz HTTP/1.1\r\n" + host,
         (b"X-Pad: " + b"a" * 8184 + b"\r\n" for _ in range(51200))),
        ("Expect: 100-continue, 1 GiB", b"POST /api/entries HTTP/1.1\r\n" + host +
         b"Content-Length: 1073741824\r\nExpect: 100-continue\r\n\r\n", None),
        ("Content-Length 1 GiB", b"POST /api/entries HTTP/1.1\r\n" + host + b"Content-Length: 1073741824\r\n\r\n",
         (b"#" * 65536 for _ in range(16384))),
        ("Content-Encoding: xz", b"POST /api/entries HTTP/1.1\r\n" + host +
         b"Content-Encoding: xz\r\nContent-Length: 6\r\n\r\n\xfd7zXZ\x00", None),
        ("2 MiB chunked", b"POST /api/entries HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n",
         (b"10000\r\n" + b"\n" * 65536 + b"\r\n" for _ in range(32))),
        ("a slow request (one byte a second)", b"GET / HTTP/1.1\r\n" + host + b"X-Slow: ",
         (time.sleep(1) or b"a" for _ in range(60))),
    ]
    for what, first, rest in cases:
        s = connect(port)
        s.sendall(first)
        side = probe(port)
        status, reason, sent, seconds, continued = answer(s, rest)
        amount = f"{sent >> 10} KiB" if sent >= 10240 else f"{sent} bytes"
        print(f"| {what} | {status} {reason} | {seconds * 1000:.0f} ms | {amount} more sent"
              f"{', 100 Continue sent' if continued else ''} | other client {'served' if side[0] else 'FAILED'} "
              f"in {side[1] * 1000:.1f} ms |")
    held = [connect(port, "127.0.0.99") for _ in range(64)]
    status, reason, _, seconds, _ = answer(connect(port, "127.0.0.99"))
    print(f"| the 65th connection from one address | {status} {reason} | {seconds * 1000:.0f} ms | | |")
    for s in held:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sockets", type=int, default=1000)
    parser.add_argument("--seconds", type=int, default=30)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="vuro-board-hostile-")
    server = None
    try:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from benchmark import record, start_board, sweep_script
        server, port, _ = start_board([os.path.join(args.build, "board", "vuro-board"), "--port", "0",
                                       "--database", os.path.join(scratch, "board.sqlite"), "--work", scratch,
                                       "--rate-exempt-loopback"])
        # One entry on the table, for the ranges to ask of its replay.
        replay = record(args.build, os.path.join(scratch, "r"), sweep_script("hostile"), "1998-03-05 12:00:00")
        c = http.client.HTTPConnection("127.0.0.1", port)
        c.request("POST", "/api/entries", body=replay)
        posted = c.getresponse()
        print(f"one entry: {posted.status} {posted.read().decode().strip()}")
        c.request("GET", "/api/entries")
        before = c.getresponse().read()
        ok = slowloris(port, args.sockets, args.seconds)
        print("| request | answer | answered after | | meanwhile |\n| --- | --- | --- | --- | --- |")
        hostile(port, 1)
        c = http.client.HTTPConnection("127.0.0.1", port)
        c.request("GET", "/api/entries")
        after = c.getresponse().read()
        print("table unchanged" if after == before else "TABLE CHANGED")
        print("OK" if ok and after == before else "FAILED (goal: p99 <= 50 ms, no probe failed)")
    finally:
        if server:
            server.terminate()
            server.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
