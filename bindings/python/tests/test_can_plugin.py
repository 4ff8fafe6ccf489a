"""The python-can interface "taverlin", found through its entry point."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock

from child_process import interrupt
from converter_peer import ConverterPeer, format_record, ini_text
from native_library import require_library
from python_can import can, requires_can, requires_plugin

PORT = 7


def _write_config(folder: str, **settings) -> str:
    path = os.path.join(folder, "conv.ini")
    with open(path, "w", newline="") as file:
        file.write(ini_text(**settings))
    return path


@requires_can
class PortIndexTest(unittest.TestCase):
    def test_channel_forms(self):
        from taverlin.can_plugin import port_index

        for channel, index in ((3, 3), ("3", 3), ("COM3", 3), ("com31", 31), (" COM0 ", 0)):
            with self.subTest(channel=channel):
                self.assertEqual(port_index(channel), index)
        for channel in (32, "COM32", "ttyS0", "", "COM", "COM-1", "3.0"):
            with self.subTest(channel=channel), self.assertRaises(ValueError):
                port_index(channel)


@requires_can
class SendPaceTest(unittest.TestCase):
    # (name, messages, seconds between stamps, seconds each send takes, the warning's message number or None)
    ROWS = [
        ("a_log_faster_than_the_line", 100, 0.001, 0.0041, 20),
        ("a_log_the_line_keeps_up_with", 100, 0.005, 0.0041, None),
        ("a_short_burst_is_no_load", 19, 0.0001, 0.0041, None),
        ("messages_without_timestamps", 100, 0.0, 0.0041, None),
    ]

    def test_said_once_when_sends_are_slower_than_the_stamps(self):
        for name, count, apart, each, warned_at in self.ROWS:
            with self.subTest(name):
                from taverlin.can_plugin import SendPace

                pace = SendPace()
                said = [(number, text) for number in range(count)
                        for text in [pace.check(100.0 + number * apart, 5.0 + number * each)] if text is not None]
                self.assertEqual([number + 1 for number, _ in said], [] if warned_at is None else [warned_at])
                if warned_at == 20:
                    self.assertEqual(said[0][1], "the messages' timestamps ask for 1000 frames/s, the line carries "
                                                 "about 244: they go out about 4.1 times slower than stamped")


class PluginTestCase(unittest.TestCase):
    """A converter on a pseudo-terminal and a folder for its INI file."""

    def setUp(self):
        require_library()
        self.peer = ConverterPeer(PORT)
        self.addCleanup(self.peer.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name


@requires_plugin
class BusTest(PluginTestCase):
    def bus(self, channel=PORT, **kwargs):
        # CAN FD frames are received while the converter's CAN/type is not 0.
        config = _write_config(self.folder, can_type=1 if kwargs.get("fd") else 0)
        bus = can.Bus(interface="taverlin", channel=channel, config=config, **kwargs)
        self.addCleanup(bus.shutdown)
        return bus

    def test_messages_both_ways(self):
        bus = self.bus()
        bus.send(can.Message(arbitration_id=0x123, data=[0x11, 0x22, 0x33], is_extended_id=False))
        self.assertEqual(self.peer.read_bytes(13).hex(), "030000012311223300000000" + "00")
        bus.send(can.Message(arbitration_id=0x1ABCDE, is_extended_id=True, is_remote_frame=True, dlc=2))
        self.assertEqual(self.peer.read_bytes(13).hex(), "c2001abcde" + "00" * 8)

        self.peer.write_burst(format_record(0x88, 0x1ABCDE, bytes(range(8))))
        msg = bus.recv(timeout=5)
        self.assertIsNotNone(msg)
        self.assertEqual((msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, bytes(msg.data)),
                         (0x1ABCDE, True, False, bytes(range(8))))
        self.assertEqual(msg.channel, f"COM{PORT}")
        self.assertTrue(msg.is_rx)
        self.assertLess(abs(msg.timestamp - time.time()), 5)

    def test_channel_given_as_name(self):
        bus = self.bus(channel=f"COM{PORT}")
        bus.send(can.Message(arbitration_id=0x1, data=b"\x05", is_extended_id=False))
        self.assertEqual(len(self.peer.read_bytes(13)), 13)

    def test_fd_messages_both_ways(self):
        bus = self.bus(fd=True)
        bus.send(can.Message(arbitration_id=0x7FF, data=bytes(range(20)), is_fd=True, bitrate_switch=True,
                             is_extended_id=False))
        self.assertEqual(self.peer.read_bytes(69), b"\x3b\x00\x00\x07\xff" + bytes(range(20)).ljust(64, b"\0"))
        self.peer.write_burst(format_record(0x2F, 0x123, bytes(range(64)), fd=True))
        msg = bus.recv(timeout=5)
        self.assertIsNotNone(msg)
        self.assertEqual((msg.arbitration_id, msg.is_fd, msg.bitrate_switch, msg.dlc, bytes(msg.data)),
                         (0x123, True, False, 64, bytes(range(64))))

    def test_filters_apply_to_received_messages(self):
        bus = self.bus(can_filters=[{"can_id": 0x100, "can_mask": 0x7FF, "extended": False}])
        self.peer.write_burst(format_record(0x08, 0x123) + format_record(0x08, 0x100, b"\x01"))
        msg = bus.recv(timeout=5)
        self.assertIsNotNone(msg)
        self.assertEqual(msg.arbitration_id, 0x100)

    def test_recv_timeout(self):
        bus = self.bus()
        started = time.monotonic()
        self.assertIsNone(bus.recv(timeout=0.3))
        self.assertLess(time.monotonic() - started, 2.3)

    def test_unsendable_messages(self):
        bus = self.bus()
        for msg in (can.Message(arbitration_id=0x800, is_extended_id=False),
                    can.Message(is_error_frame=True),
                    can.Message(arbitration_id=0x1, is_fd=True, is_remote_frame=True)):
            with self.subTest(msg=msg), self.assertRaises(can.CanOperationError):
                bus.send(msg)

    def test_fd_messages_are_refused_on_a_classic_configuration(self):
        bus = self.bus()
        with self.assertRaises(can.CanOperationError) as caught:
            bus.send(can.Message(arbitration_id=0x7FF, data=bytes(12), is_fd=True, is_extended_id=False))
        self.assertIn("CAN/type 0 (classic CAN) cannot carry CAN FD frames", str(caught.exception))
        self.assertEqual(self.peer.read_bytes(1, timeout=0.3), b"", "nothing reached the line")
        bus.send(can.Message(arbitration_id=0x7FF, data=bytes(8), is_extended_id=False))
        self.assertEqual(len(self.peer.read_bytes(13)), 13, "a classic message still goes")

    def test_records_of_the_wrong_size_are_logged_once(self):
        from taverlin import _native

        bus = self.bus()
        flagged = _native.ChannelCountersEx(size=80, wrong_record_size=1)
        # The library raises the flag from what the converter sends; here the
        # counters the bus reads say it.
        with unittest.mock.patch.object(type(bus._device), "counters", return_value=flagged), \
                self.assertLogs("can.taverlin", "WARNING") as logged:
            for _ in range(3):
                bus._next_look = 0.0
                self.assertIsNone(bus.recv(timeout=0.05))
        self.assertEqual(logged.output, [f"WARNING:can.taverlin:COM{PORT}: the converter seems to send CAN FD records: "
                                         "is CAN/type right?"])

    def test_recv_waits_without_limit_for_an_infinite_timeout(self):
        bus = self.bus()
        self.peer.write_burst(format_record(0x01, 0x42, b"\x07"))
        msg = bus.recv(timeout=float("inf"))
        self.assertEqual(msg.arbitration_id, 0x42)

    def test_initialisation_errors(self):
        good = _write_config(self.folder)
        rows = [
            (None, good, "no channel: give the converter's COM port"),
            ("COM40", good, "is not a COM port 0..31"),
            (40, good, "is not a COM port 0..31"),
            (PORT, None, "no configuration: the library converts nothing without one"),
            (PORT, os.path.join(self.folder, "missing.ini"), "does not exist"),
        ]
        for channel, config, says in rows:
            with self.subTest(channel=channel, config=config), self.assertRaises(can.CanInitializationError) as caught:
                can.Bus(interface="taverlin", channel=channel, config=config)
            self.assertIn(says, str(caught.exception))

    def test_a_second_bus_on_the_same_channel_is_refused(self):
        first = self.bus()
        with self.assertRaises(can.CanInitializationError) as caught:
            self.bus(channel=f"COM{PORT}")
        self.assertIn("open already in this process", str(caught.exception))
        first.shutdown()
        self.bus().shutdown()

    def test_send_after_shutdown_says_the_bus_is_shut_down(self):
        bus = self.bus()
        bus.shutdown()
        with self.assertRaises(can.CanOperationError) as caught:
            bus.send(can.Message(arbitration_id=0x1, data=b"\x01", is_extended_id=False))
        self.assertIn(f"the bus on COM{PORT} is shut down", str(caught.exception))

    def test_a_lost_line_raises_from_recv_and_send(self):
        bus = self.bus()
        self.assertIsNone(bus.recv(timeout=0.1))
        self.peer.hang_up()
        started = time.monotonic()
        with self.assertRaises(can.CanOperationError) as caught:
            bus.recv(timeout=5)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertIn("was lost", str(caught.exception))
        with self.assertRaises(can.CanOperationError):
            bus.send(can.Message(arbitration_id=0x1, data=b"\x01", is_extended_id=False))

    def test_bit_rates_are_logged_once_as_ignored(self):
        from taverlin import can_plugin

        can_plugin._logged_ignored.clear()
        with self.assertLogs("can.taverlin", "WARNING") as logged:
            self.bus(bitrate=500000, data_bitrate=2000000).shutdown()
            self.bus(bitrate=250000).shutdown()
        self.assertEqual(len(logged.output), 2, logged.output)
        self.assertIn("bitrate=500000 is ignored: the converter's CAN bit rate is its own setting", logged.output[0])
        self.assertIn("data_bitrate=2000000 is ignored", logged.output[1])

    def test_detected_configs_are_the_ports_that_open(self):
        configs = can.detect_available_configs("taverlin")
        self.assertIn({"interface": "taverlin", "channel": f"COM{PORT}"}, configs)
        os.environ[self.peer.variable] = "/nonexistent/tty"
        configs = can.detect_available_configs("taverlin")
        self.assertNotIn({"interface": "taverlin", "channel": f"COM{PORT}"}, configs)


@requires_plugin
class LoggerTest(PluginTestCase):
    """python-can's own logger records what the converter sends."""

    RECORDS = [format_record(0x02, 0x123, b"\xaa\xbb"), format_record(0x88, 0x1ABCDE, bytes(range(8)))]

    def start_logger(self, *arguments):
        command = [sys.executable, "-m", "can.logger", "-i", "taverlin", "-c", str(PORT),
                   f"--config={_write_config(self.folder)}", *arguments]
        logger = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  env=dict(os.environ, PYTHONUNBUFFERED="1"))
        self.addCleanup(interrupt, logger)
        lines = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = logger.stdout.readline()
            if not line:
                break
            lines.append(line)
            if line.startswith("Connected to"):
                return logger
        self.fail("the logger did not connect: " + "".join(lines))

    def test_printed_messages(self):
        logger = self.start_logger()
        for record in self.RECORDS:
            self.peer.write_burst(record)
        printed = []
        deadline = time.monotonic() + 30
        while len(printed) < len(self.RECORDS) and time.monotonic() < deadline:
            line = logger.stdout.readline()
            if not line:
                break
            if "ID: " in line:
                printed.append(line)
        self.assertEqual(len(printed), 2, printed)
        self.assertRegex(printed[0], rf"ID: 0*123 .* S Rx .*DL:  2 +aa bb +Channel: COM{PORT}")
        self.assertRegex(printed[1], r"ID: 001abcde .* X Rx .*DL:  8 +00 01 02 03 04 05 06 07 ")

    def test_candump_log_file(self):
        log = os.path.join(self.folder, "bus.log")
        logger = self.start_logger("-f", log)
        self.peer.write_burst(b"".join(self.RECORDS))
        self.assertTrue(self.peer.wait_drained(), "the library did not read the converter's bytes")
        # The logger takes a queued frame within a fraction of a second; the
        # file is flushed when it stops.
        time.sleep(1.0)
        interrupt(logger)
        with open(log) as file:
            lines = [line.split() for line in file if line.startswith("(")]
        self.assertEqual([fields[1:3] for fields in lines],
                         [[f"COM{PORT}", "123#AABB"], [f"COM{PORT}", "001ABCDE#0001020304050607"]])


if __name__ == "__main__":
    unittest.main()
