#!/usr/bin/env python3
"""Random documents through a built program and through the reference model.

    differential_test.py [options] PROZIFY
    differential_test.py [options] ENGINE_FILTER ENGINE

The first form runs each document through `PROZIFY -w WIDTH`. The second runs
it through the test program engine_filter with one scanning engine, twice:
reading as much as the converter asks for, and in random short reads (1 to 5000
bytes) drawn from a seed; an engine that this CPU cannot run is skipped with
status 77.

There are two kinds of document. Small ones are strung together from fragments
chosen to meet each other in awkward ways: blank runs, paragraph ends, comments,
names and their terminators, kept lines, long words, and every class of byte.
Large ones (several hundred KiB to a few MB) span many input and output blocks:
long paragraphs, words and kept lines of up to 300 KB, runs of empty lines, CR
LF, long names, comments and blank runs, with a tricky fragment laid across
every multiple of 64 KiB so that whatever the block size, a control word, a
comment, a CR LF or a paragraph end straddles each block end. Widths range from
negative to wide. Any difference is printed (large inputs are saved to a file)
and fails the test.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

SKIPPED = 77

FRAGMENTS = [
    b'word', b'ab', b'x', b'a.', b'e.g.', b'Mr.~Smith', b'~', b' ', b'  ', b'    ',
    b'\t', b'\n', b'\n\n', b'\n\n\n', b'%c\n', b'%', b'%%', b'$', b'{', b'}', b'{}',
    b'.', b'. ', b'\\chap', b'\\chap ', b'\\chap\\chap', b'\\bf ', b'\\bigskip',
    b'\\bigskip ', b'\\centerline{', b'\\centerline ', b'\\centerline{T}\n',
    b'\\line ', b'\\linline ', b'\\lline', b'\\linline x \\bigskip y\n',
    b'\\noindent ', b'\\poetrysize ', b'\\poetrysize', b'\\input ', b'\\input',
    b'\\input\\bf x\n', b'\\dag', b'\\%', b'\\\\%', b'\\langle', b'\\rangle',
    b'\\\\', b'\\-', b'\\"', b'\\', b'\\raggedbottomx', b'\x00', b'\x01', b'\x08',
    b'\x0b', b'\x0c', b'\x0e', b'\x1f', b'\x7f', b'\x80', b'\xe9', b'\xff', b'\r',
    b'\r\n', b'|', b'y', b'#', b'&', b'longwordlongwordlongword', b'y' * 90,
    b'z ' * 40, b'a b c d e f g h i j k l m n o p q r s t u v w x y z ',
    b'\\centerli', b'\\noindents', b'\\narrowers', b'\\chap2', b'\\dag.', b'\\it',
    b'\\bf\t\n  ', b'\\' + b'q' * 31, b'\\' + b'q' * 32, b'\\' + b'q' * 33,
]
WIDTHS = [78, 78, 78, 50, 30, 20, 10, 5, 1, 0, -1, -5, 100, -32768, 32767]

# Large documents: what their paragraphs are made of, what lies across each
# multiple of 64 KiB, their sizes and widths.
WORDS = [
    b'the', b'of', b'and', b'a', b'prose', b'chapter', b'Mr.~Smith', b'e.g.', b'it.',
    b'end.', b'caf\xc3\xa9', b'na\xefve', b'x', b'{\\it grey}', b'$2$', b'$x^2$',
    b'{\\bf bold}', b'\\dag', b'\\%', b'\\langle{}a\\rangle', b'\\chap', b'\\-',
    b'\\sc{Title}', b'\\"o', b'{}', b'a{b}c', b'word\\bf', b'\\unknownword',
    b'tab\tbed', b'vt\vff\f', b'\x00nul', b'\\\\', b'100\\%',
]
SEAM_FRAGMENTS = [
    b'\\centerline{', b'\\chap ', b'\\chap\\chap', b'% a comment\n', b'%\n', b'\r\n',
    b'\n\n', b'\r\n\r\n', b'\n\n\n\n', b'\\bf ', b'\\input macros\n', b'\\\\%', b'\\%',
    b'a.  b', b'e.g.~x', b'\\raggedbottomx ', b'{}$$', b'\\linline x \\bigskip y\n',
    b'\\line kept\n', b'      ', b'\t\t', b'\\dag{}', b'\\langle\\rangle', b'\\\n',
    b'\\noindent\n', b'x\\-y', b'\\poetrysize ', b'\\"\\"',
]
LARGE_SIZES = [600_000, 1_000_000, 1_500_000, 3_000_000]
LARGE_WIDTHS = [78, 78, 78, 72, 40, 100, 20, 0, -3, 1000, 32767]
SEAM = 64 * 1024


def make_small_case(rng):
    source = b''.join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 120)))
    return source, rng.choice(WIDTHS)


def letters(rng, n):
    alphabet = b'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
    return bytes(rng.choice(alphabet) for _ in range(min(n, 256))) * (n // 256 + 1)


def paragraph(rng, words, newline):
    """`words` words in source lines of random length; one line when `newline`
    is empty."""
    out = bytearray()
    column = 0
    line_length = rng.choice([40, 70, 70, 200, 10_000])
    for _ in range(words):
        out += rng.choice(WORDS)
        r = rng.random()
        if r < 0.01:
            out += b' % a comment that runs to the end\n'
            column = 0
            continue
        if r < 0.05:
            out += b'.'
        column += 8
        if newline and column > line_length:
            out += newline
            column = 0
        else:
            out += b'  ' if r > 0.99 else b' '
    return bytes(out)


def segment(rng):
    kind = rng.choices(
        ['paragraph', 'crlf_paragraph', 'long_line_paragraph', 'long_word', 'kept',
         'empty_lines', 'long_name', 'long_comment', 'blank_run', 'markers',
         'fragments', 'layout'],
        weights=[30, 8, 4, 3, 4, 5, 2, 2, 2, 2, 12, 4])[0]
    if kind == 'paragraph':
        return paragraph(rng, rng.choice([20, 200, 2000, 20_000]), b'\n') + b'\n\n'
    if kind == 'crlf_paragraph':
        return paragraph(rng, rng.choice([20, 200, 2000]), b'\r\n') + b'\r\n\r\n'
    if kind == 'long_line_paragraph':
        return paragraph(rng, rng.choice([2000, 20_000]), b'') + b'\n\n'
    if kind == 'long_word':
        n = rng.choice([600, 70_000, 140_000, 300_000])
        return b' ' + letters(rng, n)[:n] + rng.choice([b' ', b'\n', b'.\n\n', b'\\bf '])
    if kind == 'kept':
        head = rng.choice([b'\\line ', b'\\centerline{', b'\\lline ', b'\\linline '])
        return head + paragraph(rng, rng.choice([5, 500, 20_000]), b'') + b'}\n'
    if kind == 'empty_lines':
        newline = rng.choice([b'\n', b'\n', b'\r\n'])
        return newline * rng.choice([2, 3, 4, 100, 70_000])
    if kind == 'long_name':
        n = rng.choice([20, 70_000, 200_000])
        return b'\\' + letters(rng, n)[:n] + rng.choice([b' ', b'{', b'\n', b'\\'])
    if kind == 'long_comment':
        n = rng.choice([100, 70_000, 200_000])
        return b'%' + letters(rng, n)[:n] + rng.choice([b'\n', b'\r\n'])
    if kind == 'blank_run':
        return rng.choice([b' ', b'\t', b' \t']) * rng.choice([100, 40_000, 100_000])
    if kind == 'markers':
        # A chain of words with nothing between them is checked for a due line
        # only once, at its end, so a long chain leaves a long paragraph that the
        # model would squeeze again for every line.
        return (rng.choice([b'\\chap ', b'x \\chap ']) * rng.choice([10, 5000]) +
                b'\\chap' * rng.choice([2, 200]))
    if kind == 'fragments':
        return b''.join(rng.choice(FRAGMENTS) for _ in range(rng.randint(50, 500)))
    return rng.choice([b'\\bigskip\n', b'\\noindent ', b'\\poetrysize{}\n',
                       b'\\input macros\n', b'\\linline \\linline a b \\bigskip c\n'])


def lay_seams(rng, body):
    """`body` with a fragment laid across every multiple of SEAM."""
    out = bytearray()
    at = 0
    while True:
        fragment = rng.choice(SEAM_FRAGMENTS)
        boundary = (len(out) // SEAM + 1) * SEAM
        start = boundary - rng.randint(1, max(1, len(fragment) - 1))
        take = start - len(out)
        if at + take >= len(body):
            out += body[at:]
            return bytes(out)
        out += body[at:at + take]
        at += take
        out += fragment


def make_large_case(rng, size):
    parts = []
    total = 0
    while total < size:
        part = segment(rng)
        parts.append(part)
        total += len(part)
    return lay_seams(rng, b''.join(parts)[:size]), rng.choice(LARGE_WIDTHS)


def model(case):
    source, width = case
    return reference.convert(source, width)


def shown(text):
    return repr(text) if len(text) <= 2000 else repr(text[:2000]) + '...'


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('program')
    parser.add_argument('engine', nargs='?')
    parser.add_argument('--cases', type=int, default=2000, help='small documents')
    parser.add_argument('--large', type=int, default=0, help='large documents')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--runner', default='',
                        help='command that runs the program, e.g. qemu-aarch64')
    parser.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1),
                        help='documents modelled and run at once')
    args = parser.parse_args()
    runner = args.runner.split()

    if args.engine:
        listed = subprocess.run(runner + [args.program, '--list'], capture_output=True,
                                check=True).stdout.split()
        if args.engine.encode() not in listed:
            print(f'[  SKIPPED ] this CPU cannot run the {args.engine} engine')
            return SKIPPED

    rng = random.Random(args.seed)
    cases = [make_small_case(rng) for _ in range(args.cases)]
    cases += [make_large_case(rng, LARGE_SIZES[k % len(LARGE_SIZES)])
              for k in range(args.large)]
    read_seeds = [rng.randrange(1 << 62) for _ in cases]
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        # The large ones first, so that they do not come last to one worker.
        order = sorted(range(len(cases)), key=lambda k: -len(cases[k][0]))
        wanted = dict(zip(order, pool.map(model, [cases[k] for k in order],
                                          chunksize=1)))

    def commands(k):
        width = str(cases[k][1])
        if not args.engine:
            return [('', runner + [args.program, '-w', width])]
        base = runner + [args.program, args.engine, '-w', width]
        return [('', base),
                (f' --short-reads {read_seeds[k]}',
                 base + ['--short-reads', str(read_seeds[k])])]

    def run(k):
        failures = []
        for reads, command in commands(k):
            got = subprocess.run(command, input=cases[k][0], capture_output=True,
                                 check=False)
            if got.returncode != 0 or got.stdout != wanted[k]:
                failures.append((k, reads, got))
        return failures

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        failures = [f for fs in pool.map(run, range(len(cases))) for f in fs]

    for k, reads, got in failures[:5]:
        source, width = cases[k]
        want = wanted[k]
        print(f'width {width}{reads}, status {got.returncode}'
              f'{", " + got.stderr.decode(errors="replace").strip() if got.stderr else ""}')
        if len(source) <= 20_000:
            print(f'  input    {shown(source)}\n  expected {shown(want)}\n'
                  f'  actual   {shown(got.stdout)}')
            continue
        path = os.path.join(tempfile.gettempdir(),
                            f'prozify-differential-seed{args.seed}-case{k}.tex')
        with open(path, 'wb') as f:
            f.write(source)
        at = first_difference(want, got.stdout)
        print(f'  input of {len(source)} bytes saved as {path}\n'
              f'  output differs from byte {at} on (expected {len(want)} bytes, '
              f'got {len(got.stdout)}):\n'
              f'  expected {shown(want[max(0, at - 200):at + 200])}\n'
              f'  actual   {shown(got.stdout[max(0, at - 200):at + 200])}')
    runs = sum(len(commands(k)) for k in range(len(cases)))
    what = f'the {args.engine} engine' if args.engine else args.program
    print(f'{what}: {len(cases)} documents '
          f'({sum(len(c[0]) for c in cases)} bytes), {runs} runs, '
          f'{runs - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
