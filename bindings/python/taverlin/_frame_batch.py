"""The payload of a PREFIX/BUS/frames message that taverlin-server publishes:
a batch of one bus's frames, little-endian throughout.

    header: version (u8, 1), bus name length (u8), bus name,
            sequence number (u32; per bus from 0, one more per message),
            frame count (u16)
    frame:  stamp (u64, wall-clock microseconds since the Unix epoch),
            identifier word (u32: bits 0-28 the identifier, bit 31
            extended, bit 30 remote, bit 29 CAN FD),
            flags (u8: bit 0 bit rate switch, bit 1 sent by a client of the
            server, bits 4-7 a classic DLC code 9-15 sent with 8 bytes),
            length (u8), the data bytes

    01 04 'can0' 07000000 0100 | 40420F0000000000 23010000 00 02 AA BB
      -> can0, message 7: at 1 s, id 0x123, 2 bytes AA BB
"""

import struct
from typing import List, NamedTuple

VERSION = 1

_EXTENDED = 0x80000000
_REMOTE = 0x40000000
_FD = 0x20000000
_BIT_RATE_SWITCH = 0x01
_SENT = 0x02
_FD_LENGTHS = frozenset((0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64))

_HEADER = struct.Struct("<IH")
_FRAME = struct.Struct("<QIBB")


class BatchFrame(NamedTuple):
    micros: int
    id: int
    extended: bool
    remote: bool
    fd: bool
    brs: bool
    sent: bool  # sent by a client of the server, not received from the bus
    data: bytes


class FrameBatch(NamedTuple):
    bus: str
    sequence: int
    frames: List[BatchFrame]


def _length_ok(fd: bool, length: int, dlc_code: int) -> bool:
    if fd:
        return length in _FD_LENGTHS
    return length <= 8 and (dlc_code == 0 or (length == 8 and dlc_code >= 9))


def decode_batch(payload: bytes) -> FrameBatch:
    """The batch in `payload`; ValueError saying why for bytes that are not a
    whole batch of this version."""
    if payload[:1] and payload[0] != VERSION:
        raise ValueError(f"a batch of version {payload[0]}, not {VERSION}")
    try:
        name_size = payload[1]
        at = 2 + name_size
        bus = payload[2:at].decode("utf-8", "replace")
        sequence, count = _HEADER.unpack_from(payload, at)
        at += _HEADER.size
        frames = []
        for index in range(count):
            micros, word, flags, length = _FRAME.unpack_from(payload, at)
            at += _FRAME.size
            fd = bool(word & _FD)
            if not _length_ok(fd, length, flags >> 4):
                raise ValueError(f"frame {index} has a length of {length} bytes")
            data = bytes(payload[at:at + length])
            if len(data) < length:
                raise struct.error("short")
            at += length
            extended = bool(word & _EXTENDED)
            frames.append(BatchFrame(micros=micros, id=word & (0x1FFFFFFF if extended else 0x7FF), extended=extended,
                                     remote=bool(word & _REMOTE), fd=fd, brs=bool(flags & _BIT_RATE_SWITCH),
                                     sent=bool(flags & _SENT), data=data))
    except (IndexError, struct.error):
        raise ValueError("the batch ends early") from None
    if at != len(payload):
        raise ValueError("bytes follow the batch's last frame")
    return FrameBatch(bus, sequence, frames)
