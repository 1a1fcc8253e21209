"""A plain, slow model of prozify's rules, written for clarity alone.

It keeps the gathered text raw and squeezes it again before every write, as the
rules read, where the real converter keeps it squeezed as it arrives and works
on blocks. The differential test feeds both the same inputs.
"""

LOOP_BLANKS = b' \t\n\v\f\r'
SQUEEZE_BLANKS = b' \t\r\n'


def is_letter_or_digit(c):
    return 48 <= c <= 57 or 65 <= c <= 90 or 97 <= c <= 122


def squeeze(text):
    """The words single-spaced and followed by two spaces; one space if none."""
    # Only these four split words: VT and FF stay inside them.
    words = [w for w in bytes(b if b not in SQUEEZE_BLANKS else 32 for b in text).split(b' ')
             if w]
    return b' '.join(words) + b'  ' if words else b' '


class Writer:
    def __init__(self, wrap_limit):
        self.wrap_limit = wrap_limit
        self.indent_pending = 0
        self.out = bytearray()

    def put_filled_line(self, buf):
        text = squeeze(buf)
        if len(text) > self.wrap_limit:
            column = self.wrap_limit - 5 * self.indent_pending
            at = -1
            if column >= 0:
                at = text.rfind(b' ', 0, column + 1)
            if at < 0:
                # No space at or before the column: the word stands whole.
                at = text.index(b' ', max(column + 1, 0))
            line, rest = text[:at], text[at + 1:]
        else:
            line, rest = text, b''
        if self.indent_pending:
            self.out += b'     '
        for k, c in enumerate(line):
            if c == ord('~'):
                self.out.append(32)
            elif c == ord('.') and k + 1 < len(line) and line[k + 1] == 32:
                self.out += b'. '
            else:
                self.out.append(c)
        self.out += b'\n'
        self.indent_pending = 0
        return bytearray(rest)

    def flush_paragraph(self, buf):
        while buf:
            buf = self.put_filled_line(buf)
        return buf

    def put_kept_line(self, buf, centred):
        text = squeeze(buf)
        if centred and len(text) < self.wrap_limit:
            self.out += b' ' * ((self.wrap_limit - len(text)) // 2)
        self.out += text.replace(b'~', b' ') + b'\n'
        self.indent_pending = 0


def convert(source, wrap_limit=78):
    source = source.replace(b'\r', b'')
    w = Writer(wrap_limit)
    w.indent_pending = 1
    buf = bytearray()
    newline_run = 0
    marker_count = 1
    skip_blanks = False
    line_mode = center_mode = 0
    pos = 0

    def get():
        nonlocal pos
        if pos >= len(source):
            return None
        pos += 1
        return source[pos - 1]

    def skip_line():
        while True:
            c = get()
            if c is None or c == 10:
                return c

    while True:
        c = get()
        if c is None:
            break
        if c == ord('%'):
            c = skip_line()
            if c is None:
                break
        if newline_run and c == 10:
            if buf:
                buf = w.flush_paragraph(buf)
            buf = bytearray()
            w.indent_pending = 1
        if skip_blanks and c in LOOP_BLANKS:
            continue
        skip_blanks = False
        if c in b'${}\0':
            continue
        if c == 10:
            newline_run += 1
            if line_mode:
                newline_run = 0
                w.put_kept_line(buf, center_mode != 0)
                buf = bytearray()
                line_mode = center_mode = 0
                continue
            c = 32
        else:
            newline_run = 0
        if c != ord('\\'):
            buf.append(c)
        else:
            while True:
                skip_blanks = True
                name = bytearray()
                while True:
                    t = get()
                    if t is None or t in b'{}\\\0' or t in LOOP_BLANKS:
                        break
                    name.append(t)
                    if not is_letter_or_digit(t):
                        break
                name = bytes(name)
                if name in (b'%', b'dag'):
                    buf += b'%'
                elif name == b'bigskip':
                    buf = w.flush_paragraph(buf)
                    w.out += b'\n'
                    buf = bytearray()
                elif name == b'centerline':
                    center_mode += 1
                    line_mode += 1
                elif name == b'chap':
                    buf += b' [%d] ' % marker_count
                    marker_count += 1
                elif name == b'input':
                    skip_line()
                elif name == b'langle':
                    buf += b'<'
                elif name == b'rangle':
                    buf += b'>'
                elif name in (b'line', b'lline'):
                    line_mode += 1
                elif name == b'linline':
                    line_mode += 1
                    w.indent_pending += 1
                elif name == b'noindent':
                    w.indent_pending = 0
                elif name == b'poetrysize':
                    w.wrap_limit = 50
                if t != ord('\\'):
                    break
        if (line_mode == 0 and len(buf) >= 1 and len(buf) > w.wrap_limit + 20
                and buf[-1] in LOOP_BLANKS):
            buf = w.put_filled_line(buf)
    # Text still gathered at the end is written when it holds a word.
    if any(b not in SQUEEZE_BLANKS for b in buf):
        if line_mode:
            w.put_kept_line(buf, center_mode != 0)
        else:
            w.flush_paragraph(buf)
    return bytes(w.out)
