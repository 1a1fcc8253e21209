"""examples/dask_tree.py on a generated tree: every .tex file comes out as the
command line makes it, a file that cannot be read is reported without
stopping the others, and the summary and exit status say so."""

import os
import random
import re
import subprocess
import sys

import pytest

from support import PARAGRAPH, SOURCE_DIR, run_cli, sample

pytest.importorskip("distributed")

SCRIPT = os.path.join(SOURCE_DIR, "examples", "dask_tree.py")

WORDS = [b"the", b"river", b"Mr.~Smith", b"{\\it grey}", b"$x$", b"\\dag", b"caf\xc3\xa9",
         b"morning.", b"lamp,", b"% a comment\n", b"\\bf", b"\n", b"\n\n", b"\\chap",
         b"\\centerline{Title}\n", b"\\noindent", b"\xff", b"\r\n"]


def generated_text(rng):
    """A few hundred bytes to a few tens of KB of TeX, different each call."""
    count = rng.choice([0, 1, 20, 300, 3000])
    return b" ".join(rng.choice(WORDS) for _ in range(count))


def make_tree(root, files, rng):
    """files .tex files in nested folders under root, plus one named with
    spaces and a .txt that is not a source. Returns the relative names of the
    .tex files."""
    names = []
    for index in range(files):
        depth = index % 4
        folder = os.path.join(*[f"part{index % 3}", "chapter", "section", "deep"][:depth]) \
            if depth else ""
        names.append(os.path.join(folder, f"file{index:03}.tex"))
    names.append(os.path.join("with space", "a file name.tex"))
    for name in names:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(sample() if name.startswith("with space") else generated_text(rng))
    with open(os.path.join(root, "notes.txt"), "wb") as f:
        f.write(PARAGRAPH)
    return names


def run_script(*arguments):
    done = subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True,
                          timeout=300)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def check_outputs(root, out, names, width):
    """Every source's .txt is what the command line makes of it. Returns the
    summed sizes of sources and texts."""
    size_in = size_out = 0
    for name in names:
        with open(os.path.join(root, name), "rb") as f:
            source = f.read()
        with open(os.path.join(out, name[:-len(".tex")] + ".txt"), "rb") as f:
            text = f.read()
        assert text == run_cli(source, width), name
        size_in += len(source)
        size_out += len(text)
    return size_in, size_out


def summary_numbers(stdout):
    files = re.search(r"^files: (\d+), converted: (\d+), failed: (\d+)$", stdout, re.M)
    sizes = re.search(r"^bytes in: (\d+), bytes out: (\d+)$", stdout, re.M)
    assert files and sizes, stdout
    return tuple(map(int, files.groups())), tuple(map(int, sizes.groups()))


def test_local_cluster_of_two_workers_converts_the_tree_and_reports_the_bad_file(tmp_path):
    root, out = tmp_path / "tree", tmp_path / "out"
    names = make_tree(str(root), 400, random.Random(11))
    # As root every mode-000 file can be read: a link to nothing cannot.
    os.symlink(tmp_path / "nowhere.tex", root / "part1" / "broken.tex")

    status, stdout, stderr = run_script(str(root), "-o", str(out), "--workers", "2")

    assert status == 1, stdout + stderr
    sizes = check_outputs(str(root), str(out), names, 78)
    assert summary_numbers(stdout) == ((len(names) + 1, len(names), 1), sizes)
    failures = [line for line in stdout.splitlines() if line.startswith("failed:")]
    assert len(failures) == 1, stdout
    assert failures[0].startswith(f"failed: {os.path.join('part1', 'broken.tex')}: ")
    assert "No such file or directory" in failures[0]
    assert "workers: 2," in stdout
    assert not (out / "part1" / "broken.txt").exists()
    assert not (out / "notes.txt").exists()
    assert not list(out.rglob("*.part"))
    assert f"{len(names) + 1}/{len(names) + 1} files (100%)" in stderr


def test_existing_cluster_converts_beside_the_sources_at_the_given_width(tmp_path):
    from distributed import LocalCluster

    root = tmp_path / "tree"
    names = make_tree(str(root), 60, random.Random(12))
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        status, stdout, stderr = run_script(
            str(root), "-w", "60", "--scheduler", cluster.scheduler_address)

    assert status == 0, stdout + stderr
    sizes = check_outputs(str(root), str(root), names, 60)
    assert summary_numbers(stdout) == ((len(names), len(names), 0), sizes)
    assert not [line for line in stdout.splitlines() if line.startswith("failed:")]


def test_bad_command_line_exits_with_2_before_starting_a_cluster(tmp_path):
    for arguments in ([str(tmp_path / "missing")], [str(tmp_path), "--workers", "0"], []):
        status, _, stderr = run_script(*arguments)
        assert status == 2, arguments
        assert "usage:" in stderr
