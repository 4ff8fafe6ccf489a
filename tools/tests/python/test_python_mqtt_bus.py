"""The Python package's taverlin-mqtt interface against a real mosquitto on
loopback: two servers, each behind a simulated converter (one classic, one
CAN FD), publish to one broker, and a python-can bus reads both back;
python-can's own logger writes BLF and ASC files from it. A test playing a
server publishes duplicates and gaps by hand. Run by scripts/test-server.sh
with the python3 of an environment that has the package installed as its
README says (python-can finds the interface through its entry point).
"""

import logging
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from importlib import metadata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mqtt_broker  # noqa: E402
import server_rig  # noqa: E402
from test_mqtt_link import USERS, serve  # noqa: E402


def _skip():
    missing = mqtt_broker.missing() or (server_rig.under_wine() and "the Windows server has no MQTT link")
    if missing:
        return missing
    if not any(entry.name == "taverlin-mqtt" for entry in metadata.entry_points(group="can.interface")):
        return "python-can finds no taverlin-mqtt interface: run with the python3 of scripts/install-python-package.sh"
    return None


SKIP = _skip()
if not SKIP:
    import can
    import paho.mqtt.client as paho
    from taverlin.mqtt_bus import TaverlinMqttBus

COUNT = 300


def classic_frames(count):
    """Standard and extended frames numbered in their data."""
    return [(0x100, False, False, False, i.to_bytes(2, "big")) if i % 2 else
            (0x1ABCD00, True, False, False, i.to_bytes(2, "big") + b"\xee") for i in range(count)]


def fd_frames(count):
    """CAN FD frames, with and without the bit rate switch, of 12 bytes."""
    return [(0x200, False, True, bool(i % 2), i.to_bytes(2, "big") + bytes(10)) for i in range(count)]


def cansend(frame):
    identifier, extended, fd, brs, data = frame
    text = f"{identifier:08X}" if extended else f"{identifier:03X}"
    return text + (f"##{int(brs)}" if fd else "#") + data.hex().upper()


def seen(message):
    return (message.arbitration_id, message.is_extended_id, message.is_fd, message.bitrate_switch, bytes(message.data))


def bus_of(message):
    """lab1 or lab2 by identifier: a log file keeps a channel number only."""
    return "lab2" if message.arbitration_id == 0x200 else "lab1"


def wait_until(done, limit=server_rig.LIMIT):
    deadline = time.monotonic() + limit
    while not done() and time.monotonic() < deadline:
        time.sleep(0.05)
    return done()


def receive(bus, count, limit=server_rig.LIMIT):
    messages = []
    deadline = time.monotonic() + limit
    while len(messages) < count and time.monotonic() < deadline:
        message = bus.recv(timeout=deadline - time.monotonic())
        if message is not None:
            messages.append(message)
    return messages


