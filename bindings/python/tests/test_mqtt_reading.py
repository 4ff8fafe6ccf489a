"""What the taverlin-mqtt bus makes of the broker's messages, without a
broker: the batch layout, the sequence numbers, the channel URL, and the
sorting of a subscription's messages to its buses."""

import json
import os
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

from taverlin._broker_url import BrokerUrl, parse_broker_url, read_credentials
from taverlin._bus_router import BusRouter, status_buses
from taverlin._frame_batch import BatchFrame, decode_batch
from taverlin._sequence_check import SequenceCheck, Verdict
from taverlin._stamp_merge import StampMerge

from python_can import can, requires_can

try:
    import paho.mqtt.client as paho
except ImportError:  # the bus's own refusal is tested without it
    paho = None

HEADER_CAN0_7 = "01 04 63616E30 07000000"  # version 1, "can0", message 7


def batch(text: str) -> bytes:
    return bytes.fromhex(text.replace(" ", ""))


def frame(micros=1_000_000, id=0x123, extended=False, remote=False, fd=False, brs=False, sent=False, data=b""):
    return BatchFrame(micros, id, extended, remote, fd, brs, sent, data)


class DecodeBatchTest(unittest.TestCase):
    # hex bytes after the header -> frames
    ROWS = [
        ("0000", []),
        ("0100 40420F0000000000 23010000 00 02 AABB", [frame(data=b"\xaa\xbb")]),
        ("0100 0100000000000000 DEBC1A80 00 01 01", [frame(micros=1, id=0x1ABCDE, extended=True, data=b"\x01")]),
        # A remote frame carries its requested length as zero bytes.
        ("0100 0200000000000000 FF070040 00 03 000000", [frame(micros=2, id=0x7FF, remote=True, data=bytes(3))]),
        ("0100 0300000000000000 05000020 01 0C " + "11" * 12,
         [frame(micros=3, id=0x5, fd=True, brs=True, data=b"\x11" * 12)]),
        # The sent mark, and a classic DLC code 15 sent with 8 bytes.
        ("0100 0400000000000000 10000000 F2 08 0001020304050607",
         [frame(micros=4, id=0x10, sent=True, data=bytes(range(8)))]),
        # Identifier bits that do not belong to a standard identifier go.
        ("0100 0500000000000000 FFFF0000 00 00", [frame(micros=5, id=0x7FF)]),
        ("0200 0100000000000000 01000000 00 00 0200000000000000 02000000 00 01 EE",
         [frame(micros=1, id=1), frame(micros=2, id=2, data=b"\xee")]),
    ]

    def test_batches(self):
        for text, frames in self.ROWS:
            with self.subTest(text=text):
                decoded = decode_batch(batch(HEADER_CAN0_7 + text))
                self.assertEqual(("can0", 7), (decoded.bus, decoded.sequence))
                self.assertEqual(frames, decoded.frames)

    # whole payload -> the reason it is refused
    REFUSED = [
        ("02 04 63616E30 07000000 0000", "a batch of version 2, not 1"),
        ("", "the batch ends early"),
        ("01 04 63616E", "the batch ends early"),
        (HEADER_CAN0_7 + "0100 0100000000000000 01000000 00 02 AA", "the batch ends early"),
        (HEADER_CAN0_7 + "0200 0100000000000000 01000000 00 00", "the batch ends early"),
        (HEADER_CAN0_7 + "0000 00", "bytes follow the batch's last frame"),
        (HEADER_CAN0_7 + "0100 0100000000000000 01000000 00 09" + "00" * 9, "frame 0 has a length of 9 bytes"),
        (HEADER_CAN0_7 + "0100 0100000000000000 01000020 00 0A" + "00" * 10, "frame 0 has a length of 10 bytes"),
        # A DLC code 9-15 comes with 8 bytes only.
        (HEADER_CAN0_7 + "0100 0100000000000000 01000000 90 02 0000", "frame 0 has a length of 2 bytes"),
    ]

    def test_refused(self):
        for text, reason in self.REFUSED:
            with self.subTest(text=text):
                with self.assertRaises(ValueError) as caught:
                    decode_batch(batch(text))
                self.assertEqual(reason, str(caught.exception))


