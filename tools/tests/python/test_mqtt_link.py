"""taverlin-server's MQTT link against a real mosquitto on loopback: two
servers, each behind a simulated converter, publish to one broker, which
lets each write only under its own prefix; a subscriber reads the batches
back. Run by scripts/test-server.sh."""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mqtt_broker  # noqa: E402
import server_rig  # noqa: E402

SKIP = mqtt_broker.missing() or (server_rig.under_wine() and "the Windows server has no MQTT link")
USERS = {"lab1": "secret-1", "lab2": "secret-2"}


def serve(broker, prefix, user=None, password=None, qos="1", extra=(), can_type=0):
    """taverlin-server publishing its simulated converter's bus under `prefix`."""
    user = user or prefix
    auth = broker.auth_file(user, password or USERS.get(user, "none"))
    # A short gap between the converter's records lets it send a few
    # hundred frames a second.
    return server_rig.Rig(ini=server_rig.ini_text(loopback_gap_ms=1, can_type=can_type),
                          server_args=["--mqtt", broker.url(), "--mqtt-prefix", prefix, "--mqtt-auth-file", auth,
                                       "--mqtt-qos", qos, *extra])


def frames_typed(identifier, first, count):
    return [f"{identifier:03X}#{index:04X}" for index in range(first, first + count)]


def delivered(subscriber, prefix, bus="can0"):
    """The frames of PREFIX/BUS/frames, duplicates dropped by sequence
    number, and the sequence numbers in the order they came."""
    frames, sequences, seen = [], [], set()
    for payload, _ in subscriber.on(f"{prefix}/{bus}/frames"):
        name, sequence, batch = mqtt_broker.decode_batch(payload)
        assert name == bus
        sequences.append(sequence)
        if sequence not in seen:
            seen.add(sequence)
            frames.extend(batch)
    return frames, sequences


def data_indices(frames):
    return [int.from_bytes(data, "big") for (_, _, _, data) in frames]


