#!/usr/bin/env python3
"""Random documents through the built binary and through the reference model.

    differential_test.py PROZIFY_BINARY [CASES] [SEED]

The documents are strung together from fragments chosen to meet each other in
awkward ways: blank runs, paragraph ends, comments, names and their
terminators, kept lines, long words, and every class of byte. Widths range from
negative to wide. Any difference is printed with its input and fails the test.
"""
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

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
]
WIDTHS = [78, 78, 78, 50, 30, 20, 10, 5, 1, 0, -1, -5, 100, -32768, 32767]


def make_case(rng):
    source = b''.join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 120)))
    return source, rng.choice(WIDTHS)


def run_case(binary, case):
    source, width = case
    got = subprocess.run([binary, '-w', str(width)], input=source,
                         capture_output=True, check=False)
    want = reference.convert(source, width)
    if got.returncode != 0 or got.stdout != want:
        return (source, width, want, got.stdout, got.returncode)
    return None


def main():
    binary = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = random.Random(seed)
    work = [make_case(rng) for _ in range(cases)]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        failures = [f for f in pool.map(lambda c: run_case(binary, c), work) if f]
    def shown(text):
        return repr(text) if len(text) <= 2000 else repr(text[:2000]) + '...'

    for source, width, want, got, status in failures[:5]:
        print(f'width {width}, status {status}\n  input    {shown(source)}\n'
              f'  expected {shown(want)}\n  actual   {shown(got)}')
    print(f'{cases - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