class SequenceCheckTest(unittest.TestCase):
    # sequence numbers in turn -> the verdict on each
    ROWS = [
        ([0, 1, 2], [Verdict(), Verdict(), Verdict()]),
        ([5, 6], [Verdict(), Verdict()]),
        ([0, 1, 1, 0, 2], [Verdict(), Verdict(), Verdict(duplicate=True), Verdict(duplicate=True), Verdict()]),
        ([0, 3, 4], [Verdict(), Verdict(lost=2), Verdict()]),
        ([5000, 0, 1], [Verdict(), Verdict(began_anew=True), Verdict()]),
        ([1023, 0], [Verdict(), Verdict(duplicate=True)]),
        ([1024, 0], [Verdict(), Verdict(began_anew=True)]),
    ]

    def test_rows(self):
        for sequences, verdicts in self.ROWS:
            with self.subTest(sequences=sequences):
                check = SequenceCheck()
                self.assertEqual(verdicts, [check.take(sequence) for sequence in sequences])


class BrokerUrlTest(unittest.TestCase):
    ROWS = [
        ("mqtt://127.0.0.1:1883", BrokerUrl("127.0.0.1", 1883, False, "+/+")),
        ("mqtt://broker", BrokerUrl("broker", 1883, False, "+/+")),
        ("mqtts://broker", BrokerUrl("broker", 8883, True, "+/+")),
        ("mqtt://127.0.0.1:1884/lab1/+", BrokerUrl("127.0.0.1", 1884, False, "lab1/+")),
        ("mqtt://127.0.0.1:1884/+/can0", BrokerUrl("127.0.0.1", 1884, False, "+/can0")),
        ("mqtts://[::1]:8884/lab1/can0", BrokerUrl("::1", 8884, True, "lab1/can0")),
    ]
    REFUSED = ["", "tcp://broker:1883", "mqtt://", "mqtt://broker:0", "mqtt://broker:70000", "mqtt://broker/lab1",
               "mqtt://broker/lab1/can0/x", "mqtt://broker/#/can0", "mqtt://broker/lab 1/can0", "mqtt://b/lab1/"]

    def test_rows(self):
        for text, url in self.ROWS:
            with self.subTest(text=text):
                self.assertEqual(url, parse_broker_url(text))
        self.assertEqual("mqtts://[::1]:8884", parse_broker_url("mqtts://[::1]:8884").broker)
        self.assertEqual("lab1", parse_broker_url("mqtt://b/lab1/+").prefix)

    def test_refused(self):
        for text in self.REFUSED:
            with self.subTest(text=text), self.assertRaisesRegex(ValueError, r"mqtt://HOST:PORT\[/PREFIX/BUS\]"):
                parse_broker_url(text)

    def test_credentials(self):
        with tempfile.TemporaryDirectory() as folder:
            for text, expected in (("reader\r\nsecret\r\n", ("reader", "secret")), ("reader\n", ("reader", ""))):
                path = os.path.join(folder, "auth")
                with open(path, "w", newline="") as file:
                    file.write(text)
                self.assertEqual(expected, read_credentials(path))
            with self.assertRaisesRegex(ValueError, "cannot read a user name from the first line"):
                open(path, "w").close()
                read_credentials(path)
            with self.assertRaisesRegex(ValueError, "cannot read .*missing"):
                read_credentials(os.path.join(folder, "missing"))


