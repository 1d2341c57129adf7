#!/usr/bin/env python3
"""Reads of the world table's store under a write load at a million
entries, on SQLite and on PostgreSQL. Not a test: it prints figures for
docs/board.md and docs/performance.md.

    tools/board/store_benchmark.py BUILD [--database sqlite|postgresql|both]
        [--entries 1000000] [--seconds 20] [--readers 8] [--writers 2]

BUILD is a build folder with board/libvuro_board_lib.a (a Release build
for figures: `cmake -S . -B BUILD -DCMAKE_BUILD_TYPE=Release && cmake
--build BUILD --target vuro_board_lib`). tools/board/store_bench.cpp is
compiled against that build's store, so an older build measures the same
way (the "before" side). PostgreSQL is a cluster of the script's own in a
scratch folder (PostgreSQL 15, fsync on), reached by its socket.
"""
import argparse
import os
import platform
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PG_BIN = "/usr/lib/postgresql/15/bin"


def compile_bench(build, out):
    board = os.path.join(build, "board")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libpq", "sqlite3"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["g++", "-O2", "-std=c++20", "-I", SOURCE, os.path.join(HERE, "store_bench.cpp"),
                    os.path.join(board, "libvuro_board_lib.a"), os.path.join(board, "libvuro_board_parse.a"),
                    *flags, "-lcrypto", "-lpthread", "-o", out], check=True)


class Postgres:
    def __init__(self, folder):
        self.folder = folder
        self.prefix = []
        if os.geteuid() == 0:
            subprocess.run(["chown", "postgres", folder], check=True)
            self.prefix = ["runuser", "-u", "postgres", "--"]
        self.data = os.path.join(folder, "data")
        self.run(f"{PG_BIN}/initdb", "-D", self.data, "-U", "board", "-A", "trust", "-E", "UTF8", "--locale=C")
        self.run(f"{PG_BIN}/pg_ctl", "start", "-w", "-D", self.data, "-l", os.path.join(folder, "server.log"),
                 "-o", f"-k {folder} -c listen_addresses= -c max_connections=100")

    def run(self, *command):
        subprocess.run(self.prefix + list(command), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd="/")

    def url(self, name):
        self.run(f"{PG_BIN}/createdb", "-h", self.folder, "-U", "board", name)
        return f"postgresql:///{name}?host={self.folder}&user=board"

    def stop(self):
        self.run(f"{PG_BIN}/pg_ctl", "stop", "-m", "fast", "-w", "-D", self.data)


def machine():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    load = open("/proc/loadavg").read().split()[:3]
    return f"{model}, {os.cpu_count()} cores, {platform.release()}, load {' '.join(load)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--database", choices=["sqlite", "postgresql", "both"], default="both")
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--readers", type=int, default=8)
    parser.add_argument("--writers", type=int, default=2)
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="vuro-store-bench-")
    os.chmod(scratch, 0o755)
    try:
        bench = os.path.join(scratch, "store_bench")
        compile_bench(os.path.abspath(args.build), bench)
        print(f"machine: {machine()}")
        print(f"load: {args.readers} readers, {args.writers} writers flat out, {args.seconds} s, "
              f"{args.entries} entries")
        common = [str(args.entries), str(args.seconds), str(args.readers), str(args.writers)]
        if args.database in ("sqlite", "both"):
            print("\nSQLite:", flush=True)
            subprocess.run([bench, os.path.join(scratch, "board.sqlite")] + common, check=True)
        if args.database in ("postgresql", "both"):
            folder = os.path.join(scratch, "pg")
            os.mkdir(folder)
            postgres = Postgres(folder)
            try:
                print("\nPostgreSQL:", flush=True)
                subprocess.run([bench, postgres.url("bench")] + common, check=True)
            finally:
                postgres.stop()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
