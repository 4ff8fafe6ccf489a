"""python-can interface "taverlin": a converter on a COM port as a can.Bus.

    can.Bus(interface="taverlin", channel=3, config="conv.ini")
    python3 -m can.logger -i taverlin -c COM3 --config=conv.ini

Received messages name their channel "COM3", as the converter's port.
Once the converter's line is lost (unplugged, its program ended), `recv`
and `send` raise can.CanOperationError instead of waiting in vain. A CAN FD
message on a classic configuration (CAN/type 0) is refused, and a converter
whose records seem to be of the other kind of bus than CAN/type says is
logged once as a warning, as are messages (can.player's) that go out slower
than their timestamps ask.
"""

import logging
import re
import time
from typing import Any, List, Optional, Tuple

import can

from .device import Device, Frame, TaverlinError, available_ports

log = logging.getLogger("can.taverlin")

# Settings of the converter itself, which the library cannot change.
_CONVERTER_SETTINGS = {
    "bitrate": "the converter's CAN bit rate is its own setting (set it with the converter's configuration tool)",
    "data_bitrate": "the converter's CAN FD data bit rate is its own setting (set it with the converter's "
                    "configuration tool)",
}
_logged_ignored = set()

# How often a waiting recv looks at the counters for records of the wrong
# size: python-can calls _recv_internal again for the rest of its timeout.
_LOOK_EVERY_S = 1.0


class SendPace:
    """Whether messages go out slower than their timestamps ask, said once.

    can.player sends a log's messages with their logged timestamps, as they
    fall due; a line that carries fewer than the log asks makes every send
    wait, and the log plays slower than it was logged. Checked from the
    20th message on, with a tenth of slack for the host's own delays.
    """

    MESSAGES_TO_JUDGE = 20
    SLOWER_TO_SAY = 1.1

    def __init__(self) -> None:
        self._count = 0
        self._first_stamp = 0.0
        self._first_now = 0.0
        self._said = False

    def check(self, stamp: float, now: float) -> Optional[str]:
        """The warning for a message stamped `stamp` going out at `now` (seconds), or None."""
        self._count += 1
        if self._count == 1:
            self._first_stamp, self._first_now = stamp, now
            return None
        logged, taken = stamp - self._first_stamp, now - self._first_now
        if self._said or self._count < self.MESSAGES_TO_JUDGE or logged <= 0 or taken < self.SLOWER_TO_SAY * logged:
            return None
        self._said = True
        gaps = self._count - 1
        return (f"the messages' timestamps ask for {gaps / logged:.0f} frames/s, the line carries about "
                f"{gaps / taken:.0f}: they go out about {taken / logged:.1f} times slower than stamped")


def port_index(channel: Any) -> int:
    """The device index of a channel given as 3, "3" or "COM3"."""
    if channel is None:
        raise ValueError("no channel: give the converter's COM port, e.g. channel=3 or channel=\"COM3\"")
    match = re.fullmatch(r"(?:COM)?(\d{1,2})", str(channel).strip(), re.IGNORECASE)
    if match is None or int(match.group(1)) >= 32:
        raise ValueError(f"channel {channel!r} is not a COM port 0..31 (3 or COM3)")
    return int(match.group(1))


def _log_ignored(kwargs: dict) -> None:
    for name, reason in _CONVERTER_SETTINGS.items():
        if kwargs.get(name) is not None and name not in _logged_ignored:
            _logged_ignored.add(name)
            log.warning("%s=%s is ignored: %s", name, kwargs[name], reason)


def message_to_frame(msg: can.Message) -> Frame:
    if msg.is_error_frame:
        raise can.CanOperationError("error frames cannot be sent")
    return Frame(
        id=msg.arbitration_id,
        data=b"" if msg.is_remote_frame else bytes(msg.data),
        extended=msg.is_extended_id,
        remote=msg.is_remote_frame,
        fd=msg.is_fd,
        brs=msg.bitrate_switch,
        dlc=msg.dlc,
    )


