"""prozify.convert and prozify.convert_file: results, the width rule, and the
errors a caller sees."""

import ast
import errno
import io
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import prozify
from support import SOURCE_DIR, document, run_cli, sample, sample_expected


# ------------------------------------------------------------ results

def test_sample_document_gives_expected_text_through_every_entry(tmp_path):
    source, expected = sample(), sample_expected()
    assert prozify.convert(source) == expected
    assert prozify.convert(source.decode("ascii")) == expected
    assert prozify.convert(bytearray(source)) == expected
    assert prozify.convert(memoryview(source)) == expected

    text = io.BytesIO()
    prozify.convert_file(io.BytesIO(source), text)
    assert text.getvalue() == expected

    target = tmp_path / "sample.txt"
    prozify.convert_file(os.path.join(SOURCE_DIR, "examples", "sample.tex"), str(target))
    assert target.read_bytes() == expected
    with open(os.path.join(SOURCE_DIR, "examples", "sample.tex"), "rb") as src, \
            open(target, "wb") as dst:
        prozify.convert_file(src, dst)
    assert target.read_bytes() == expected


BYTE_CASES = [
    ("every_byte_value", bytes(range(256)) * 3),
    ("nul_in_the_middle_does_not_end_the_input", b"one\x00two three.\n\nfour"),
    ("cr_lf_lines", b"a line\r\nand more.\r\n\r\nnext\r\n"),
    ("empty_input", b""),
    ("no_final_newline", b"last words"),
    ("word_longer_than_a_block", b"x" * 200_000 + b" tail\n"),
    ("kept_line_longer_than_a_block", b"\\line " + b"y " * 100_000 + b"\n"),
    # Centred lines and chapter markers make text several times longer than
    # its source: past any room set aside for the result.
    ("text_longer_than_the_source_small", b"\\centerline{x}\n" * 200),
    ("text_longer_than_the_source_large", b"\\centerline{x}\n\\chap\\chap\n" * 50_000),
]


@pytest.mark.parametrize("name,source", BYTE_CASES, ids=[c[0] for c in BYTE_CASES])
def test_bytes_come_out_as_from_the_command_line(name, source):
    expected = run_cli(source)
    assert prozify.convert(source) == expected
    text = io.BytesIO()
    prozify.convert_file(io.BytesIO(source), text)
    assert text.getvalue() == expected


def test_str_is_converted_as_its_utf8_bytes():
    source = "Na\u00efve caf\u00e9 \u2014 \u00fcber {\\it alles}.\n\n\U0001f600 done"
    assert prozify.convert(source) == run_cli(source.encode("utf-8"))


def test_str_that_utf8_cannot_encode_raises_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        prozify.convert("lone surrogate \udc80")


class Index:
    """An integer-like object, as numpy's integers are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# (width given, width the converter uses): the low 16 bits, signed.
WIDTH_CASES = [
    (70000, 4464),
    (-5, -5),
    (0, 0),
    (65535, -1),
    (32768, -32768),
    (-32769, 32767),
    (10**20 + 40, 40),
    (-(10**20) + 40, 40),
    (2**64 + 30, 30),
    (-(2**80) - 2, -2),
]


@pytest.mark.parametrize("given,used", WIDTH_CASES, ids=[str(c[0]) for c in WIDTH_CASES])
def test_width_keeps_its_low_16_bits_as_the_command_line_does(given, used):
    source = sample()
    expected = prozify.convert(source, used)
    assert prozify.convert(source, given) == expected
    assert run_cli(source, given) == expected
    text = io.BytesIO()
    prozify.convert_file(io.BytesIO(source), text, given)
    assert text.getvalue() == expected


def test_width_takes_integer_like_objects_and_keywords():
    source = document(5000)
    assert prozify.convert(source, Index(70000)) == prozify.convert(source, 4464)
    assert prozify.convert(source=source, width=40) == run_cli(source, 40)
    assert prozify.convert(source) == prozify.convert(source, prozify.DEFAULT_WIDTH)
    text = io.BytesIO()
    prozify.convert_file(src=io.BytesIO(source), dst=text, width=40)
    assert text.getvalue() == run_cli(source, 40)


# ------------------------------------------------------------ streaming

class TrickleReader:
    """A reader without readinto whose read() returns a few bytes at a time."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.calls = 0

    def read(self, size):
        self.calls += 1
        step = min(size, 1 + self.calls % 7)
        chunk = self.data[self.pos:self.pos + step]
        self.pos += len(chunk)
        return chunk


class ShortWriter:
    """A raw-file-like writer that takes at most 1000 bytes a call and keeps
    every object it is given."""

    def __init__(self):
        self.kept = []

    def write(self, data):
        self.kept.append(data[:1000])
        return len(self.kept[-1])


