#!/usr/bin/python3
"""Throughput of the Python module against the command line, and files per
second of examples/dask_tree.py.

    python/bench/benchmark.py BOOK --binary PROZIFY [--runs N] [--tree FILES] [--workers LIST]

BOOK is a large TeX file (bench/make_corpus book 100M BOOK makes one). Each
way of converting it runs N times (default 5), the ways taking turns, and the
median wall time gives MB/s:

    cli            PROZIFY < BOOK > /dev/null
    convert        prozify.convert(data), the source already in memory
    convert_file   prozify.convert_file(BOOK, /dev/null)
    file objects   prozify.convert_file on binary file objects opened unbuffered

With --tree FILES, BOOK is also cut into FILES pieces of about equal size in a
nested temporary tree, and dask_tree.py converts it once for each worker count
of --workers (default 1,4), printing its own files per second. prozify must be
importable (PYTHONPATH=build/python).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import prozify

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples", "dask_tree.py")


def ways(book, binary, data):
    def cli():
        with open(book, "rb") as source, open(os.devnull, "wb") as sink:
            subprocess.run([binary], stdin=source, stdout=sink, check=True)

    def convert():
        prozify.convert(data)

    def convert_file():
        prozify.convert_file(book, os.devnull)

    def file_objects():
        with open(book, "rb", buffering=0) as source, \
                open(os.devnull, "wb", buffering=0) as sink:
            prozify.convert_file(source, sink)

    return {"cli": cli, "convert": convert, "convert_file": convert_file,
            "file objects": file_objects}


def time_ways(book, binary, runs):
    with open(book, "rb") as f:
        data = f.read()
    size = len(data)
    timings = {}
    candidates = ways(book, binary, data)
    for _ in range(runs):
        for name, run in candidates.items():
            started = time.perf_counter()
            run()
            timings.setdefault(name, []).append(time.perf_counter() - started)
    print(f"{size / 1e6:.0f} MB book, median of {runs} runs")
    print("| way | median s | MB/s | / cli |")
    print("|---|---:|---:|---:|")
    cli = statistics.median(timings["cli"])
    for name, seconds in timings.items():
        median = statistics.median(seconds)
        print(f"| {name} | {median:.3f} | {size / 1e6 / median:.0f} | {cli / median:.2f} |")


def cut_tree(book, files, root):
    """Cuts book into files pieces at line ends, under root/dNN/eNN/."""
    with open(book, "rb") as f:
        data = f.read()
    step = max(1, len(data) // files)
    start = 0
    for index in range(files):
        end = len(data) if index == files - 1 else data.find(b"\n", start + step) + 1
        if end <= 0:
            end = len(data)
        folder = os.path.join(root, f"d{index % 10:02}", f"e{index // 10 % 10:02}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"part {index:05}.tex"), "wb") as f:
            f.write(data[start:end])
        start = end


def time_tree(book, files, worker_counts):
    with tempfile.TemporaryDirectory() as root:
        cut_tree(book, files, os.path.join(root, "tree"))
        for workers in worker_counts:
            done = subprocess.run(
                [sys.executable, SCRIPT, os.path.join(root, "tree"), "-o",
                 os.path.join(root, f"out{workers}"), "--workers", str(workers),
                 "--no-progress"],
                capture_output=True, text=True, check=True)
            timing = [line for line in done.stdout.splitlines() if line.startswith("workers:")]
            print(f"{files} files, --workers {workers}: {timing[0]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("book")
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tree", type=int, metavar="FILES")
    parser.add_argument("--workers", default="1,4")
    arguments = parser.parse_args()
    time_ways(arguments.book, arguments.binary, arguments.runs)
    if arguments.tree:
        time_tree(arguments.book, arguments.tree,
                  [int(w) for w in arguments.workers.split(",")])


if __name__ == "__main__":
    main()
