#!/usr/bin/python3
"""Convert every .tex file under a folder to a .txt file on a Dask cluster.

    dask_tree.py SRC [-o OUT] [-w WIDTH] [--workers N] [--scheduler ADDRESS]

Each SRC/a/b.tex becomes OUT/a/b.txt (beside its source when -o is not
given), one Dask task per file. Without --scheduler the script starts a
LocalCluster of worker processes on 127.0.0.1 and closes it at the end; with
--scheduler it uses the cluster already running there. A progress line runs
on standard error, and a summary goes to standard output at the end: files,
bytes in and out, time, and each failed file with its reason. A failed file
never stops the others.

The workers import the prozify module. It comes from wherever their Python
finds it: the installed package, PYTHONPATH, or --module-path DIR (added to
the path of this script, of the local workers and of every worker of an
existing cluster).

The local cluster hands every task to the workers at once. A scheduler
started elsewhere holds tasks back until a worker thread is free, by default,
which costs a round trip per file; start it with
DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION=inf for the same speed.

Exit status: 0 when every file was converted, 1 when any failed, 2 for a bad
command line or a cluster that cannot convert (no prozify on a worker).
"""

import argparse
import logging
import os
import sys
import time


def find_sources(root):
    """Returns the paths of every entry named *.tex under root that is not a
    folder (a dangling link included, so that it is reported), sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        found.extend(os.path.join(folder, name) for name in sorted(files) if name.endswith(".tex"))
    return found


def target_for(source, root, out):
    """Returns the .txt path for source: in the same place under out as source
    is under root."""
    relative = os.path.relpath(source, root)
    return os.path.join(out, relative[: -len(".tex")] + ".txt")


def convert_one(source, target, width):
    """Runs on a worker: converts source into target and returns
    (source, None, bytes_in, bytes_out), or (source, reason, 0, 0) when it
    fails. The text is written to target.part first and renamed, so that a
    failure leaves no partial target behind."""
    import prozify

    partial = target + ".part"
    try:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        prozify.convert_file(source, partial, width)
        os.replace(partial, target)
        return (source, None, os.stat(source).st_size, os.stat(target).st_size)
    except Exception as error:  # a failed file is reported, not raised
        try:
            os.unlink(partial)
        except OSError:
            pass
        return (source, f"{type(error).__name__}: {error}", 0, 0)


def module_location():
    """Runs on a worker: where it imports prozify from, or the import error."""
    try:
        import prozify
    except ImportError as error:
        return f"cannot import prozify: {error}"
    return os.path.dirname(prozify.__file__)


class ModulePath:
    """A worker plugin that puts a folder at the front of sys.path on every
    worker of the cluster, present and future."""

    name = "prozify-module-path"

    def __init__(self, folder):
        self.folder = folder

    def setup(self, worker):
        if self.folder not in sys.path:
            sys.path.insert(0, self.folder)


class Progress:
    """A progress line on standard error: rewritten in place on a terminal,
    a line at each tenth of the work otherwise."""

    def __init__(self, total, enabled):
        self.total = total
        self.enabled = enabled and total > 0
        self.live = sys.stderr.isatty()
        self.last_tenth = 0
        self.last_drawn = 0.0

    def update(self, done, failed, bytes_in):
        if not self.enabled:
            return
        line = (f"{done}/{self.total} files ({100 * done // self.total}%), "
                f"{failed} failed, {bytes_in / 1e6:.1f} MB read")
        if self.live:
            now = time.monotonic()
            if done == self.total or now - self.last_drawn >= 0.1:
                self.last_drawn = now
                print(f"\r{line}", end="", file=sys.stderr, flush=True)
        else:
            tenth = 10 * done // self.total
            if tenth > self.last_tenth:
                self.last_tenth = tenth
                print(line, file=sys.stderr, flush=True)

    def finish(self):
        if self.enabled and self.live:
            print(file=sys.stderr, flush=True)


def convert_tree(client, sources, targets, width, show_progress):
    """Converts every source on the cluster of client and returns
    (converted, failures, bytes_in, bytes_out), failures as
    [(source, reason)] in source order."""
    from distributed import as_completed

    keys = [f"prozify-{index}-{os.path.basename(s)}" for index, s in enumerate(sources)]
    futures = client.map(convert_one, sources, targets, width=width, key=keys, pure=False)
    source_of = {future.key: source for future, source in zip(futures, sources)}
    converted, bytes_in, bytes_out = 0, 0, 0
    failures = []
    progress = Progress(len(futures), show_progress)
    # Results come back with the completions, not one round trip each.
    completed = as_completed(futures, with_results=True, raise_errors=False)
    for done, (future, result) in enumerate(completed, start=1):
        if future.status == "finished":
            source, reason, size_in, size_out = result
        else:
            # The task never returned: its worker died, or it was lost.
            source = source_of[future.key]
            reason = f"task failed: {result!r}"
            size_in = size_out = 0
        if reason is None:
            converted += 1
            bytes_in += size_in
            bytes_out += size_out
        else:
            failures.append((source, reason))
        future.release()
        progress.update(done, len(failures), bytes_in)
    progress.finish()
    failures.sort()
    return converted, failures, bytes_in, bytes_out


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Convert every .tex file under a folder to .txt on a Dask cluster.")
    parser.add_argument("source", metavar="SRC", help="folder to search for .tex files")
    parser.add_argument("-o", "--out", metavar="OUT",
                        help="folder for the .txt files (default: beside each source)")
    parser.add_argument("-w", "--width", type=int, default=78,
                        help="line width, as prozify -w (default 78)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="use the cluster of this scheduler instead of a local one")
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1),
                        help="worker processes of the local cluster (default: up to 4)")
    parser.add_argument("--threads-per-worker", type=int, default=1,
                        help="threads in each local worker (default 1)")
    parser.add_argument("--module-path", metavar="DIR",
                        help="folder that holds the prozify package, for this script and the workers")
    parser.add_argument("--no-progress", action="store_true", help="no progress line")
    arguments = parser.parse_args(argv)
    if not os.path.isdir(arguments.source):
        parser.error(f"{arguments.source} is not a folder")
    if arguments.workers < 1 or arguments.threads_per_worker < 1:
        parser.error("--workers and --threads-per-worker need at least 1")
    return arguments


def start_client(arguments):
    """Returns (client, cluster): a client of the given scheduler (cluster is
    None), or of a new LocalCluster on 127.0.0.1."""
    import dask
    from distributed import Client, LocalCluster

    if arguments.scheduler:
        client = Client(arguments.scheduler)
        if arguments.module_path:
            client.register_worker_plugin(ModulePath(arguments.module_path))
        return client, None
    # The tasks are many, short and independent: the scheduler hands them all
    # out at once instead of holding them back until a worker thread is free,
    # which would cost a round trip per file.
    with dask.config.set({"distributed.scheduler.worker-saturation": float("inf")}):
        cluster = LocalCluster(
            n_workers=arguments.workers,
            threads_per_worker=arguments.threads_per_worker,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
        )
    try:
        return Client(cluster), cluster
    except BaseException:
        cluster.close()
        raise


def main(argv=None):
    arguments = parse_arguments(argv)
    if arguments.module_path:
        # Worker processes of a local cluster inherit the environment.
        folder = os.path.abspath(arguments.module_path)
        arguments.module_path = folder
        sys.path.insert(0, folder)
        os.environ["PYTHONPATH"] = os.pathsep.join(
            p for p in (folder, os.environ.get("PYTHONPATH")) if p)
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
    logging.getLogger("distributed").setLevel(logging.WARNING)

    root = os.path.abspath(arguments.source)
    out = os.path.abspath(arguments.out) if arguments.out else root
    sources = find_sources(root)
    targets = [target_for(s, root, out) for s in sources]

    started = time.monotonic()
    client, cluster = start_client(arguments)
    try:
        locations = client.run(module_location)
        broken = {w: where for w, where in locations.items() if where.startswith("cannot")}
        if broken or not locations:
            for worker, reason in sorted(broken.items()):
                print(f"dask_tree: worker {worker}: {reason}", file=sys.stderr)
            if not locations:
                print("dask_tree: the cluster has no workers", file=sys.stderr)
            return 2
        ready = time.monotonic()
        converted, failures, bytes_in, bytes_out = convert_tree(
            client, sources, targets, arguments.width, not arguments.no_progress)
        finished = time.monotonic()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    seconds = finished - ready
    rate = converted / seconds if seconds > 0 else 0.0
    print(f"files: {len(sources)}, converted: {converted}, failed: {len(failures)}")
    print(f"bytes in: {bytes_in}, bytes out: {bytes_out}")
    print(f"workers: {len(locations)}, time: {seconds:.2f} s converting "
          f"({rate:.0f} files/s), {ready - started:.2f} s starting")
    for source, reason in failures:
        print(f"failed: {os.path.relpath(source, root)}: {reason}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