class FakeClock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class StampMergeTest(unittest.TestCase):
    HOLD = 0.1

    # puts (seconds on the clock, bus, stamp in microseconds) and takes
    # ("take", seconds on the clock) -> what each take gives: (bus, stamp) or None
    ROWS = [
        ("one bus is never held", ["a"], [(0, "a", 50), (0, "a", 40), ("take", 0), ("take", 0), ("take", 0)],
         [("a", 50), ("a", 40), None]),
        ("the earlier of two buses first once both hold one", ["a", "b"],
         [(0, "a", 5000), (0.01, "b", 4990), ("take", 0.01), ("take", 0.01), ("take", 0.1)],
         [("b", 4990), None, ("a", 5000)]),
        ("a frame waits for a quiet bus the holding time", ["a", "b"],
         [(0, "a", 5000), ("take", 0.099), ("take", 0.1)], [None, ("a", 5000)]),
        ("a bus's own order is kept", ["a", "b"],
         [(0, "a", 30), (0, "a", 10), (0, "b", 20), ("take", 0), ("take", 0), ("take", 0.1), ("take", 0.1)],
         [("b", 20), None, ("a", 30), ("a", 10)]),
        ("equal stamps in the order they came", ["a", "b"],
         [(0, "b", 7), (0, "a", 7), ("take", 0), ("take", 0.2)], [("b", 7), ("a", 7)]),
    ]

    def test_rows(self):
        for name, buses, steps, expected in self.ROWS:
            with self.subTest(name):
                clock = FakeClock()
                merge = StampMerge(self.HOLD, 100, clock)
                for bus in buses:
                    merge.add_bus(bus)
                taken = []
                for when, *rest in steps:
                    if when == "take":
                        clock.now = 100.0 + rest[0]
                        got = merge.take(0)
                        taken.append(None if got is None else (got[0], got[1].micros))
                    else:
                        clock.now = 100.0 + when
                        self.assertTrue(merge.put(rest[0], frame(micros=rest[1])))
                self.assertEqual(expected, taken)

    def test_too_many_waiting_are_refused(self):
        merge = StampMerge(self.HOLD, 2, FakeClock())
        merge.add_bus("a")
        self.assertEqual([True, True, False], [merge.put("a", frame()) for _ in range(3)])

    def test_a_wait_ends_when_a_frame_comes_or_the_time_is_up(self):
        merge = StampMerge(self.HOLD, 10)
        merge.add_bus("a")
        started = time.monotonic()
        self.assertIsNone(merge.take(0.2))
        self.assertGreaterEqual(time.monotonic() - started, 0.2)
        threading.Timer(0.1, merge.put, ("a", frame(micros=9))).start()
        self.assertEqual(("a", frame(micros=9)), merge.take(30))
        self.assertLess(time.monotonic() - started, 20)


def status(*buses) -> bytes:
    return json.dumps({"server": "up", "buses": {bus: "up" for bus in buses}}).encode()


def frames_message(sequence: int, *identifiers: int, bus="can0") -> bytes:
    body = "".join(f"0100000000000000 {identifier:02X}000000 00 00" for identifier in identifiers)
    return bytes([1, len(bus)]) + bus.encode() + sequence.to_bytes(4, "little") + \
        len(identifiers).to_bytes(2, "little") + batch(body)


