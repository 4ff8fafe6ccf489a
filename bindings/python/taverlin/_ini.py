"""The configuration's CAN/type as the library reads it.

The library says only yes or no to a configuration; the binding needs one of
its values before a frame is sent (a CAN FD frame on a classic bus is
refused), so it reads that value by the library's own rules: lines cut at CR
(LF-only text is one line), a header is a space-trimmed line in brackets,
inside a section only a header without surrounding spaces ends it, a key is
space-trimmed and its value kept up to a second '=', a repeated key keeps the
later value, and a value is read as wcstoul reads a decimal number.
"""

import os
import re
from typing import Dict, Optional, Union

_DECIMAL = re.compile(r"\s*([+-]?)(\d+)")


def _sections(text: str) -> Dict[str, Dict[str, str]]:
    text = text.split("\0", 1)[0]
    sections: Dict[str, Dict[str, str]] = {}
    name: Optional[str] = None
    entries: Dict[str, str] = {}
    for piece in text.split("\r"):
        line = piece.lstrip("\n")
        if name is not None:
            if line.startswith("[") and line.endswith("]"):
                sections[name] = entries
                name = None
            elif line:
                parts = line.split("=")
                entries[parts[0].strip(" ")] = parts[1] if len(parts) > 1 else ""
        if name is None:
            header = line.strip(" ")
            if header.startswith("[") and header.endswith("]") and len(header) >= 2:
                name, entries = header[1:-1], {}
    if name is not None:
        sections[name] = entries
    return sections


def _decimal(value: str) -> Optional[int]:
    match = _DECIMAL.match(value)
    if match is None or int(match.group(2)) > 0xFFFFFFFF:
        return None
    number = int(match.group(2))
    return (-number) % (1 << 32) if match.group(1) == "-" else number


def can_type_of_text(text: str) -> int:
    """CAN/type of INI text the library accepted: 0 classic CAN, else CAN FD."""
    value = _sections(text).get("CAN", {}).get("type")
    number = 0 if value is None else _decimal(value)
    # The library keeps the low 16 bits; a value it could not read would
    # have made it refuse the whole text.
    return (number or 0) & 0xFFFF


def can_type_of_file(path: Union[str, os.PathLike]) -> int:
    """CAN/type of the INI file at `path`, read as the library read it."""
    with open(path, "rb") as file:
        return can_type_of_text(file.read().decode("utf-8", errors="replace"))