@unittest.skipIf(SKIP, SKIP)
class MqttLinkTest(unittest.TestCase):
    # The per-frame form names a bus PREFIX-BUS at the top level.
    ACL = ("user lab1", "topic write lab1-can0/#", "")

    def setUp(self):
        self.broker = mqtt_broker.Broker(USERS, self.ACL)
        self.addCleanup(self.broker.close)
        self.subscriber = mqtt_broker.Subscriber(self.broker)
        self.addCleanup(self.subscriber.close)

    def serve(self, prefix, user=None, password=None, qos="1", extra=()):
        rig = serve(self.broker, prefix, user, password, qos, extra)
        self.addCleanup(rig.close)
        return rig

    def dump(self, *args, user=mqtt_broker.READER[0], password=mqtt_broker.READER[1]):
        """taverlin-dump --mqtt, started once it listens (or has ended)."""
        command = [os.environ["TAVERLIN_DUMP"], "--mqtt", self.broker.url() + "/+/can0",
                   "--mqtt-auth-file", self.broker.auth_file(user, password), *args]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server_rig.stop(process), process.stdout.close(), process.stderr.close()))
        err = server_rig.Lines(process.stderr)
        out = server_rig.Lines(process.stdout)
        err.wait_for(lambda lines: process.poll() is not None or any("listening on" in l for l in lines))
        return process, out, err

    def connected(self, rig):
        self.assertTrue(rig.wait_log("mqtt: connected"), "\n".join(rig.log.snapshot()))

    def last_json(self, topic):
        messages = self.subscriber.on(topic)
        return json.loads(messages[-1][0]) if messages else None

    def test_two_servers_publish_every_frame_once_in_order_under_their_prefix(self):
        count = 300
        rigs = {"lab1": self.serve("lab1"), "lab2": self.serve("lab2")}
        for rig in rigs.values():
            self.connected(rig)
        self.assertTrue(self.subscriber.wait_for(lambda: all(self.last_json(f"{p}/status") for p in rigs)))
        dump, out, err = self.dump("-n", str(2 * count))
        self.assertIn("listening on lab1-can0, lab2-can0", "\n".join(err.snapshot()))
        for prefix, rig in rigs.items():
            rig.type(*frames_typed(0x100 if prefix == "lab1" else 0x200, 0, count))
        for prefix in rigs:
            self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, prefix)[0]) >= count),
                            f"{prefix}: {len(delivered(self.subscriber, prefix)[0])} of {count} frames")
            frames, sequences = delivered(self.subscriber, prefix)
            self.assertEqual(list(range(len(sequences))), sequences)
            self.assertEqual(list(range(count)), data_indices(frames))
            self.assertEqual({0x100 if prefix == "lab1" else 0x200}, {word for (_, word, _, _) in frames})
            stamps = [micros for (micros, _, _, _) in frames]
            self.assertEqual(sorted(stamps), stamps)
            self.assertLess(abs(stamps[-1] / 1e6 - time.time()), 60)
            self.assertEqual({"server": "up", "buses": {"can0": "up"}}, self.last_json(f"{prefix}/status"))
        self.assertEqual(0, dump.wait(timeout=server_rig.LIMIT), "\n".join(err.snapshot()))
        lines = [line.split() for line in out.snapshot()]
        self.assertEqual(2 * count, len(lines))
        # Sorted per bus: batches of two servers reach the broker up to a
        # batch's wait apart, beyond what the dump holds a frame to sort.
        for prefix, identifier in (("lab1", "100"), ("lab2", "200")):
            own = [words for words in lines if words[1] == f"{prefix}-can0"]
            self.assertEqual([f"{identifier}#{index:04X}" for index in range(count)], [frame for (_, _, frame) in own])
            stamps = [float(stamp.strip("()")) for (stamp, _, _) in own]
            self.assertEqual(sorted(stamps), stamps)
        status = rigs["lab1"].close()
        self.assertEqual(0, status)
        self.assertTrue(self.subscriber.wait_for(lambda: self.last_json("lab1/status")["server"] == "down"))
        final = self.last_json("lab1/can0/counters")
        self.assertEqual((count, 0), (final["received_frames"], final["dropped_frames"]))

    def test_a_server_cannot_publish_outside_its_users_prefix(self):
        outsider = self.serve("lab3", user="lab1")
        insider = self.serve("lab2")
        for rig in (outsider, insider):
            self.connected(rig)
            rig.type(*frames_typed(0x300, 0, 20))
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab2")[0]) >= 20))
        self.assertTrue(self.subscriber.wait_for(lambda: "Denied PUBLISH from taverlin-lab3" in self.broker.log_text()),
                        "the broker saw no refused batch")
        self.assertEqual([], [topic for (topic, _, _) in self.subscriber.messages if topic.startswith("lab3/")])

    def test_a_wrong_password_is_refused_and_said_so_while_the_bus_is_served(self):
        rig = self.serve("lab1", password="wrong")
        self.assertTrue(rig.wait_log("refused the connection"), "\n".join(rig.log.snapshot()))
        line = [l for l in rig.log.snapshot() if "refused the connection" in l][0]
        self.assertIn("not authorised", line)
        self.assertIn("--mqtt-auth-file", line)
        self.assertNotIn("wrong", line)
        with rig.connect() as client:
            self.assertIn(b"< hi >", client.recv(64))
        dump, _, err = self.dump(password="wrong")
        self.assertEqual(1, dump.wait(timeout=server_rig.LIMIT))
        self.assertIn("refused the connection: Connection Refused: not authorised", "\n".join(err.snapshot()))

    def test_the_per_frame_form_carries_stamp_extended_flag_and_data_byte_for_byte(self):
        rig = self.serve("lab1", extra=["--mqtt-per-frame"])
        self.connected(rig)
        before = time.time()
        rig.type("123#AABB", "1ABCDEF0#01", "7FF#", "12345678#1122334455667788")
        expected = [("lab1-can0/291", 0, b"\xaa\xbb"), ("lab1-can0/448585456", 1, b"\x01"), ("lab1-can0/2047", 0, b""),
                    ("lab1-can0/305419896", 1, bytes.fromhex("1122334455667788"))]
        got = lambda: [(topic, payload) for (topic, payload, _) in self.subscriber.messages if topic.startswith("lab1-can0/")]
        self.assertTrue(self.subscriber.wait_for(lambda: len(got()) >= len(expected)), got())
        stamps = []
        for (topic, payload), (want_topic, flags, data) in zip(got(), expected):
            self.assertEqual(want_topic, topic)
            stamps.append(int.from_bytes(payload[:8], "little"))
            self.assertEqual(bytes([flags]) + data, payload[8:])
        self.assertEqual(sorted(stamps), stamps)
        self.assertTrue(before - 5 < stamps[0] / 1e6 < time.time() + 5, stamps)
        self.assertEqual([], delivered(self.subscriber, "lab1")[0], "batches beside the per-frame form")

    def test_the_status_says_the_converter_is_gone_and_up_again_and_its_frames_flow_again(self):
        rig = self.serve("lab1", extra=["--when-gone", "wait"])
        self.connected(rig)
        bus_state = lambda: ((self.last_json("lab1/status") or {}).get("buses") or {}).get("can0", "")
        self.assertTrue(self.subscriber.wait_for(lambda: bus_state() == "up"), bus_state())
        rig.type(*frames_typed(0x100, 0, 3))
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= 3))
        rig.sims[0].stop()
        self.assertTrue(self.subscriber.wait_for(lambda: bus_state().startswith("gone: ")), bus_state())
        kept = json.loads(mqtt_broker.retained(self.broker, "lab1/status"))
        self.assertEqual("up", kept["server"])
        self.assertTrue(kept["buses"]["can0"].startswith("gone: "), kept)
        rig.sims[0].start()
        self.assertTrue(self.subscriber.wait_for(lambda: bus_state() == "up"), bus_state())
        self.assertTrue(rig.wait_log("the converter is back"), "\n".join(rig.log.snapshot()))
        self.assertEqual({"server": "up", "buses": {"can0": "up"}},
                         json.loads(mqtt_broker.retained(self.broker, "lab1/status")))
        # The reopened port's first frames follow a quiet gap, as at the start.
        time.sleep(0.1)
        rig.type(*frames_typed(0x100, 3, 3))
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= 6),
                        delivered(self.subscriber, "lab1")[0])
        self.assertEqual(list(range(6)), data_indices(delivered(self.subscriber, "lab1")[0]))

    def test_frames_of_a_broker_outage_under_load_come_once_in_order_or_count_as_dropped(self):
        count = 3000
        rig = self.serve("lab1")
        self.connected(rig)
        typer = threading.Thread(target=lambda: [rig.type(*frames_typed(0x123, first, 50)) or time.sleep(0.15)
                                                 for first in range(0, count, 50)])
        typer.start()
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= 100))
        self.broker.stop()
        self.assertTrue(rig.wait_log("mqtt: lost"), "\n".join(rig.log.snapshot()))
        time.sleep(5)
        self.broker.start()
        typer.join()
        self.assertTrue(rig.wait_log("mqtt: connected", 2), "\n".join(rig.log.snapshot()))
        self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= count)
        self.assertEqual(0, rig.close())
        self.assertTrue(self.subscriber.wait_for(lambda: (self.last_json("lab1/status") or {}).get("server") == "down"))
        frames, sequences = delivered(self.subscriber, "lab1")
        final = self.last_json("lab1/can0/counters")
        self.assertEqual(count, final["received_frames"])
        self.assertEqual(count, len(frames) + final["dropped_frames"])
        indices = data_indices(frames)
        self.assertEqual(sorted(set(indices)), indices, "a frame twice or out of order")
        unique = sorted(set(sequences))
        self.assertEqual(list(range(len(unique))) if final["dropped_frames"] == 0 else unique, unique)


