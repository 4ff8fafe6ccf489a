"""Frames to transmit records and received records to frames."""

import unittest

from taverlin import _native
from taverlin.device import Frame, from_record, to_record

EXT = _native.ID_EXTENDED
RTR = _native.ID_REMOTE


class ToRecordTest(unittest.TestCase):
    # frame -> (record type, id word, length, flags, data bytes of the record)
    ROWS = [
        (Frame(0x123, b"\x11\x22\x33"), (_native.TransmitRecord, 0x123, 3, None, b"\x11\x22\x33")),
        (Frame(0x7FF), (_native.TransmitRecord, 0x7FF, 0, None, b"")),
        (Frame(0x1ABCDE, b"\x01", extended=True), (_native.TransmitRecord, EXT | 0x1ABCDE, 1, None, b"\x01")),
        (Frame(0x1FFFFFFF, extended=True, remote=True, dlc=4),
         (_native.TransmitRecord, EXT | RTR | 0x1FFFFFFF, 4, None, b"")),
        (Frame(0x10, remote=True), (_native.TransmitRecord, RTR | 0x10, 0, None, b"")),
        (Frame(0x123, bytes(range(8))), (_native.TransmitRecord, 0x123, 8, None, bytes(range(8)))),
        (Frame(0x123, bytes(range(20)), fd=True, brs=True),
         (_native.FdTransmitRecord, 0x123, 20, _native.FD_BRS, bytes(range(20)))),
        (Frame(0x123, bytes(range(10)), fd=True), (_native.FdTransmitRecord, 0x123, 12, 0, bytes(range(10)))),
        (Frame(0x123, bytes(range(13)), fd=True), (_native.FdTransmitRecord, 0x123, 16, 0, bytes(range(13)))),
        (Frame(0x123, bytes(range(49)), fd=True, extended=True),
         (_native.FdTransmitRecord, EXT | 0x123, 64, 0, bytes(range(49)))),
        (Frame(0x5, b"", fd=True), (_native.FdTransmitRecord, 0x5, 0, 0, b"")),
    ]

    def test_rows(self):
        for frame, (kind, word, length, flags, data) in self.ROWS:
            with self.subTest(frame=frame):
                record = to_record(frame)
                self.assertIsInstance(record, kind)
                self.assertEqual(record.frame.id, word)
                if kind is _native.FdTransmitRecord:
                    self.assertEqual(record.frame.len, length)
                    self.assertEqual(record.frame.flags, flags)
                else:
                    self.assertEqual(record.frame.dlc, length)
                self.assertEqual(bytes(record.frame.data), data.ljust(len(record.frame.data), b"\0"))

    REJECTED = [
        Frame(0x800),
        Frame(0x20000000, extended=True),
        Frame(-1),
        Frame(0x1, bytes(9)),
        Frame(0x1, remote=True, dlc=9),
        Frame(0x1, bytes(65), fd=True),
        Frame(0x1, remote=True, fd=True),
    ]

    def test_rejected(self):
        for frame in self.REJECTED:
            with self.subTest(frame=frame), self.assertRaises(ValueError):
                to_record(frame)


def _received(word, length, data=b"", timestamp=0, fd=False, flags=0):
    record = _native.FdReceiveRecord() if fd else _native.ReceiveRecord()
    record.frame.id = word
    if fd:
        record.frame.len = length
        record.frame.flags = flags
    else:
        record.frame.dlc = length
    record.frame.data[: len(data)] = data
    record.timestamp = timestamp
    return record


class FromRecordTest(unittest.TestCase):
    BASE = 1_700_000_000.0
    # record -> the frame it gives, timestamps counted from BASE
    ROWS = [
        (_received(0x123, 2, b"\xaa\xbb", 1_500_000), Frame(0x123, b"\xaa\xbb", dlc=2, timestamp=BASE + 1.5)),
        (_received(EXT | 0x123, 0), Frame(0x123, b"", extended=True, dlc=0, timestamp=BASE)),
        (_received(EXT | RTR | 0x123, 8, b"\x01"), Frame(0x123, b"", extended=True, remote=True, dlc=8, timestamp=BASE)),
        # Identifier bytes on the line are not masked by the library.
        (_received(0xE0000123, 8), Frame(0x123, b"", extended=True, remote=True, dlc=8, timestamp=BASE)),
        (_received(0x7FF, 64, bytes(range(64)), 250, fd=True, flags=_native.FD_BRS),
         Frame(0x7FF, bytes(range(64)), fd=True, brs=True, dlc=64, timestamp=BASE + 0.00025)),
        (_received(RTR | 0x10, 12, b"\x01", fd=True), Frame(0x10, b"\x01".ljust(12, b"\0"), fd=True, dlc=12, timestamp=BASE)),
    ]

    def test_rows(self):
        for record, frame in self.ROWS:
            with self.subTest(frame=frame):
                got = from_record(record, self.BASE)
                self.assertAlmostEqual(got.timestamp, frame.timestamp, places=6)
                got.timestamp = frame.timestamp
                self.assertEqual(got, frame)


if __name__ == "__main__":
    unittest.main()
