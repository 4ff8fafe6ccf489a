"""A Device against a converter played on a pseudo-terminal, FORWARD/mode 3."""

import fcntl
import os
import pathlib
import tempfile
import time
import unittest
import unittest.mock

from taverlin import Device, Frame, LineLostError, TaverlinError
from converter_peer import ConverterPeer, format_record, ini_text
from native_library import require_library

PORT = 5


def _hex(text: str) -> bytes:
    return bytes.fromhex(text)


class DeviceTest(unittest.TestCase):
    def setUp(self):
        require_library()
        self.peer = ConverterPeer(PORT)
        self.addCleanup(self.peer.close)

    def open(self, **kwargs) -> Device:
        device = Device(PORT, **kwargs)
        self.addCleanup(device.close)
        return device

    # frame -> the 13 bytes the converter must get
    SENT = [
        (Frame(0x123, b"\x11\x22\x33"), "03 00000123 1122330000000000"),
        (Frame(0x1ABCDE, extended=True, remote=True, dlc=0), "C0 001ABCDE 0000000000000000"),
        (Frame(0x7FF, bytes(range(1, 9))), "08 000007FF 0102030405060708"),
        (Frame(0x1FFFFFFF, b"\xff", extended=True), "81 1FFFFFFF FF00000000000000"),
    ]

    def test_sent_frames_reach_the_converter_as_records(self):
        device = self.open(config=ini_text())
        for frame, expected in self.SENT:
            with self.subTest(frame=frame):
                device.send(frame)
                self.assertEqual(self.peer.read_bytes(13).hex(), _hex(expected).hex())

    # converter record -> the frame received, with the length its DLC code gives
    RECEIVED = [
        (format_record(0x02, 0x123, b"\xaa\xbb"), Frame(0x123, b"\xaa\xbb", dlc=2)),
        (format_record(0x88, 0x1ABCDE, bytes(range(8))), Frame(0x1ABCDE, bytes(range(8)), extended=True, dlc=8)),
        (format_record(0xC0, 0x10), Frame(0x10, b"", extended=True, remote=True, dlc=0)),
    ]

    def test_converter_records_arrive_as_frames(self):
        device = self.open(config=ini_text())
        for record, expected in self.RECEIVED:
            with self.subTest(expected=expected):
                before = time.time()
                self.peer.write_burst(record)
                frame = device.recv(timeout=5)
                self.assertIsNotNone(frame)
                self.assertGreater(frame.timestamp, before - 1.0)
                self.assertLess(frame.timestamp, time.time() + 1.0)
                frame.timestamp = None
                self.assertEqual(frame, expected)

    def test_one_burst_of_three_records_gives_three_frames_in_order(self):
        device = self.open(config=ini_text())
        self.peer.write_burst(b"".join(format_record(0x01, ident, bytes([ident])) for ident in (1, 2, 3)))
        frames = [device.recv(timeout=5) for _ in range(3)]
        self.assertEqual([frame.id for frame in frames if frame], [1, 2, 3])
        self.assertLessEqual(frames[0].timestamp, frames[2].timestamp)

    def test_fd_frames_both_ways(self):
        device = self.open(config=ini_text(can_type=1), fd=True)
        device.send(Frame(0x7FF, bytes(range(20)), fd=True, brs=True))
        self.assertEqual(self.peer.read_bytes(69), b"\x3b\x00\x00\x07\xff" + bytes(range(20)).ljust(64, b"\0"))
        self.peer.write_burst(format_record(0x3F, 0x123, bytes(range(64)), fd=True))
        frame = device.recv(timeout=5)
        self.assertIsNotNone(frame)
        frame.timestamp = None
        self.assertEqual(frame, Frame(0x123, bytes(range(64)), fd=True, brs=True, dlc=64))

    def test_classic_device_also_takes_fd_frames_from_the_fd_queue_order(self):
        # Waiting starts on the classic queue, yet a CAN FD frame is found.
        device = self.open(config=ini_text(can_type=1), fd=False)
        self.peer.write_burst(format_record(0x28, 0x42, bytes(range(64)), fd=True))
        frame = device.recv(timeout=5)
        self.assertIsNotNone(frame)
        self.assertTrue(frame.fd)
        self.assertEqual(frame.id, 0x42)

    def test_recv_times_out_with_none(self):
        device = self.open(config=ini_text())
        for timeout in (0, 0.3):
            with self.subTest(timeout=timeout):
                started = time.monotonic()
                self.assertIsNone(device.recv(timeout=timeout))
                elapsed = time.monotonic() - started
                self.assertGreaterEqual(elapsed, timeout * 0.9)
                self.assertLess(elapsed, timeout + 2.0)

    def test_an_infinite_timeout_waits_and_bad_ones_are_refused(self):
        device = self.open(config=ini_text())
        self.peer.write_burst(format_record(0x01, 0x42, b"\x07"))
        self.assertEqual(device.recv(timeout=float("inf")).id, 0x42)
        self.peer.write_burst(format_record(0x01, 0x43, b"\x07"))
        self.assertEqual(device.recv(timeout=1e308).id, 0x43, "a far deadline")
        for timeout in (-1, -0.001, float("-inf"), float("nan")):
            with self.subTest(timeout=timeout), self.assertRaises(ValueError) as caught:
                device.recv(timeout=timeout)
            self.assertIn("timeout", str(caught.exception))

    def test_counters_carry_every_field_of_the_growing_record(self):
        device = self.open(config=ini_text())
        self.peer.write_burst(format_record(0x01, 0x42, b"\x07"))
        self.assertIsNotNone(device.recv(timeout=5))
        counters = device.counters()
        self.assertEqual(counters.size, 80)
        self.assertEqual((counters.bytes_read, counters.records_decoded, counters.line_lost), (13, 1, 0))
        self.assertEqual(counters.wrong_record_size, 0)
        self.assertEqual(counters.reserved2, 0)

    def test_can_type_as_the_library_reads_it(self):
        unconfigured = self.open()
        self.assertIsNone(unconfigured.can_type, "nothing loaded through this Device")
        unconfigured.close()
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "fd.ini"
            path.write_bytes(ini_text(can_type=1).encode())
            rows = [
                (ini_text(), 0),
                (ini_text(can_type=1), 1),
                (ini_text(newline="\n"), 0),
                (path, 1),
                (ini_text().replace("type=0", "type= 2 ; CAN FD"), 2),
                (ini_text().replace("type=0", "type=65536"), 0),
                (ini_text().replace("type=0", "type=-1"), 0xFFFF),
                (ini_text().replace("type=0", " type = 1"), 1),
                (ini_text().replace("type=0", "type=0\r type=1"), 1),
                (ini_text().replace("type=0", ""), 0),
                # An indented header inside a section is one of its entries.
                (ini_text(can_type=1).replace("type=1", "type=1\r\n [X] \r\ntype=2"), 2),
            ]
            for config, can_type in rows:
                with self.subTest(config=config):
                    device = self.open()
                    device.configure(config)
                    self.assertEqual(device.can_type, can_type)
                    device.close()

    def test_configuration_from_a_file_and_from_text_with_bare_line_feeds(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "conv.ini"
            path.write_bytes(ini_text().encode())
            for config in (path, str(path), ini_text(newline="\n")):
                with self.subTest(config=config), Device(PORT, config=config) as device:
                    device.send(Frame(0x5, b"\x01"))
                    self.assertEqual(len(self.peer.read_bytes(13)), 13)

    def test_without_a_conversion_mode_nothing_is_sent(self):
        device = self.open(config=ini_text(mode=0))
        with self.assertRaises(TaverlinError):
            device.send(Frame(0x5, b"\x01"))
        self.assertEqual(self.peer.read_bytes(1, timeout=0.3), b"")

    def test_configuration_errors(self):
        with tempfile.TemporaryDirectory() as folder:
            configs = [
                pathlib.Path(folder) / "missing.ini",
                "[UART]\n[CAN]\n",
                ini_text(newline="\n").replace("[CAN]", "[can]"),
            ]
            for config in configs:
                with self.subTest(config=config), self.assertRaises(TaverlinError):
                    Device(PORT, config=config)

    def test_configuration_errors_say_what_is_wrong_and_the_fix(self):
        with tempfile.TemporaryDirectory() as folder:
            lf = pathlib.Path(folder) / "lf.ini"
            lf.write_bytes(ini_text(newline="\n").encode())
            lower = pathlib.Path(folder) / "lower.ini"
            lower.write_bytes(ini_text().replace("[CAN]", "[can]").encode())
            rows = [
                (pathlib.Path(folder) / "missing.ini", "does not exist: give the path of the converter's INI file"),
                (lf, "has LF line ends: the library splits lines at CR"),
                (lower, "lacks the section [CAN] (section names are upper case)"),
            ]
            for config, says in rows:
                with self.subTest(config=config), self.assertRaises(TaverlinError) as caught:
                    Device(PORT, config=config)
                self.assertIn(says, str(caught.exception))
            self.assertIn("sed -i", str(self._error(lf)))

    def _error(self, config) -> TaverlinError:
        with self.assertRaises(TaverlinError) as caught:
            Device(PORT, config=config)
        return caught.exception

    def test_a_port_that_cannot_be_opened_is_named_with_the_reason(self):
        os.environ[self.peer.variable] = "/nonexistent/ttyUSB7"
        error = str(self._error(ini_text()))
        self.assertIn(f"COM{PORT}: the port cannot be opened: /nonexistent/ttyUSB7 (from TAVERLIN_COM{PORT})", error)
        self.assertIn("No such file or directory", error)

    def test_a_port_another_program_holds_is_named_as_in_use(self):
        # The lock of another opener, as another program's library would hold it.
        holder = os.open(self.peer.path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        error = str(self._error(ini_text()))
        self.assertIn(f"{self.peer.path} (from TAVERLIN_COM{PORT}): in use: another program holds it", error)
        self.assertIn("run taverlin-server on its port", error)

    def test_a_second_device_on_the_same_index_is_refused(self):
        first = self.open(config=ini_text())
        self.assertIn(f"COM{PORT} is open already in this process", str(self._error(ini_text())))
        first.send(Frame(0x5, b"\x01"))
        self.assertEqual(len(self.peer.read_bytes(13)), 13, "the first device still works")
        first.close()
        with Device(PORT, config=ini_text()):
            pass

    def test_a_closed_device_says_so(self):
        device = self.open(config=ini_text())
        device.close()
        calls = (lambda: device.send(Frame(0x5)), lambda: device.recv(0), device.pending, device.counters)
        for call in calls:
            with self.assertRaises(TaverlinError) as caught:
                call()
            self.assertIn("the device is closed", str(caught.exception))

    def test_a_lost_line_ends_reception_after_the_frames_already_received(self):
        device = self.open(config=ini_text())
        self.assertFalse(device.line_lost)
        self.peer.write_burst(format_record(0x01, 0x42, b"\x07"))
        deadline = time.monotonic() + 5
        while device.pending() == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.peer.hang_up()
        self.assertEqual(device.recv(timeout=5), Frame(0x42, b"\x07", dlc=1, timestamp=unittest.mock.ANY))
        started = time.monotonic()
        with self.assertRaises(LineLostError) as caught:
            device.recv(timeout=5)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertIn(f"COM{PORT}: the serial line {self.peer.path} was lost", str(caught.exception))
        self.assertTrue(device.line_lost)
        self.assertEqual(device.counters().line_lost, 1)
        with self.assertRaises(LineLostError):
            device.send(Frame(0x5, b"\x01"))

    def test_out_of_range_index(self):
        for index in (-1, 32):
            with self.subTest(index=index), self.assertRaises(ValueError):
                Device(index)

    def test_close_twice_and_reopen(self):
        device = Device(PORT, config=ini_text())
        device.close()
        device.close()
        with Device(PORT, config=ini_text()) as again:
            again.send(Frame(0x6, b""))
            self.assertEqual(len(self.peer.read_bytes(13)), 13)


class MissingPortTest(unittest.TestCase):
    def setUp(self):
        require_library()

    def test_a_port_that_cannot_be_opened_raises(self):
        with ConverterPeer(PORT) as peer:
            os.environ[peer.variable] = os.path.join(tempfile.gettempdir(), "no-such-tty")
            with self.assertRaises(TaverlinError):
                Device(PORT, config=ini_text())


if __name__ == "__main__":
    unittest.main()
