"""convert_file streams: a 200 MB source goes through in a few MiB, whether
it comes from a path or from a file object, and the text is whole.

Each conversion runs in a fresh interpreter, so that its peak resident size
(ru_maxrss) is the conversion's alone and not what earlier tests left behind.
"""

import os
import subprocess
import sys
import textwrap
import zlib

import pytest

from support import PARAGRAPH, binary

SIZE = 200_000_000
LIMIT_KIB = 16 * 1024

# Runs in the child. The source is PARAGRAPH repeated to SIZE bytes; the text
# is summed (CRC-32 and length) as it arrives, so the check itself keeps no
# copy. The child imports only small modules: hashlib alone would take 4 MiB.
CHILD = textwrap.dedent("""
    import resource, sys, zlib
    import prozify

    mode, paragraph, size, path_in, path_out = sys.argv[1:6]
    paragraph = bytes.fromhex(paragraph)
    size = int(size)

    class Generated:
        '''size bytes of paragraph after paragraph, made block by block.'''
        def __init__(self):
            self.left = size
            self.block = paragraph * (65536 // len(paragraph) + 1)
            self.offset = 0
        def readinto(self, buffer):
            count = min(len(buffer), self.left)
            done = 0
            while done < count:
                take = min(count - done, len(self.block) - self.offset)
                buffer[done:done + take] = self.block[self.offset:self.offset + take]
                done += take
                self.offset = (self.offset + take) % len(paragraph)
            self.left -= count
            return count

    class Digest:
        def __init__(self):
            self.crc = 0
            self.size = 0
        def write(self, data):
            self.crc = zlib.crc32(data, self.crc)
            self.size += len(data)
            return len(data)

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if mode == "paths":
        prozify.convert_file(path_in, path_out)
        digest = Digest()
        with open(path_out, "rb") as text:
            for block in iter(lambda: text.read(1 << 16), b""):
                digest.write(block)
    else:
        digest = Digest()
        prozify.convert_file(Generated(), digest)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(before, peak, digest.crc, digest.size)
""")


# Linux keeps a process's peak resident size across exec, and a forked child
# starts from its parent's: a child of this test process would report pytest's
# size. A shell that has more to do after the command forks it from itself,
# so the interpreter's peak starts from the shell's few hundred KiB.
FRESH = ["/bin/sh", "-c", '"$@"; exit $?', "sh"]


def write_source(path):
    block = PARAGRAPH * (1_000_000 // len(PARAGRAPH))
    left = SIZE
    with open(path, "wb") as f:
        while left > 0:
            piece = block[:left]
            f.write(piece)
            left -= len(piece)


def expected_digest(path):
    """The command line's text of the file, summed as it streams out."""
    crc = 0
    size = 0
    with open(path, "rb") as source:
        child = subprocess.Popen([binary()], stdin=source, stdout=subprocess.PIPE)
        for block in iter(lambda: child.stdout.read(1 << 16), b""):
            crc = zlib.crc32(block, crc)
            size += len(block)
        assert child.wait() == 0
    return crc, size


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    path = tmp_path_factory.mktemp("memory") / "large.tex"
    write_source(path)
    yield path, expected_digest(path)
    os.unlink(path)


@pytest.mark.parametrize("mode", ["paths", "file_objects"])
def test_large_conversion_stays_under_16_mib_and_gives_the_whole_text(mode, source, tmp_path):
    path, (crc, size) = source
    target = tmp_path / "large.txt"
    try:
        done = subprocess.run(
            [*FRESH, sys.executable, "-c", CHILD, mode, PARAGRAPH.hex(), str(SIZE),
             str(path), str(target)],
            capture_output=True, check=True)
    finally:
        target.unlink(missing_ok=True)
    before, peak, text_crc, text_size = map(int, done.stdout.split())
    assert (text_crc, text_size) == (crc, size)
    assert peak < LIMIT_KIB, f"peak {peak} KiB (before converting: {before} KiB)"
