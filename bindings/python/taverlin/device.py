"""A Pythonic layer over the exports: frames as values, a device as a context manager."""

import ctypes
import dataclasses
import math
import os
import sys
import threading
import time
from typing import List, Optional, Union

from . import _diagnose, _ini, _native

# Waiting is done on one receive queue at a time; the other one is looked at
# between slices of this length, so a frame there waits at most this long.
_SLICE_MS = 50


class TaverlinError(OSError):
    """A library call reported failure (its result was 0)."""


class LineLostError(TaverlinError):
    """The serial line of a started device failed (hang-up, device gone): nothing more will arrive."""


# The device indices open in this process: the library keeps one channel,
# with one pair of receive queues, per index, so a second opener would
# silently share (and close) the first one's.
_open_indices = set()
_open_lock = threading.Lock()


def available_ports() -> List[int]:
    """The device indices whose ports the library can open now (the ones this process has open aside)."""
    lib = _native.library()
    found = []
    for index in range(32):
        with _open_lock:
            if index in _open_indices:
                continue
            device = lib.VELA_OpenDevice(_native.DEVICE_TYPE, index, 0)
            if device:
                lib.VELA_CloseDevice(device)
                found.append(index)
    return found


@dataclasses.dataclass
class Frame:
    """One CAN or CAN FD frame.

    `dlc` is the length asked for by a remote frame; a data frame's length is
    that of `data`. `timestamp` (seconds since the epoch) is set on received
    frames only.
    """

    id: int
    data: bytes = b""
    extended: bool = False
    remote: bool = False
    fd: bool = False
    brs: bool = False
    dlc: Optional[int] = None
    timestamp: Optional[float] = None


def _identifier_word(frame: Frame) -> int:
    limit = _native.ID_MASK if frame.extended else 0x7FF
    if not 0 <= frame.id <= limit:
        raise ValueError(f"identifier {frame.id:#x} out of range")
    word = frame.id
    if frame.extended:
        word |= _native.ID_EXTENDED
    if frame.remote:
        word |= _native.ID_REMOTE
    return word


# The CAN FD data lengths; a frame of another length is padded with zero
# bytes up to the next one, as CAN FD controllers do.
FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)


def to_record(frame: Frame):
    """The TransmitRecord (classic) or FdTransmitRecord (CAN FD) of a frame."""
    data = bytes(frame.data)
    if frame.fd:
        if frame.remote:
            raise ValueError("CAN FD frames have no remote form")
        if len(data) > 64:
            raise ValueError(f"{len(data)} data bytes do not fit a CAN FD frame")
        record = _native.FdTransmitRecord()
        record.frame.len = next(length for length in FD_LENGTHS if length >= len(data))
        record.frame.flags = _native.FD_BRS if frame.brs else 0
    else:
        length = frame.dlc if frame.remote and frame.dlc is not None else len(data)
        if len(data) > 8 or not 0 <= length <= 8:
            raise ValueError(f"{max(length, len(data))} data bytes do not fit a CAN frame")
        record = _native.TransmitRecord()
        record.frame.dlc = length
    record.frame.id = _identifier_word(frame)
    record.frame.data[: len(data)] = data
    return record


def from_record(record, wall_at_base: float) -> Frame:
    """The Frame of a ReceiveRecord or FdReceiveRecord, with absolute time."""
    fd = isinstance(record, _native.FdReceiveRecord)
    length = min(record.frame.len, 64) if fd else min(record.frame.dlc, 8)
    word = record.frame.id
    # CAN FD has no remote frames; bit 30 of a received CAN FD identifier is
    # whatever the identifier bytes on the line held, so it is dropped.
    remote = not fd and bool(word & _native.ID_REMOTE)
    return Frame(
        id=word & _native.ID_MASK,
        data=b"" if remote else bytes(record.frame.data[:length]),
        extended=bool(word & _native.ID_EXTENDED),
        remote=remote,
        fd=fd,
        brs=fd and bool(record.frame.flags & _native.FD_BRS),
        dlc=length,
        timestamp=wall_at_base + record.timestamp / 1e6,
    )


def _narrow(text: str) -> bytes:
    # The library reads narrow text in the process's code page: UTF-8 on
    # Linux, the ANSI code page on Windows.
    return text.encode("mbcs" if sys.platform == "win32" else "utf-8")


def _narrow_path(path: Union[str, os.PathLike]) -> bytes:
    # On POSIX a path is bytes already (os.fsencode keeps undecodable names);
    # on Windows the library reads it in the ANSI code page.
    return _narrow(os.fspath(path)) if sys.platform == "win32" else os.fsencode(path)


