r"""prozify: plain-TeX source in, filled plain ASCII text out.

    >>> import prozify
    >>> prozify.convert(b"Hello {\\bf world}.\n")
    b'     Hello world.   \n'

convert() turns bytes or str into bytes; convert_file() streams between paths
or binary file objects in constant memory. Both release the GIL while they
convert, so threads convert in parallel.
"""

from ._prozify import DEFAULT_WIDTH, __version__, convert, convert_file

__all__ = ["DEFAULT_WIDTH", "convert", "convert_file"]
