"""The converter's end of a serial line, played on a pseudo-terminal.

The library opens the slave (named to it through TAVERLIN_COMn); the test
reads what the library wrote from the master and writes the converter's
bursts there.
"""

import fcntl
import os
import select
import struct
import termios
import time
import tty


class ConverterPeer:
    def __init__(self, port_index: int):
        self.port_index = port_index
        self.master, self._slave = os.openpty()
        # Raw until the library sets its own line settings, so nothing is
        # echoed back or rewritten in between.
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)
        self._saved = os.environ.get(self.variable)
        os.environ[self.variable] = self.path

    @property
    def variable(self) -> str:
        return f"TAVERLIN_COM{self.port_index}"

    def read_bytes(self, count: int, timeout: float = 5.0) -> bytes:
        """Exactly `count` bytes from the library, or fewer when `timeout` passes."""
        deadline = time.monotonic() + timeout
        data = b""
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            data += os.read(self.master, count - len(data))
        return data

    def write_burst(self, data: bytes) -> None:
        """One burst of converter bytes, read by the library as one chunk."""
        os.write(self.master, data)

    def wait_drained(self, timeout: float = 5.0) -> bool:
        """Waits until the library has read every byte written; False on timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            waiting = struct.unpack("i", fcntl.ioctl(self._slave, termios.FIONREAD, b"\0" * 4))[0]
            if waiting == 0:
                return True
            time.sleep(0.01)
        return False

    def hold_line(self, held: bool = True) -> None:
        """Stops (or restarts) the library's output, as a converter that
        holds its UART input: the library's writes wait, then time out."""
        termios.tcflow(self._slave, termios.TCOOFF if held else termios.TCOON)

    def hang_up(self) -> None:
        """The converter goes away: the library's reads and writes fail."""
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def close(self) -> None:
        self.hang_up()
        os.close(self._slave)
        if self._saved is None:
            os.environ.pop(self.variable, None)
        else:
            os.environ[self.variable] = self._saved

    def __enter__(self) -> "ConverterPeer":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()


def format_record(info: int, identifier: int, data: bytes = b"", fd: bool = False) -> bytes:
    """A FORWARD/mode 3 record: information byte, identifier big-endian, data zero-padded."""
    size = 64 if fd else 8
    return bytes([info]) + identifier.to_bytes(4, "big") + data.ljust(size, b"\0")


def ini_text(can_type: int = 0, mode: int = 3, newline: str = "\r\n") -> str:
    """A converter configuration; the library itself splits lines at carriage returns."""
    lines = ["[UART]", "baud=115200", "[CAN]", f"type={can_type}", "[FORWARD]", f"mode={mode}", "uart_frame_timeout=2"]
    return newline.join(lines) + newline