EXTENDED, REMOTE, FD = 0x80000000, 0x40000000, 0x20000000
SENT_MARK = 0x02
SENDERS = {"sender": "send-secret", "intruder": "intruder-secret"}


@unittest.skipIf(SKIP, SKIP)
class MqttSendTest(unittest.TestCase):
    """--mqtt-send: the server reads PREFIX/BUS/send, which only the user
    "sender" may write."""
    ACL = ("user sender", "topic write lab1/+/send", "")
    TOPIC = "lab1/can0/send"

    def setUp(self):
        self.broker = mqtt_broker.Broker({**USERS, **SENDERS}, self.ACL)
        self.addCleanup(self.broker.close)
        self.subscriber = mqtt_broker.Subscriber(self.broker)
        self.addCleanup(self.subscriber.close)

    def serve(self, *extra):
        rig = server_rig.Rig(server_args=["--mqtt", self.broker.url(), "--mqtt-prefix", "lab1", "--mqtt-auth-file",
                                          self.broker.auth_file("lab1", USERS["lab1"]), *extra])
        self.addCleanup(rig.close)
        self.assertTrue(rig.wait_log("mqtt: connected"), "\n".join(rig.log.snapshot()))
        return rig

    def send(self, frames, user="sender", retain=False):
        mqtt_broker.publish(self.broker, user, SENDERS[user], self.TOPIC, mqtt_broker.encode_batch("any", frames),
                            retain)

    def subscribed(self):
        return self.subscriber.wait_for(lambda: f"taverlin-lab1 1 {self.TOPIC}" in self.broker.log_text())

    def refusals(self):
        return [payload.decode() for (payload, _) in self.subscriber.on("lab1/can0/refusals")]

    def test_a_batch_on_the_send_topic_goes_to_the_bus_byte_for_byte_marked_as_sent_by_mqtt(self):
        rig = self.serve("--mqtt-send", "--verbose")
        self.assertTrue(self.subscribed(), self.broker.log_text())
        client = rig.connect()
        self.addCleanup(client.close)
        client.settimeout(server_rig.LIMIT)
        client.sendall(b"< open can0 >< rawmode >< txmarks >")
        seen = b""
        while seen.count(b"< ok >") < 3:
            seen += client.recv(4096)
        frames = [(0x123, 0, b"\xaa\xbb"), (EXTENDED | 0x1ABCDEF0, 0, b"\x01"), (0x7FF, 0, b""),
                  (REMOTE | 0x10, 0, bytes(3)), (0x20, 0xC0, bytes(range(1, 9)))]
        self.send(frames)
        self.assertEqual(["123#AABB", "1ABCDEF0#01", "7FF#", "010#R3", "020#0102030405060708_C"],
                         rig.on_bus(len(frames)))
        # A socketcand client sees them as another client's frames.
        while seen.count(b" tx >") < len(frames):
            seen += client.recv(4096)
        self.assertIn(b"< frame 123 ", seen)
        self.assertEqual(len(frames), seen.count(b" tx >"))
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= len(frames)))
        published = delivered(self.subscriber, "lab1")[0]
        self.assertEqual([(word, flags | SENT_MARK, data) for (word, flags, data) in frames],
                         [(word, flags, data) for (_, word, flags, data) in published])
        self.assertEqual(len(frames), rig.log_count("mqtt sends "))
        self.assertEqual([], self.refusals())

    def test_what_the_bus_or_the_layout_cannot_carry_is_refused_on_the_refusals_topic_and_logged(self):
        rig = self.serve("--mqtt-send")
        self.assertTrue(self.subscribed(), self.broker.log_text())
        rows = [
            ("a standard identifier past 7FF", [(0x800, 0, b"")], "frame 0 has a standard identifier of 800"),
            ("nine bytes classic", [(0x123, 0, bytes(9))], "frame 0 has a length of 9 bytes"),
            ("CAN FD on the classic converter", [(FD | 0x123, 1, b"\x11")], "frame 123##111 not sent: the bus would lose"),
            ("the rate switch on a classic frame", [(0x123, 1, b"")], "the bit rate switch of CAN FD on a classic"),
            ("a remote CAN FD frame", [(FD | REMOTE | 0x5, 0, b"")], "a remote frame marked CAN FD"),
        ]
        for count, (name, frames, says) in enumerate(rows, 1):
            self.send(frames)
            self.assertTrue(self.subscriber.wait_for(lambda: len(self.refusals()) >= count), name)
            refusal = self.refusals()[-1]
            self.assertTrue(refusal.startswith("< error ") and refusal.endswith(" >"), refusal)
            self.assertIn(says, refusal, name)
            self.assertTrue(rig.wait_log("mqtt can0 sent error: " + refusal[len("< error "):-2]), name)
        # Nothing of the refused messages reached the bus: the next frame is the first there.
        self.send([(0x321, 0, b"\x01")])
        self.assertEqual(["321#01"], rig.on_bus(1))
        self.assertFalse([payload for (payload, retain) in self.subscriber.on("lab1/can0/refusals") if retain])

    def test_frames_beyond_the_send_queue_are_refused_each_and_the_rest_sent(self):
        # At a 20 ms gap a frame takes about 22 ms of the line: the queue's
        # second of line time holds some 45 of them.
        count = 150
        rig = self.serve("--mqtt-send")
        self.assertTrue(self.subscribed(), self.broker.log_text())
        self.send([(0x100, 0, index.to_bytes(2, "big")) for index in range(count)])
        full = lambda: [r for r in self.refusals() if "not sent: the line is full" in r]
        self.assertTrue(self.subscriber.wait_for(lambda: full() and len(delivered(self.subscriber, "lab1")[0]) +
                                                 len(full()) >= count),
                        (len(full()), len(delivered(self.subscriber, "lab1")[0])))
        # The queue makes room as the line carries frames, so a later frame
        # may go after earlier ones were refused: each frame either went, in
        # order, or was refused.
        sent = data_indices(delivered(self.subscriber, "lab1")[0])
        refused = [int(r.split("#")[1].split()[0], 16) for r in full()]
        self.assertEqual(sorted(sent), sent)
        self.assertEqual(list(range(count)), sorted(sent + refused))
        self.assertGreater(len(sent), 10)
        self.assertEqual([f"100#{index:04X}" for index in sent], rig.on_bus(len(sent)))
        # The log says where each run of refusals began, and the refusals
        # themselves no more than ten a second, as a client's.
        self.assertTrue(1 <= rig.log_count("mqtt: frames refused from 100#") <= len(refused))
        self.assertGreater(len(refused), 10)
        self.assertEqual(10, rig.log_count("mqtt can0 sent error: "))

    def test_a_retained_message_is_refused_not_sent(self):
        self.send([(0x111, 0, b"\x01")], retain=True)
        rig = self.serve("--mqtt-send")
        self.assertTrue(self.subscriber.wait_for(lambda: self.refusals()), self.broker.log_text())
        self.assertIn("a retained message on lab1/can0/send is not sent", self.refusals()[0])
        self.send([(0x222, 0, b"")])
        self.assertEqual(["222#"], rig.on_bus(1))

    def test_without_mqtt_send_the_topic_is_not_subscribed_and_its_frames_go_nowhere(self):
        rig = self.serve()
        self.send([(0x123, 0, b"\x01")])
        self.assertTrue(self.subscriber.wait_for(lambda: self.subscriber.on(self.TOPIC)))
        # A frame from the bus, published after the broker had the one to
        # send, and the only frame seen: nothing went the other way.
        rig.type("456#02")
        self.assertTrue(self.subscriber.wait_for(lambda: len(delivered(self.subscriber, "lab1")[0]) >= 1))
        self.assertEqual([(0x456, 0)], [(word, flags) for (_, word, flags, _) in delivered(self.subscriber, "lab1")[0]])
        self.assertEqual([], rig.sim_out.snapshot())
        self.assertNotIn("SUBSCRIBE from taverlin-lab1", self.broker.log_text())

    def test_a_user_the_acl_does_not_let_write_the_send_topic_sends_nothing(self):
        rig = self.serve("--mqtt-send")
        self.assertTrue(self.subscribed(), self.broker.log_text())
        self.send([(0x666, 0, b"\x66")], user="intruder")
        self.assertTrue(self.subscriber.wait_for(lambda: "Denied PUBLISH from intruder" in self.broker.log_text()),
                        self.broker.log_text())
        self.send([(0x123, 0, b"\x01")])
        self.assertEqual(["123#01"], rig.on_bus(1))
        self.assertEqual([], self.refusals())


