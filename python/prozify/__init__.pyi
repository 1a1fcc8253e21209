"""Type stubs for prozify."""

import os
from typing import Protocol, SupportsIndex, Union

__version__: str
DEFAULT_WIDTH: int

class _ReadableBinary(Protocol):
    def read(self, size: int, /) -> bytes: ...

class _WritableBinary(Protocol):
    def write(self, data: bytes, /) -> object: ...

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def convert(
    source: Union[bytes, bytearray, memoryview, str], width: SupportsIndex = 78
) -> bytes:
    """Convert plain-TeX source to filled plain text and return it as bytes."""

def convert_file(
    src: Union[_Path, _ReadableBinary],
    dst: Union[_Path, _WritableBinary],
    width: SupportsIndex = 78,
) -> None:
    """Convert the plain-TeX source src into the text file dst, in blocks."""
