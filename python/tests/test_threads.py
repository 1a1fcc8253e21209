"""Conversions on several threads at once give the same text, and a
conversion lets other Python threads run while it works."""

import io
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import prozify
from support import document, run_cli

LARGE = document(24_000_000)


@pytest.fixture(scope="module")
def expected():
    return run_cli(LARGE)


def test_threads_converting_one_input_each_get_the_whole_text(expected):
    def in_memory(width):
        return prozify.convert(LARGE, width)

    def through_file_objects(width):
        text = io.BytesIO()
        prozify.convert_file(io.BytesIO(LARGE), text, width)
        return text.getvalue()

    jobs = [(in_memory, 78), (through_file_objects, 78)] * 3 + [(in_memory, 40)]
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        results = list(pool.map(lambda job: job[0](job[1]), jobs))
    narrow = run_cli(LARGE, 40)
    for (job, width), result in zip(jobs, results):
        assert result == (expected if width == 78 else narrow), job.__name__


def conversions_to_watch(tmp_path):
    source = tmp_path / "large.tex"
    source.write_bytes(LARGE)
    return [
        ("convert", lambda: prozify.convert(LARGE)),
        ("convert_file_paths", lambda: prozify.convert_file(source, tmp_path / "large.txt")),
        ("convert_file_objects",
         lambda: prozify.convert_file(io.BytesIO(LARGE), io.BytesIO())),
    ]


def test_other_threads_run_while_a_conversion_works(tmp_path):
    # With a switch interval of minutes the interpreter never takes the GIL
    # from a running thread, so the main thread can only look at `finished`
    # before the conversion ends if the conversion let go of the GIL.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(300)
    try:
        for name, conversion in conversions_to_watch(tmp_path):
            started = threading.Event()
            finished = []

            def work():
                started.set()
                conversion()
                finished.append(True)

            worker = threading.Thread(target=work)
            worker.start()
            started.wait()
            seen_running = not finished and worker.is_alive()
            worker.join()
            assert finished, name
            assert seen_running, f"{name} held the GIL for the whole conversion"
    finally:
        sys.setswitchinterval(interval)
        for name in ("large.tex", "large.txt"):
            (tmp_path / name).unlink(missing_ok=True)