@unittest.skipIf(SKIP or not os.access(mqtt_broker.OPENSSL, os.X_OK),
                 SKIP or "openssl is missing (scripts/install-deps.sh installs it)")
class MqttTlsTest(unittest.TestCase):
    """mqtts:// to a broker whose certificate a test authority signed, for
    127.0.0.1 or for another host."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="taverlin-tls-")
        self.addCleanup(folder.cleanup)
        self.authority, self.certificates = mqtt_broker.make_certificates(
            folder.name, {"loopback": "DNS:localhost,IP:127.0.0.1", "elsewhere": "DNS:broker.example"})

    def test_the_certificate_is_checked_against_the_authority_and_the_host_unless_insecure(self):
        rows = [
            ("made for 127.0.0.1", "loopback", ["--mqtt-ca", self.authority], None),
            ("made for another host", "elsewhere", ["--mqtt-ca", self.authority],
             "the broker's certificate is not made for the host 127.0.0.1"),
            ("another host, unchecked", "elsewhere", ["--mqtt-insecure"], None),
        ]
        for name, stem, extra, refusal in rows:
            with self.subTest(name):
                broker = mqtt_broker.Broker(USERS, tls=(self.authority, *self.certificates[stem]))
                self.addCleanup(broker.close)
                subscriber = mqtt_broker.Subscriber(broker)
                self.addCleanup(subscriber.close)
                rig = server_rig.Rig(server_args=["--mqtt", broker.tls_url(), "--mqtt-prefix", "lab1",
                                                  "--mqtt-auth-file", broker.auth_file("lab1", USERS["lab1"]), *extra])
                self.addCleanup(rig.close)
                if refusal:
                    self.assertTrue(rig.wait_log(refusal), "\n".join(rig.log.snapshot()))
                    with rig.connect() as client:
                        self.assertIn(b"< hi >", client.recv(64))
                    self.assertEqual(0, rig.log_count("mqtt: connected"))
                    continue
                self.assertTrue(rig.wait_log("mqtt: connected to " + broker.tls_url()), "\n".join(rig.log.snapshot()))
                rig.type(*frames_typed(0x123, 0, 5))
                self.assertTrue(subscriber.wait_for(lambda: len(delivered(subscriber, "lab1")[0]) >= 5))
                self.assertEqual(list(range(5)), data_indices(delivered(subscriber, "lab1")[0]))


if __name__ == "__main__":
    unittest.main()