def frame_to_message(frame: Frame, channel: Any) -> can.Message:
    return can.Message(
        timestamp=frame.timestamp or 0.0,
        arbitration_id=frame.id,
        is_extended_id=frame.extended,
        is_remote_frame=frame.remote,
        is_fd=frame.fd,
        bitrate_switch=frame.brs,
        dlc=frame.dlc,
        data=None if frame.remote else frame.data,
        channel=channel,
        is_rx=True,
    )


class TaverlinBus(can.BusABC):
    """The converter behind COM port `channel`, configured from `config`.

    `config` is the path of the converter's INI file or the INI text; it is
    required. The bit rates are the converter's own settings, so `bitrate`
    and `data_bitrate` are accepted, logged once as ignored, and not used;
    `fd` only says which receive queue is waited on first. One bus per
    channel may be open in a process at a time.
    """

    def __init__(self, channel: Any = None, config: Optional[str] = None, fd: bool = False,
                 can_filters: Optional[can.typechecking.CanFilters] = None, **kwargs: Any):
        try:
            index = port_index(channel)
            if config is None:
                raise ValueError(
                    "no configuration: the library converts nothing without one; give the converter's INI file "
                    "or its text, e.g. can.Bus(interface=\"taverlin\", channel=3, config=\"conv.ini\"), or "
                    "--config=conv.ini to python-can's tools")
            self._device = Device(index, config=config, fd=fd)
        except (ValueError, OSError) as error:
            raise can.CanInitializationError(str(error)) from error
        _log_ignored(kwargs)
        self._record_size_told = False
        self._pace = SendPace()
        self._next_look = 0.0
        self.channel = f"COM{index}"
        self.channel_info = f"TAVERLIN {self.channel}"
        super().__init__(channel=channel, can_filters=can_filters, **kwargs)

    def send(self, msg: can.Message, timeout: Optional[float] = None) -> None:
        # The library bounds every write at one second itself.
        self._require_running()
        if msg.is_fd and self._device.can_type == 0:
            raise can.CanOperationError(
                f"{self.channel}: CAN/type 0 (classic CAN) cannot carry CAN FD frames: the converter would not put "
                f"0x{msg.arbitration_id:X} on its bus whole; send a classic message or set CAN/type 1 in the "
                "configuration")
        slower = self._pace.check(msg.timestamp, time.monotonic())
        if slower is not None:
            log.warning("%s: %s", self.channel, slower)
        try:
            self._device.send(message_to_frame(msg))
        except (ValueError, TaverlinError) as error:
            raise can.CanOperationError(str(error)) from error

    def _recv_internal(self, timeout: Optional[float]) -> Tuple[Optional[can.Message], bool]:
        self._require_running()
        # A lost line ends every wait at once: python-can's callers loop on
        # recv, and None for ever would hide that the converter is gone.
        try:
            frame = self._device.recv(_LOOK_EVERY_S if timeout is None else min(timeout, _LOOK_EVERY_S))
            self._tell_record_size()
        except TaverlinError as error:
            raise can.CanOperationError(str(error)) from error
        except ValueError as error:
            raise can.CanOperationError(f"recv: {error}") from error
        return (None if frame is None else frame_to_message(frame, self.channel)), False

    def _tell_record_size(self) -> None:
        # Once a second at most: a busy bus's messages cost no extra call each.
        now = time.monotonic()
        if self._record_size_told or now < self._next_look:
            return
        self._next_look = now + _LOOK_EVERY_S
        if not self._device.counters().wrong_record_size:
            return
        self._record_size_told = True
        kind = "CAN FD" if self._device.can_type == 0 else "classic"
        log.warning("%s: the converter seems to send %s records: is CAN/type right?", self.channel, kind)

    def shutdown(self) -> None:
        super().shutdown()
        self._device.close()

    def _require_running(self) -> None:
        if self._device.closed:
            raise can.CanOperationError(f"the bus on {self.channel} is shut down")

    @staticmethod
    def _detect_available_configs() -> List[dict]:
        """The COM ports whose devices can be opened now."""
        return [{"interface": "taverlin", "channel": f"COM{index}"} for index in available_ports()]