@unittest.skipIf(SKIP, SKIP)
class ServersToPythonCanTest(unittest.TestCase):
    def setUp(self):
        self.broker = mqtt_broker.Broker(USERS)
        self.addCleanup(self.broker.close)
        self.folder = tempfile.mkdtemp(prefix="taverlin-mqtt-bus-", dir=self.broker.folder.name)
        self.rigs = {"lab1": serve(self.broker, "lab1"), "lab2": serve(self.broker, "lab2", can_type=1)}
        for rig in self.rigs.values():
            self.addCleanup(rig.close)
            self.assertTrue(rig.wait_log("mqtt: connected"), "\n".join(rig.log.snapshot()))
        self.reader_auth = self.broker.auth_file(*mqtt_broker.READER)

    def start_logger(self, path, client_id):
        command = [sys.executable, "-m", "can.logger", "-i", "taverlin-mqtt", "-c", self.broker.url(),
                   f"--auth-file={self.reader_auth}", f"--client-id={client_id}", "-f", path]
        logger = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  env=dict(os.environ, PYTHONUNBUFFERED="1"))
        self.addCleanup(lambda: (server_rig.stop(logger), logger.stdout.close()))
        out = server_rig.Lines(logger.stdout)
        connected = out.wait_for(lambda lines: logger.poll() is not None or any("Connected to" in l for l in lines))
        self.assertIsNone(logger.poll(), "\n".join(out.snapshot()))
        self.assertTrue(connected)
        self.assertIn("taverlin-mqtt mqtt://127.0.0.1:%d: lab1-can0, lab2-can0" % self.broker.port,
                      "\n".join(out.snapshot()))
        return logger, out

    def broker_sent(self, client_id):
        """How many frames messages the broker sent to a client, and whether it acknowledged all it was sent."""
        sending = [line for line in self.broker.log_text().splitlines() if f"Sending PUBLISH to {client_id} (d0" in line]
        acknowledged = sum(f"Received PUBACK from {client_id} " in line for line in self.broker.log_text().splitlines())
        return sum("/frames'" in line for line in sending), acknowledged >= len(sending)

    def test_every_frame_once_in_order_per_bus_and_in_blf_and_asc_logs(self):
        typed = {"lab1": classic_frames(COUNT), "lab2": fd_frames(COUNT)}
        bus = can.Bus(interface="taverlin-mqtt", channel=self.broker.url(), user=mqtt_broker.READER[0],
                      password=mqtt_broker.READER[1], client_id="test-bus")
        self.addCleanup(bus.shutdown)
        logs = {kind: os.path.join(self.folder, f"bus.{kind}") for kind in ("blf", "asc")}
        loggers = {kind: self.start_logger(path, f"logger-{kind}") for kind, path in logs.items()}
        before = time.time()
        for prefix, rig in self.rigs.items():
            rig.type(*[cansend(frame) for frame in typed[prefix]])
        messages = receive(bus, 2 * COUNT)
        self.assertIsNone(bus.recv(timeout=0.5), "a frame beyond those typed")
        for prefix, frames in typed.items():
            own = [m for m in messages if m.channel == f"{prefix}-can0"]
            self.assertEqual(frames, [seen(m) for m in own], prefix)
            stamps = [m.timestamp for m in own]
            self.assertEqual(sorted(stamps), stamps)
            self.assertTrue(before - 5 < stamps[0] <= stamps[-1] < time.time() + 5, (before, stamps[0], stamps[-1]))
            self.assertTrue(all(m.is_rx and not m.is_remote_frame and m.dlc == len(m.data) for m in own))
        self.assertEqual({name: {"lost_messages": 0, "duplicate_messages": 0, "dropped_frames": 0}
                          for name in ("lab1-can0", "lab2-can0")}, bus.buses)
        with self.assertRaisesRegex(can.CanOperationError, "is read-only"):
            bus.send(can.Message(arbitration_id=0x1, data=b"\x01", is_extended_id=False))

        # The loggers read the same broker: once they have acknowledged as many
        # batches as the bus got, they hold the same frames.
        for kind in loggers:
            self.assertTrue(wait_until(lambda: self.broker_sent(f"logger-{kind}") == self.broker_sent("test-bus")),
                            (kind, self.broker_sent(f"logger-{kind}"), self.broker_sent("test-bus")))
        time.sleep(1)
        for kind, (logger, out) in loggers.items():
            logger.send_signal(signal.SIGINT)
            self.assertEqual(0, logger.wait(timeout=server_rig.LIMIT), "\n".join(out.snapshot()))
        for kind, path in logs.items():
            with self.subTest(log=kind):
                logged = list(can.LogReader(path))
                for prefix, frames in typed.items():
                    own = [m for m in messages if m.channel == f"{prefix}-can0"]
                    back = [m for m in logged if bus_of(m) == prefix]
                    self.assertEqual(frames, [seen(m) for m in back], prefix)
                    # BLF keeps the start to the millisecond, ASC times since the start.
                    self.assertTrue(all(abs((b.timestamp - back[0].timestamp) - (m.timestamp - own[0].timestamp)) < 2e-5
                                        for b, m in zip(back, own)))
                    if kind == "blf":
                        self.assertLess(abs(back[0].timestamp - own[0].timestamp), 0.002)


class Publisher:
    """The test as a server: a status and hand-made batches under lab9/."""

    def __init__(self, broker):
        self.client = paho.Client(client_id="lab9-test")
        self.client.username_pw_set("lab9", "secret-9")
        self.client.reconnect_delay_set(min_delay=0.1, max_delay=0.5)
        self.client.connect("127.0.0.1", broker.port)
        self.client.loop_start()

    def publish(self, topic, payload, retain=False):
        self.client.publish(topic, payload, qos=1, retain=retain).wait_for_publish()

    def batch(self, sequence, *indices):
        frames = b"".join((1_700_000_000_000_000 + index).to_bytes(8, "little") + (0x300).to_bytes(4, "little") +
                          bytes([0, 1, index]) for index in indices)
        self.publish("lab9/can0/frames", bytes([1, 4]) + b"can0" + sequence.to_bytes(4, "little") +
                     len(indices).to_bytes(2, "little") + frames)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


