"""Helpers the Python tests share: the command-line binary the module is
compared with, the sample document, and generated TeX."""

import os
import subprocess

import pytest

SOURCE_DIR = os.environ.get(
    "PROZIFY_SOURCE_DIR",
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def binary():
    """The prozify program built beside the module (PROZIFY_BINARY)."""
    path = os.environ.get("PROZIFY_BINARY")
    if not path:
        pytest.skip("PROZIFY_BINARY is not set")
    return path


def run_cli(source, width=78):
    """What the command line makes of source at width (-w takes any integer)."""
    done = subprocess.run([binary(), "-w", str(width)], input=source,
                          capture_output=True, check=True)
    return done.stdout


def sample():
    with open(os.path.join(SOURCE_DIR, "examples", "sample.tex"), "rb") as f:
        return f.read()


def sample_expected():
    with open(os.path.join(SOURCE_DIR, "tests", "sample.expected"), "rb") as f:
        return f.read()


PARAGRAPH = (b"Mr.~Smith came on a {\\it grey} morning. He carried one bag, % note\n"
             b"and the rules said $2$ lamps; \\dag\\ caf\xc3\xa9 \xff\\chap\n"
             b"\\centerline{\\bf A Title}\n"
             b"\\line kept   line\r\n"
             b"\n")


def document(size):
    """About size bytes of TeX: the paragraph above, again and again."""
    return PARAGRAPH * (size // len(PARAGRAPH) + 1)
