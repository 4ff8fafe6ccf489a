"""What the library's 0 meant: the reasons behind a refused configuration or port.

The library answers only yes or no; these checks look at the file or the
device the way a person would, to say what is wrong and what to do.
"""

import errno
import os
import sys
from typing import Optional, Union

try:
    import fcntl
except ImportError:  # Windows
    fcntl = None

_SECTIONS = (b"[UART]", b"[CAN]", b"[FORWARD]")
# As the tools give it: one program holds a converter's port at a time.
_SHARE_ADVICE = ("; to share one converter among programs, run taverlin-server on its port and connect the others "
                 "to it (python-can: interface=\"socketcand\"; taverlin-dump and taverlin-send: --server HOST:PORT)")
_FIX_LINE_ENDS = "convert it with unix2dos or sed -i 's/$/\\r/' FILE, or pass its text: config=open(FILE).read()"


def config_problem(path: Union[str, os.PathLike]) -> str:
    """Why the library refuses the configuration file at `path`, with the fix."""
    name = os.fspath(path)
    try:
        with open(name, "rb") as file:
            data = file.read()
    except FileNotFoundError:
        return (f"configuration file {name!r} does not exist: give the path of the converter's INI file "
                "(or the INI text itself)")
    except OSError as error:
        return f"configuration file {name!r} cannot be read: {error.strerror}"
    if not data:
        return f"configuration file {name!r} is empty"
    if b"\n" in data and b"\r" not in data:
        return (f"configuration file {name!r} has LF line ends: the library splits lines at CR, so it reads "
                f"one line and no section; {_FIX_LINE_ENDS.replace('FILE', name)}")
    missing = [section.decode() for section in _SECTIONS if section not in data]
    if missing:
        return (f"configuration file {name!r} lacks the section{'s' if len(missing) > 1 else ''} "
                f"{', '.join(missing)} (section names are upper case)")
    return (f"configuration file {name!r} has a value that is not a decimal number; "
            f"taverlin-config {name} shows how the library reads every key")


def text_problem() -> str:
    """Why the library refuses configuration text."""
    return ("the configuration text lacks one of the sections [UART], [CAN], [FORWARD] (upper case), or a value "
            "there is not a decimal number")


def port_variable(index: int) -> str:
    return f"TAVERLIN_COM{index}"


def port_path(index: int) -> str:
    """The device the library opens for COM<index>."""
    if sys.platform == "win32":
        return f"\\\\.\\COM{index}"
    return os.environ.get(port_variable(index)) or f"/dev/ttyS{index}"


def _open_failure(path: str) -> Optional[str]:
    """The system's reason why `path` cannot be opened and locked; None when it can."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as error:
        reason = error.strerror
        if error.errno == errno.ENOENT:
            reason += " (no such device: is it plugged in, or the simulator running?)"
        elif error.errno == errno.EACCES:
            reason += " (add yourself to the device's group, usually dialout, and log in again)"
        elif error.errno == errno.EBUSY:
            reason += " (another program has it open)" + _SHARE_ADVICE
        return reason
    try:
        # The library sets the line up with termios, which only a terminal
        # device has.
        if not os.isatty(fd):
            return "it is not a serial port (not a terminal device)"
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return "in use: another program holds it" + _SHARE_ADVICE
    finally:
        os.close(fd)
    return None


def port_problem(index: int) -> str:
    """Why COM<index> cannot be opened: the device path, the system's reason, the variable."""
    path = port_path(index)
    if fcntl is None:
        return f"COM{index}: the port {path} cannot be opened: it is missing or in use{_SHARE_ADVICE}"
    variable = port_variable(index)
    source = f" (from {variable})" if os.environ.get(variable) else ""
    reason = _open_failure(path) or "the library refused it"
    return (f"COM{index}: the port cannot be opened: {path}{source}: {reason}; "
            f"on Linux {variable} names the device of COM{index}, e.g. the one taverlin-sim prints")