class NoneWriter:
    """A writer whose write() returns None, as many file-like objects do."""

    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(data)


def test_block_sizes_of_readers_and_writers_never_change_the_text():
    source = document(300_000)
    expected = prozify.convert(source)
    short = ShortWriter()
    prozify.convert_file(TrickleReader(source), short)
    assert b"".join(short.kept) == expected
    collected = NoneWriter()
    prozify.convert_file(io.BytesIO(source), collected)
    assert b"".join(collected.parts) == expected


def test_buffer_lent_to_readinto_cannot_be_used_after_the_call():
    kept = []

    class KeepingReader(io.RawIOBase):
        def __init__(self):
            self.left = b"some text\n"

        def readable(self):
            return True

        def readinto(self, buffer):
            kept.append(buffer)
            count = len(self.left)
            buffer[:count] = self.left
            self.left = b""
            return count

    text = io.BytesIO()
    prozify.convert_file(KeepingReader(), text)
    assert text.getvalue() == run_cli(b"some text\n")
    with pytest.raises(ValueError):
        kept[0][0] = 1


def test_paths_may_be_str_bytes_or_pathlike(tmp_path):
    source = tmp_path / "in put.tex"
    source.write_bytes(sample())
    for target in (tmp_path / "a.txt", str(tmp_path / "b.txt"), os.fsencode(tmp_path / "c.txt")):
        prozify.convert_file(source, target)
        assert pathlib.Path(os.fsdecode(target)).read_bytes() == sample_expected()
    prozify.convert_file(os.fsencode(source), tmp_path / "d.txt")
    assert (tmp_path / "d.txt").read_bytes() == sample_expected()


def test_longer_existing_target_is_replaced_whole(tmp_path):
    target = tmp_path / "old.txt"
    target.write_bytes(b"x" * 1_000_000)
    prozify.convert_file(os.path.join(SOURCE_DIR, "examples", "sample.tex"), target)
    assert target.read_bytes() == sample_expected()


def test_converting_a_file_onto_itself_is_refused_and_leaves_it_alone(tmp_path):
    path = tmp_path / "same.tex"
    path.write_bytes(sample())
    with pytest.raises(ValueError, match="same file"):
        prozify.convert_file(path, str(path))
    assert path.read_bytes() == sample()


# ------------------------------------------------------------ errors

class Anything:
    pass


TYPE_ERROR_CASES = [
    ("convert_none", lambda: prozify.convert(None)),
    ("convert_int", lambda: prozify.convert(12)),
    ("convert_list", lambda: prozify.convert([b"a"])),
    ("width_str", lambda: prozify.convert(b"x", "78")),
    ("width_float", lambda: prozify.convert(b"x", 7.0)),
    ("width_none", lambda: prozify.convert(b"x", None)),
    ("file_width_str", lambda: prozify.convert_file(io.BytesIO(b"x"), io.BytesIO(), "9")),
    ("src_int", lambda: prozify.convert_file(12, io.BytesIO())),
    ("src_object", lambda: prozify.convert_file(Anything(), io.BytesIO())),
    ("src_text_file", lambda: prozify.convert_file(io.StringIO("x"), io.BytesIO())),
    ("dst_object", lambda: prozify.convert_file(io.BytesIO(b"x"), Anything())),
    ("dst_text_file", lambda: prozify.convert_file(io.BytesIO(b"x"), io.StringIO())),
    ("read_returns_str", lambda: prozify.convert_file(TextReader(), io.BytesIO())),
    ("write_returns_str", lambda: prozify.convert_file(io.BytesIO(b"x\n"), StrCountWriter())),
    ("missing_argument", lambda: prozify.convert_file(io.BytesIO(b"x"))),
]


class TextReader:
    def read(self, size):
        return "text"


class StrCountWriter:
    def write(self, data):
        return "all"


@pytest.mark.parametrize("name,call", TYPE_ERROR_CASES, ids=[c[0] for c in TYPE_ERROR_CASES])
def test_wrong_argument_types_raise_type_error(name, call):
    with pytest.raises(TypeError):
        call()