class Device:
    """COM port `index` driven as a CAN channel, started on construction.

    `config` is the INI configuration: a path (str without line breaks, or
    os.PathLike) or the INI text itself (see `configure`). `fd` names the queue that is waited
    on first: CAN FD frames arrive when the configuration's CAN/type is not 0.
    Without `config` the device keeps what was last loaded for this index in
    this process; the library's own defaults convert nothing. One Device per
    index may be open in a process at a time.
    """

    def __init__(self, index: int, config: Union[str, os.PathLike, None] = None, fd: bool = False):
        if isinstance(index, bool) or not isinstance(index, int):
            raise TypeError(f"device index must be an int 0..31 (the COM port number), not {index!r}")
        if not 0 <= index < 32:
            raise ValueError(f"device index {index} out of range 0..31 (the COM port number)")
        self.index = index
        self._device = 0
        self._holds_index = False
        self._lib = _native.library()
        with _open_lock:
            if index in _open_indices:
                raise TaverlinError(f"COM{index} is open already in this process: use that Device or bus, "
                                    "or close it first")
            _open_indices.add(index)
            self._holds_index = True
        self._wall_at_base = _native.mark_timestamp_base()
        self._fd_first = fd
        self._can_type: Optional[int] = None
        try:
            self._device = self._lib.VELA_OpenDevice(_native.DEVICE_TYPE, index, 0)
            if not self._device:
                raise TaverlinError(_diagnose.port_problem(index))
            if config is not None:
                self.configure(config)
            self._channel = self._lib.VELA_InitCAN(self._device, 0, None)
            if not self._lib.VELA_StartCAN(self._channel):
                raise TaverlinError(f"COM{index}: the port {_diagnose.port_path(index)} cannot be started with the "
                                    "configured line settings (UART/baud, databit, stopbit, parity)")
        except BaseException:
            self.close()
            raise

    def configure(self, config: Union[str, os.PathLike]) -> None:
        """Loads an INI file or INI text; line settings apply at the next start.

        The library splits INI lines at carriage returns, as in files written
        on Windows; text given here may end its lines in "\\n" alone.
        """
        is_file = isinstance(config, os.PathLike) or not any(mark in config for mark in "\r\n")
        if is_file:
            kind, raw = _native.REFERENCE_FILE, _narrow_path(config)
        else:
            text = config.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")
            kind, raw = _native.REFERENCE_TEXT, _narrow(text)
        reference = _native.ReferenceData(len(raw), raw)
        if not self._lib.VELA_SetReference(_native.DEVICE_TYPE, self.index, 0, kind, reference):
            raise TaverlinError(_diagnose.config_problem(config) if is_file else _diagnose.text_problem())
        self._can_type = _ini.can_type_of_file(config) if is_file else _ini.can_type_of_text(text)

    @property
    def can_type(self) -> Optional[int]:
        """CAN/type of the configuration this Device loaded (0 classic CAN, else CAN FD); None before one."""
        return self._can_type

    def send(self, frame: Frame) -> None:
        """Sends one frame; raises TaverlinError when it was not sent, LineLostError once the line is lost."""
        self._require_open()
        self._require_line()
        record = to_record(frame)
        transmit = self._lib.VELA_TransmitFD if frame.fd else self._lib.VELA_Transmit
        if transmit(self._channel, record, 1) != 1:
            self._require_line()
            raise TaverlinError(f"COM{self.index}: frame not sent (the conversion mode cannot carry it, or the write failed)")

    def recv(self, timeout: Optional[float] = None) -> Optional[Frame]:
        """The oldest received frame, waiting up to `timeout` seconds (None or infinity: without limit).

        Frames received before the line was lost are returned first; then
        LineLostError is raised, within one wait slice of the loss. A
        negative or NaN timeout raises ValueError.
        """
        self._require_open()
        if timeout is not None and (math.isnan(timeout) or timeout < 0):
            raise ValueError(f"timeout {timeout!r} is neither a number of seconds from 0 nor None (no limit)")
        deadline = None if timeout is None or math.isinf(timeout) else time.monotonic() + timeout
        while True:
            for fd, wait_ms in ((self._fd_first, self._slice(deadline)), (not self._fd_first, 0)):
                frame = self._take(fd, wait_ms)
                if frame is not None:
                    self._fd_first = fd
                    return frame
            # Nothing is queued: a lost line ends the wait, as no frame can come.
            self._require_line()
            if deadline is not None and time.monotonic() >= deadline:
                return None

    def pending(self) -> int:
        """Frames waiting in both receive queues."""
        self._require_open()
        return self._lib.VELA_GetReceiveNum(self._channel, 0) + self._lib.VELA_GetReceiveNum(self._channel, 1)

    def counters(self) -> _native.ChannelCountersEx:
        """The channel's counters since the last start (the library's ChannelCountersEx record).

        `wrong_record_size` is 1 while the converter's FormatConversion records
        keep failing at the size CAN/type gives them and records of the other
        size would fit: CAN/type then likely names the wrong kind of bus.
        """
        self._require_open()
        counters = _native.ChannelCountersEx()
        counters.size = ctypes.sizeof(counters)
        if not self._lib.VELA_ReadChannelCountersEx(self._channel, counters):
            raise TaverlinError(f"COM{self.index}: the channel counters cannot be read")
        return counters

    @property
    def line_lost(self) -> bool:
        """True once a read on the started port failed (hang-up, device gone)."""
        return bool(self.counters().line_lost)

    def close(self) -> None:
        """Stops reception and closes the port; closing twice is harmless."""
        with _open_lock:
            if self._device:
                self._lib.VELA_CloseDevice(self._device)
                self._device = 0
            if self._holds_index:
                _open_indices.discard(self.index)
                self._holds_index = False

    @property
    def closed(self) -> bool:
        return not self._holds_index

    def _require_open(self) -> None:
        if not self._holds_index:
            raise TaverlinError(f"COM{self.index}: the device is closed")

    def _require_line(self) -> None:
        if self.line_lost:
            raise LineLostError(f"COM{self.index}: the serial line {_diagnose.port_path(self.index)} was lost "
                                "(hang-up, device gone); close the device and open it again once the port is back")

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    @staticmethod
    def _slice(deadline: Optional[float]) -> int:
        if deadline is None:
            return _SLICE_MS
        # Bounded before the conversion: a far deadline is no integer overflow.
        return int(max(0.0, min(_SLICE_MS, (deadline - time.monotonic()) * 1000)))

    def _take(self, fd: bool, wait_ms: int) -> Optional[Frame]:
        record = _native.FdReceiveRecord() if fd else _native.ReceiveRecord()
        receive = self._lib.VELA_ReceiveFD if fd else self._lib.VELA_Receive
        if receive(self._channel, record, 1, wait_ms) != 1:
            return None
        return from_record(record, self._wall_at_base)