class BusRouterTest(unittest.TestCase):
    def setUp(self):
        self.reports = []

    def router(self, topic_filter="+/+", most_waiting=BusRouter.MOST_WAITING):
        return BusRouter(topic_filter, self.reports.append, 0.0, most_waiting)

    @staticmethod
    def drained(router):
        taken = []
        while True:
            got = router.received.take(0)
            if got is None:
                return taken
            taken.append((got[0], got[1].id))

    def test_buses_come_from_the_statuses_the_filter_matches(self):
        # filter -> the buses read of lab1 {can0, can1} and lab2 {can0}
        for topic_filter, names in (("+/+", ["lab1-can0", "lab1-can1", "lab2-can0"]), ("lab1/+", ["lab1-can0",
                                    "lab1-can1"]), ("+/can0", ["lab1-can0", "lab2-can0"]), ("lab3/+", [])):
            with self.subTest(topic_filter=topic_filter):
                router = self.router(topic_filter)
                router.take("lab1/status", status("can0", "can1"))
                router.take("lab2/status", status("can0"))
                router.take("lab2/can0/counters", b"{}")
                router.take("lab9/status", b"not json")
                self.assertEqual(names, router.wait_for_statuses(quiet=0.05))

    def test_duplicates_are_dropped_and_gaps_counted_per_bus(self):
        router = self.router()
        router.take("lab1/status", status("can0"))
        router.take("lab2/status", status("can0"))
        router.wait_for_statuses(quiet=0.05)
        for topic, payload in (("lab1/can0/frames", frames_message(0, 1, 2)), ("lab2/can0/frames", frames_message(9, 7)),
                               ("lab1/can0/frames", frames_message(1, 3)), ("lab1/can0/frames", frames_message(1, 3)),
                               ("lab1/can0/frames", frames_message(4, 4)), ("lab2/can0/frames", frames_message(10, 8))):
            router.take(topic, payload)
        self.assertEqual([("lab1-can0", 1), ("lab1-can0", 2), ("lab2-can0", 7), ("lab1-can0", 3), ("lab1-can0", 4),
                          ("lab2-can0", 8)], self.drained(router))
        self.assertEqual({"lab1-can0": {"lost_messages": 2, "duplicate_messages": 1, "dropped_frames": 0},
                          "lab2-can0": {"lost_messages": 0, "duplicate_messages": 0, "dropped_frames": 0}},
                         router.counts())
        self.assertEqual(["lab1-can0: 2 messages lost before message 4"], self.reports)

    def test_a_late_bus_a_bad_batch_and_a_full_queue_are_said_once(self):
        router = self.router(most_waiting=3)
        router.take("lab1/status", status("can0"))
        router.wait_for_statuses(quiet=0.05)
        router.take("lab2/status", status("can0"))
        router.take("lab2/can0/frames", frames_message(0, 1))
        router.take("lab1/can0/frames", b"\x01")
        router.take("lab1/can0/frames", frames_message(0, 1, 2, 3, 4))
        router.take("lab1/can0/frames", frames_message(1, 5))
        self.assertEqual([("lab1-can0", 1), ("lab1-can0", 2), ("lab1-can0", 3)], self.drained(router))
        self.assertEqual(2, router.counts()["lab1-can0"]["dropped_frames"])
        self.assertEqual(["lab2-can0 began publishing after the start: it is not read",
                          "lab1-can0: a message that is no batch of frames: the batch ends early",
                          "lab1-can0: the reader falls behind the broker; dropping frames"], self.reports)

    def test_status_buses(self):
        for payload, buses in ((status("can0", "fd1"), ["can0", "fd1"]), (b'{"server":"down","buses":{}}', []),
                               (b"[1, 2]", []), (b'{"buses": 3}', []), (b"\xff", [])):
            with self.subTest(payload=payload):
                self.assertEqual(buses, status_buses(payload))


@requires_can
class BusArgumentsTest(unittest.TestCase):
    def test_without_paho_the_bus_says_what_to_install(self):
        from taverlin.mqtt_bus import TaverlinMqttBus

        with mock.patch.dict(sys.modules, {"paho": None, "paho.mqtt": None, "paho.mqtt.client": None}):
            with self.assertRaisesRegex(can.CanInitializationError, r"needs paho-mqtt: pip install 'taverlin\[mqtt\]'"):
                TaverlinMqttBus(channel="mqtt://127.0.0.1:1")

    @unittest.skipIf(paho is None, "python3-paho-mqtt is missing")
    def test_arguments_refused_before_the_broker_is_asked(self):
        from taverlin.mqtt_bus import TaverlinMqttBus

        # arguments -> what the refusal says
        rows = [(dict(channel="mqtt://127.0.0.1:1", ca_file="ca.pem"), "ca_file needs an mqtts:// broker"),
                (dict(channel="mqtt://127.0.0.1:1", insecure=True), "insecure needs an mqtts:// broker"),
                (dict(channel=None), "channel '' is no broker"),
                (dict(channel="COM3"), "channel 'COM3' is no broker"),
                (dict(channel="mqtt://127.0.0.1:1", auth_file="/nonexistent/auth"), "auth_file: cannot read")]
        for arguments, refusal in rows:
            with self.subTest(arguments=arguments), self.assertRaisesRegex(can.CanInitializationError, refusal):
                TaverlinMqttBus(**arguments)


if __name__ == "__main__":
    unittest.main()