def test_failed_open_read_or_write_of_a_path_raises_os_error(tmp_path):
    sample_path = os.path.join(SOURCE_DIR, "examples", "sample.tex")
    missing = str(tmp_path / "missing.tex")
    # (src, dst, errno, filename, words in the message)
    cases = [
        (missing, str(tmp_path / "out.txt"), errno.ENOENT, missing, ""),
        (str(tmp_path), io.BytesIO(), errno.EISDIR, str(tmp_path), "read error"),
        (sample_path, "/dev/full", errno.ENOSPC, "/dev/full", "write error"),
        (sample_path, str(tmp_path / "no" / "out.txt"), errno.ENOENT,
         str(tmp_path / "no" / "out.txt"), ""),
        (sample_path, str(tmp_path), errno.EISDIR, str(tmp_path), ""),
    ]
    for src, dst, number, filename, words in cases:
        with pytest.raises(OSError) as caught:
            prozify.convert_file(src, dst)
        assert caught.value.errno == number, (src, dst)
        assert caught.value.filename == filename, (src, dst)
        assert words in str(caught.value)
    assert not (tmp_path / "out.txt").exists()


def test_missing_source_leaves_an_existing_target_untouched(tmp_path):
    target = tmp_path / "keep.txt"
    target.write_bytes(b"precious")
    with pytest.raises(FileNotFoundError):
        prozify.convert_file(tmp_path / "missing.tex", target)
    assert target.read_bytes() == b"precious"


def test_closed_pipe_raises_broken_pipe_for_a_path_and_for_a_file_object():
    source = document(1_000_000)
    for as_path in (True, False):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            if as_path:
                with pytest.raises(BrokenPipeError) as caught:
                    prozify.convert_file(io.BytesIO(source), f"/dev/fd/{write_end}")
                assert "write error" in str(caught.value)
            else:
                with open(write_end, "wb", buffering=0, closefd=False) as dst:
                    with pytest.raises(BrokenPipeError):
                        prozify.convert_file(io.BytesIO(source), dst)
        finally:
            os.close(write_end)


def test_ctrl_c_stops_an_endless_file_conversion_in_the_main_thread():
    # /dev/zero never ends and its NUL bytes are dropped: only the pending
    # signal can end this conversion.
    child = subprocess.Popen(
        [sys.executable, "-c",
         "import prozify, sys\n"
         "print('converting', flush=True)\n"
         "prozify.convert_file('/dev/zero', '/dev/null')\n"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert child.stdout.readline() == b"converting\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        _, stderr = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode != 0
    assert b"KeyboardInterrupt" in stderr


class FailingReader:
    """Gives one block of text, then fails as a broken disk would."""

    def __init__(self, error):
        self.error = error
        self.calls = 0

    def read(self, size):
        self.calls += 1
        if self.calls == 1:
            return b"first block of text\n" * (size // 20)
        raise self.error


class FailingWriter:
    def __init__(self, error):
        self.error = error

    def write(self, data):
        raise self.error


def test_exception_from_a_file_object_propagates_unchanged():
    source = document(200_000)
    for error in (OSError(errno.EIO, "Input/output error"), ValueError("closed"),
                  KeyboardInterrupt()):
        with pytest.raises(type(error)) as caught:
            prozify.convert_file(FailingReader(error), io.BytesIO())
        assert caught.value is error
        with pytest.raises(type(error)) as caught:
            prozify.convert_file(io.BytesIO(source), FailingWriter(error))
        assert caught.value is error

    closed = io.BytesIO(source)
    closed.close()
    with pytest.raises(ValueError):
        prozify.convert_file(closed, io.BytesIO())


def test_file_object_that_misreports_its_count_raises_value_error():
    class OverReader(io.RawIOBase):
        def readinto(self, buffer):
            return len(buffer) + 1

    class NonBlockingReader(io.RawIOBase):
        def readinto(self, buffer):
            return None  # what a non-blocking raw file says when it has nothing yet

    class ZeroWriter:
        def write(self, data):
            return 0  # taking nothing must not loop for ever

    with pytest.raises(ValueError, match="readinto"):
        prozify.convert_file(OverReader(), io.BytesIO())
    with pytest.raises(ValueError, match="non-blocking"):
        prozify.convert_file(NonBlockingReader(), io.BytesIO())
    with pytest.raises(ValueError, match="write"):
        prozify.convert_file(io.BytesIO(b"some text\n"), ZeroWriter())


# ------------------------------------------------------------ the package

def test_type_stubs_name_what_the_module_exports():
    package = os.path.dirname(prozify.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    with open(os.path.join(package, "__init__.pyi"), encoding="utf-8") as f:
        stub = ast.parse(f.read())
    functions = {node.name: [a.arg for a in node.args.args]
                 for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert functions == {"convert": ["source", "width"],
                         "convert_file": ["src", "dst", "width"]}
    for name, parameters in functions.items():
        signature = getattr(prozify, name).__doc__.splitlines()[0]
        assert signature.startswith(f"{name}({', '.join(parameters[:-1])}, width=78)")