@unittest.skipIf(SKIP, SKIP)
class BrokerMessagesTest(unittest.TestCase):
    def setUp(self):
        self.broker = mqtt_broker.Broker({"lab9": "secret-9"})
        self.addCleanup(self.broker.close)
        self.publisher = Publisher(self.broker)
        self.addCleanup(self.publisher.close)
        self.publisher.publish("lab9/status", b'{"server":"up","buses":{"can0":"up"}}', retain=True)

    def bus(self, filter="/lab9/+", password=mqtt_broker.READER[1]):
        bus = TaverlinMqttBus(channel=self.broker.url() + filter,
                              auth_file=self.broker.auth_file(mqtt_broker.READER[0], password))
        self.addCleanup(bus.shutdown)
        return bus

    def test_duplicates_are_dropped_and_gaps_logged_and_counted(self):
        bus = self.bus()
        with self.assertLogs("can.taverlin.mqtt", logging.WARNING) as logged:
            for sequence, indices in ((0, (1, 2)), (1, (3,)), (1, (3,)), (0, (1, 2)), (4, (4,)), (5, (5,))):
                self.publisher.batch(sequence, *indices)
            messages = receive(bus, 5)
            self.assertIsNone(bus.recv(timeout=0.5))
        self.assertEqual([1, 2, 3, 4, 5], [m.data[0] for m in messages])
        self.assertEqual({"lab9-can0"}, {m.channel for m in messages})
        self.assertEqual(1_700_000_000.000001, messages[0].timestamp)
        self.assertEqual(["WARNING:can.taverlin.mqtt:lab9-can0: 2 messages lost before message 4"], logged.output)
        self.assertEqual({"lab9-can0": {"lost_messages": 2, "duplicate_messages": 2, "dropped_frames": 0}}, bus.buses)

    def test_a_broker_lost_is_said_and_the_bus_reads_on_once_it_is_back(self):
        bus = self.bus()
        self.publisher.batch(0, 1)
        self.assertEqual([1], [m.data[0] for m in receive(bus, 1)])
        with self.assertLogs("can.taverlin.mqtt", logging.WARNING) as logged:
            self.broker.stop()
            self.assertTrue(wait_until(lambda: any("lost mqtt://" in line for line in logged.output)))
            self.broker.start()
            self.assertTrue(wait_until(lambda: any("connected to" in line for line in logged.output)))
        self.assertIn(f"WARNING:can.taverlin.mqtt:lost {self.broker.url()} (The connection was lost.); trying again",
                      logged.output)
        self.assertIn(f"WARNING:can.taverlin.mqtt:connected to {self.broker.url()} again", logged.output)
        # Subscribed again: the publisher's next batch comes.
        self.assertTrue(wait_until(lambda: self.publisher.client.is_connected()))
        self.publisher.batch(1, 2)
        self.assertEqual([2], [m.data[0] for m in receive(bus, 1)])

    def test_a_wrong_password_and_a_filter_without_buses_are_refused(self):
        # filter, password -> what the refusal says
        rows = [("", "wrong", "refused the connection: Connection Refused: not authorised"),
                ("/lab7/+", mqtt_broker.READER[1], "no server publishes a bus that lab7/[+] matches at mqtt://"),
                ("/lab9/can1", mqtt_broker.READER[1], "no server publishes a bus that lab9/can1 matches")]
        for filter, password, refusal in rows:
            with self.subTest(filter=filter), self.assertRaisesRegex(can.CanInitializationError, refusal):
                self.bus(filter, password)

    def test_a_closed_port_is_said(self):
        with self.assertRaisesRegex(can.CanInitializationError, r"cannot reach mqtt://127.0.0.1:\d+: .*refused"):
            TaverlinMqttBus(channel=f"mqtt://127.0.0.1:{mqtt_broker.free_port()}")


if __name__ == "__main__":
    unittest.main()
