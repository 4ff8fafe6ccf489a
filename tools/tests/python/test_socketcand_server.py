"""taverlin-server with real socketcand clients (python-can's interface and
its logger) and with hostile ones over raw TCP. All traffic stays on the
loopback address; the server listens on a port the system picks.

    TAVERLIN_SERVER=build/linux/tools/server/taverlin-server \
    TAVERLIN_SIM=build/linux/tools/taverlin-sim python3 test_socketcand_server.py
"""

import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bindings", "python", "tests"))

import can  # noqa: E402

from server_rig import LIMIT, Lines, Rig, ini_text, server_command, under_wine  # noqa: E402


def bus(rig):
    return can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=rig.port)


def receive(client, count):
    messages = []
    deadline = time.monotonic() + LIMIT
    while len(messages) < count and time.monotonic() < deadline:
        message = client.recv(0.5)
        if message is not None:
            messages.append(message)
    return messages


def text(message):
    return f"{message.arbitration_id:03X}#{message.data.hex().upper()}"


def read_until(sock, marker, limit=LIMIT):
    """What the server wrote until `marker` appeared, or the connection ended."""
    sock.settimeout(limit)
    data = b""
    while marker not in data:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, ConnectionResetError):
            break
        if not chunk:
            break
        data += chunk
    return data


def closed_by_server(sock, limit=LIMIT):
    sock.settimeout(limit)
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class RealClients(unittest.TestCase):
    """Two python-can socketcand buses at once, as two programs of a user."""

    def setUp(self):
        self.rig = Rig()
        self.first = bus(self.rig)
        self.second = bus(self.rig)
        self.assertTrue(self.rig.wait_log("connected", 2))

    def tearDown(self):
        self.first.shutdown()
        self.second.shutdown()
        self.assertEqual(self.rig.close(), 0, "the server ends with 0 on SIGTERM")

    def test_frames_typed_at_the_converter_reach_both_clients(self):
        typed = ["123#1122334455667788", "7FF#0000000000000001", "456#A1A2A3A4A5A6A7A8"]
        time.sleep(0.2)  # both clients are past the reply of rawmode
        self.rig.type(*typed)
        for client in (self.first, self.second):
            self.assertEqual([text(m) for m in receive(client, len(typed))], typed)

    def test_frames_of_each_client_reach_the_bus_in_order(self):
        # Within each client's share of the send queue (a third of a second
        # of the line's time each): python-can does not hear of a refusal.
        for i in range(10):
            self.first.send(can.Message(arbitration_id=0x100 + i, data=[1, i], is_extended_id=False))
            self.second.send(can.Message(arbitration_id=0x200 + i, data=[2, i], is_extended_id=False))
        on_bus = self.rig.on_bus(20)
        self.assertIsNotNone(on_bus, self.rig.sim_out.snapshot())
        self.assertEqual([f for f in on_bus if f.startswith("1")], [f"{0x100 + i:03X}#01{i:02X}" for i in range(10)])
        self.assertEqual([f for f in on_bus if f.startswith("2")], [f"{0x200 + i:03X}#02{i:02X}" for i in range(10)])

    def test_extended_identifiers_travel_both_ways(self):
        self.first.send(can.Message(arbitration_id=0x1ABCDE01, data=[0xF1], is_extended_id=True))
        self.assertEqual(self.rig.on_bus(1), ["1ABCDE01#F1"])
        time.sleep(0.2)
        self.rig.type("00000123#0102030405060708")
        self.assertEqual([m.arbitration_id for m in receive(self.second, 2)], [0x1ABCDE01, 0x123])

    def test_a_frame_one_client_sends_reaches_the_bus_and_the_others_not_itself(self):
        time.sleep(0.2)
        self.first.send(can.Message(arbitration_id=0x111, data=[1, 2], is_extended_id=False))
        self.assertEqual(self.rig.on_bus(1), ["111#0102"])
        self.rig.type("222#0304")
        self.assertEqual([text(m) for m in receive(self.second, 2)], ["111#0102", "222#0304"])
        self.assertEqual([text(m) for m in receive(self.first, 1)], ["222#0304"], "not back to its sender")


class Logger(unittest.TestCase):
    def test_logger_records_both_directions_while_another_client_sends(self):
        rig = Rig()
        folder = tempfile.TemporaryDirectory()
        log = os.path.join(folder.name, "bus.log")
        logger = subprocess.Popen([sys.executable, "-m", "can.logger", "-i", "socketcand", "-c", "can0",
                                   "--host=127.0.0.1", f"--port={rig.port}", "-f", log],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            self.assertTrue(rig.wait_log("connected"), rig.log.snapshot())
            time.sleep(0.5)
            sender = bus(rig)
            for i in range(10):
                sender.send(can.Message(arbitration_id=0x300 + i, data=[i] * 8, is_extended_id=False))
            self.assertIsNotNone(rig.on_bus(10))
            rig.type(*[f"{0x400 + i:03X}#{i:016X}" for i in range(5)])
            time.sleep(0.5)
            sender.shutdown()
        finally:
            logger.send_signal(signal.SIGINT)
            logger.wait(timeout=LIMIT)
            logger.stderr.close()
        with open(log) as file:
            frames = [line.split()[2] for line in file if line.strip()]
        self.assertEqual([f.split("#")[0][-3:] for f in frames],
                         [f"{0x300 + i:03X}" for i in range(10)] + [f"{0x400 + i:03X}" for i in range(5)])
        self.assertEqual(rig.close(), 0)
        folder.cleanup()


class MonitorAndSender(unittest.TestCase):
    """taverlin-dump and taverlin-send on one converter through the server."""

    def test_dump_sees_what_send_puts_on_the_bus(self):
        rig = Rig()
        server = f"127.0.0.1:{rig.port}/can0"
        dump = subprocess.Popen([os.environ["TAVERLIN_DUMP"], "-n", "4", "-T", "10000", "--server", server],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertTrue(rig.wait_log("connected"))
            time.sleep(0.3)
            sent = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", server, "123#1122334455667788",
                                   "12345678#0102030405060708", "7FF#0000000000000000"],
                                  capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertIsNotNone(rig.on_bus(3))
            rig.type("456#AA")
            out, err = dump.communicate(timeout=LIMIT)
        finally:
            if dump.poll() is None:
                dump.kill()
                dump.communicate()
        self.assertEqual(dump.returncode, 0, err)
        self.assertEqual([line.split()[1:] for line in out.splitlines()],
                         [["can0", "123#1122334455667788"], ["can0", "12345678#0102030405060708"],
                          ["can0", "7FF#0000000000000000"], ["can0", "456#AA"]])
        refused = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", server, "123##1AABB"],
                                 capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("CAN FD frame on a classic CAN bus", refused.stderr)
        wrong_bus = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", f"127.0.0.1:{rig.port}/can9", "123#"],
                                   capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(wrong_bus.returncode, 1)
        self.assertIn("unknown bus 'can9'", wrong_bus.stderr)
        self.assertEqual(rig.close(), 0)

    def test_a_frame_the_library_refuses_is_reported_before_the_echo(self):
        rig = Rig(play_converter=True)
        server = f"127.0.0.1:{rig.port}/can0"
        try:
            sent = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", server, "123#11"],
                                  capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertEqual(len(rig.peer.read_bytes(13)), 13)
            sock = raw_client(rig, b"< open can0 >< rawmode >")
            rig.peer.hold_line()
            sock.sendall(b"< send 123 1 22 >< echo >")
            answer = read_until(sock, b"< echo >")
            self.assertIn(b"not sent: the converter refused it", answer)
            self.assertLess(answer.index(b"refused"), answer.index(b"< echo >"))
            refused = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", server, "123#33"],
                                     capture_output=True, text=True, timeout=LIMIT)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("the converter refused it", refused.stderr)
            rig.peer.hold_line(False)
            sock.sendall(b"< send 123 1 44 >< echo >")
            self.assertNotIn(b"error", read_until(sock, b"< echo >"))
            self.assertEqual(rig.peer.read_bytes(13).hex(), "01000001234400000000000000",
                             "only the frame sent after the line came back")
            sock.close()
        finally:
            self.assertEqual(rig.close(), 0)

    def test_clients_are_told_and_the_server_fails_when_the_converter_goes_away(self):
        rig = Rig(play_converter=True)
        sock = raw_client(rig, b"< open can0 >< rawmode >")
        rig.peer.hang_up()
        self.assertIn(b"< error the converter went away: ", read_until(sock, b" >"))
        self.assertTrue(closed_by_server(sock))
        sock.close()
        self.assertEqual(rig.server.wait(timeout=LIMIT), 1, "a service manager sees a failure")
        self.assertTrue(rig.wait_log("stopping: the converter went away"))
        self.assertEqual(rig.close(), 1)

    def test_the_tools_print_the_reason_the_server_gives(self):
        rig = Rig(play_converter=True)
        server = f"127.0.0.1:{rig.port}/can0"
        dump = subprocess.Popen([os.environ["TAVERLIN_DUMP"], "--server", server],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        err = Lines(dump.stderr)
        try:
            self.assertTrue(err.wait_for(lambda lines: [l for l in lines if "listening" in l]), err.snapshot())
            rig.peer.hang_up()
            self.assertEqual(dump.wait(timeout=LIMIT), 1, err.snapshot())
        finally:
            if dump.poll() is None:
                dump.kill()
                dump.wait()
        self.assertTrue(err.wait_for(lambda lines: [l for l in lines if l.startswith(
            "taverlin-dump: the server closed the connection: the converter went away: ")]), err.snapshot())
        self.assertEqual(rig.server.wait(timeout=LIMIT), 1)
        self.assertEqual(rig.close(), 1)


def raw_client(rig, commands=b"< open can0 >"):
    """A raw connection past the greeting and the replies to `commands`."""
    sock = rig.connect()
    read_until(sock, b"< hi >")
    sock.sendall(commands)
    replies = b""
    while replies.count(b"< ok >") < commands.count(b"<"):
        chunk = read_until(sock, b"< ok >")
        if not chunk:
            break
        replies += chunk
    return sock


def frames_in(data):
    """The frame words of '< frame ID T DATA >' messages: 'ID#DATA'."""
    words = [m.split() for m in data.decode().split(">") if m.strip().startswith("< frame")]
    return [f"{w[2]}#{w[4] if len(w) > 4 else ''}" for w in words]


def frames_data(sock, count):
    """What the server wrote until `count` frame messages had come."""
    data = b""
    deadline = time.monotonic() + LIMIT
    while len(frames_in(data)) < count and time.monotonic() < deadline:
        data += read_until(sock, b">", 1.0)
    return data


def frames_until(sock, count):
    return frames_in(frames_data(sock, count))


def stamped_frames(data):
    """(words after the time, seconds) of each '< frame ID T ... >' message."""
    messages = [m.split() for m in data.decode().split(">") if m.strip().startswith("< frame")]
    return [(" ".join([w[2]] + w[4:]), float(w[3])) for w in messages]


class OtherClientsFrames(unittest.TestCase):
    """A frame that one client sends, as the others see it: stamped on the
    clock of received frames, marked when asked, back to its sender when asked."""

    def test_marks_own_frames_and_one_clock(self):
        rig = Rig()
        try:
            marked = raw_client(rig, b"< open can0 >< rawmode >< txmarks >")
            own = raw_client(rig, b"< open can0 >< rawmode >< recvown >")
            time.sleep(0.2)
            own.sendall(b"< send 123 2 11 22 >< echo >")
            self.assertEqual([f for f, _ in stamped_frames(read_until(own, b"< echo >"))], ["123 1122"])
            self.assertEqual(rig.on_bus(1), ["123#1122"])
            rig.type("456#33")
            seen = stamped_frames(frames_data(marked, 2))
            self.assertEqual([f for f, _ in seen], ["123 1122 tx", "456 33"])
            (_, sent_at), (_, received_at) = seen
            self.assertLessEqual(sent_at, received_at)
            self.assertLess(received_at - sent_at, LIMIT)
            self.assertLess(abs(sent_at - time.time()), LIMIT, "wall-clock seconds, as received frames")
            marked.close()
            own.close()
        finally:
            self.assertEqual(rig.close(), 0)


def numbers(data, word):
    """The numbers of each '< WORD n ... >' message, in order."""
    messages = [m.split() for m in data.decode().split(">") if m.strip().startswith("< " + word + " ")]
    return [[int(n) for n in m[2:]] for m in messages]


class Statistics(unittest.TestCase):
    """socketcand's statistics (< stat rbytes rpackets tbytes tpackets >) and
    this server's < counters >, against the frames that were sent and received."""

    def test_figures_match_the_traffic(self):
        rig = Rig()
        try:
            control = raw_client(rig, b"< open can0 >< controlmode >")
            control.sendall(b"< statistics 100 >")
            raw = raw_client(rig, b"< open can0 >< rawmode >")
            raw.sendall(b"< statistics 200 >")
            time.sleep(0.2)
            sender = bus(rig)
            for length in (0, 1, 2, 8, 8):
                sender.send(can.Message(arbitration_id=0x100 + length, data=[7] * length, is_extended_id=False))
            self.assertIsNotNone(rig.on_bus(5))
            rig.type("201#1122334455667788", "202#11", "203#")
            expected = [9, 3, 19, 5]
            data = b""
            deadline = time.monotonic() + LIMIT
            while (not numbers(data, "stat") or numbers(data, "stat")[-1] != expected) and time.monotonic() < deadline:
                data += read_until(control, b">", 1.0)
            stats = numbers(data, "stat")
            self.assertEqual(stats[-1], expected, data)
            self.assertEqual(stats, sorted(stats), "the figures only grow")
            self.assertNotIn(b"< frame", data, "control mode sends no frames")
            inline = frames_data(raw, 8) + read_until(raw, b"< stat 9 3 19 5 >")
            self.assertIn(b"< stat 9 3 19 5 >", inline, "statistics inline with the frames of raw mode")

            raw.sendall(b"< statistics 0 >< counters >")
            data = b""
            while not re.search(rb"< counters [^>]*>", data) and time.monotonic() < deadline + LIMIT:
                data += read_until(raw, b">", 1.0)
            counters = numbers(re.search(rb"< counters [^>]*>", data).group(0), "counters")
            self.assertEqual(len(counters), 1)
            bytes_read, bytes_written, records, given_up, not_carried, timeouts, lost = counters[0]
            self.assertEqual(records, 3)
            self.assertEqual(bytes_written, 5 * 13, "five FormatConversion records of 13 bytes")
            self.assertEqual(bytes_read, 3 * 13)
            self.assertEqual([given_up, not_carried, timeouts, lost], [0, 0, 0, 0])
            time.sleep(0.5)
            self.assertNotIn(b"< stat", drain_for(raw, 0.5), "statistics 0 ends them")

            fresh = raw_client(rig, b"")
            fresh.sendall(b"< counters >< counters names >< statistics 5 >< open can0 >< statistics 5 >"
                          b"< statistics x >< echo >")
            answer = read_until(fresh, b"< echo >")
            self.assertRegex(answer, rb"^< counters 39 65 3 0 0 0 0 >< counters bytes_read=39 bytes_written=65 "
                                     rb"records_decoded=3 bytes_given_up=0 frames_not_carried=0 write_timeouts=0 "
                                     rb"line_lost=0 boundary_changes=\d+ undecided_boundaries=\d+ "
                                     rb"wrong_record_size=0 >",
                             "the first release's seven by position, then every field by name")
            self.assertIn(b"< error no bus is open", answer)
            self.assertIn(b"more often than every 10 ms are not served", answer)
            self.assertIn(b"malformed interval 'x'", answer)
            sender.shutdown()
            for sock in (control, raw, fresh):
                sock.close()
        finally:
            self.assertEqual(rig.close(), 0)


class BroadcastManager(unittest.TestCase):
    """BCM mode: cyclic send jobs and receive subscriptions."""

    def setUp(self):
        self.rig = Rig()

    def tearDown(self):
        self.assertEqual(self.rig.close(), 0)

    def test_cyclic_job_added_updated_deleted(self):
        sock = raw_client(self.rig)
        sock.sendall(b"< add 0 100000 123 2 11 22 >")
        self.assertIsNotNone(self.rig.on_bus(3), "every 100 ms")
        sock.sendall(b"< update 123 2 33 44 >")
        time.sleep(0.35)
        sock.sendall(b"< delete 123 >< echo >")
        self.assertIn(b"< echo >", read_until(sock, b"< echo >"))
        time.sleep(0.3)
        on_bus = self.rig.on_bus(1)
        count = len(on_bus)
        time.sleep(0.4)
        self.assertEqual(len(self.rig.on_bus(1)), count, "nothing after the delete")
        self.assertEqual(on_bus[0], "123#1122")
        self.assertEqual(on_bus[-1], "123#3344", "the update changed the job's frame")
        self.assertTrue(set(on_bus) <= {"123#1122", "123#3344"}, on_bus)
        sock.sendall(b"< delete 123 >< update 456 0 >")
        self.assertIn(b"no cyclic job", read_until(sock, b"no cyclic job"))
        sock.sendall(b"< add 0 10 123 0 >")
        self.assertIn(b"below 1 ms", read_until(sock, b"below 1 ms"))
        sock.close()

    def test_subscriptions_choose_the_frames(self):
        sock = raw_client(self.rig)
        sock.sendall(b"< subscribe 0 0 123 >< filter 0 0 456 1 F0 >< echo >")
        read_until(sock, b"< echo >")
        self.rig.type("789#0102030405060708", "123#0102030405060708", "456#1100000000000000",
                      "456#1200000000000000", "456#2100000000000000")
        first = frames_until(sock, 3)
        sock.sendall(b"< unsubscribe 456 >< echo >")
        read_until(sock, b"< echo >")
        self.rig.type("456#3300000000000000", "123#0000000000000000")
        self.assertEqual(first + frames_until(sock, 1), ["123#0102030405060708", "456#1100000000000000",
                                                         "456#2100000000000000", "123#0000000000000000"])
        sock.close()


def fd_send(identifier, flags, data):
    """< fdsend ID FLAGS LEN DATA > as other socketcand clients write it, LEN hex as send's."""
    words = " ".join(f"{byte:02X}" for byte in data)
    return f"< fdsend {identifier} {flags:X} {len(data):X} {words} >".encode()


FDFRAME = re.compile(rb"< fdframe ([0-9A-F]+) ([0-9A-F]) \d+\.\d{6} ([0-9A-F]*) >")


def fdframes_until(sock, count):
    """(ID, FLAGS, DATA) of the first `count` fdframe messages in the common form."""
    data = b""
    deadline = time.monotonic() + LIMIT
    while len(FDFRAME.findall(data)) < count and time.monotonic() < deadline:
        data += read_until(sock, b">", 1.0)
    return [tuple(part.decode() for part in found) for found in FDFRAME.findall(data)]


class CanFdBus(unittest.TestCase):
    """CAN FD as other socketcand servers speak it: fdframe messages sent
    unasked, fdsend with a length; < fdmode > keeps the first release's forms."""

    # (data bytes given, bytes on the bus): every CAN FD length, and the
    # lengths between them padded with zeros.
    LENGTHS = [(n, n) for n in range(9)] + [(9, 12), (12, 12), (13, 16), (16, 16), (17, 20), (20, 20), (23, 24),
                                             (24, 24), (25, 32), (32, 32), (33, 48), (48, 48), (49, 64), (64, 64)]

    def setUp(self):
        self.rig = Rig(ini=ini_text(20, can_type=1))
        self.client = raw_client(self.rig, b"< open can0 >< rawmode >")

    def tearDown(self):
        self.client.close()
        self.assertEqual(self.rig.close(), 0)

    def rows(self):
        """(identifier, flags, data, the frame on the bus) of each length,
        standard and extended, with and without the bit-rate switch in turn."""
        rows = []
        for n, (given, carried) in enumerate(self.LENGTHS):
            identifier = "1ABCDE%02X" % n if n % 2 else "%03X" % (0x100 + n)
            flags = n // 2 % 2
            data = bytes((n + i) % 256 for i in range(given))
            rows.append((identifier, flags, data, f"{identifier}##{flags}{data.hex().upper()}{'00' * (carried - given)}"))
        return rows

    def test_every_length_both_ways(self):
        rows = self.rows()
        for identifier, flags, data, _ in rows:
            self.client.sendall(fd_send(identifier, flags, data) + b"< echo >")
            answer = read_until(self.client, b"< echo >")
            self.assertNotIn(b"< error", answer, identifier)
        self.assertEqual(self.rig.on_bus(len(rows)), [row[3] for row in rows])
        watcher = raw_client(self.rig, b"< open can0 >< rawmode >")
        time.sleep(0.2)
        self.rig.type(*(row[3] for row in rows))
        expected = [(i, str(f), on_bus.split("##")[1][1:]) for i, f, _, on_bus in rows]
        self.assertEqual(fdframes_until(watcher, len(rows)), expected)
        watcher.close()

    # A refused command, the reason the server gives and logs.
    REFUSED = [
        (b"< fdsend 123 2 1 11 >", "the converter cannot send the error state indicator (ESI)"),
        (b"< fdsend 20000000 1 1 11 >", "malformed identifier '20000000'"),
        (b"< fdsend 123 1 41 >", "malformed length '41'"),
        (b"< fdsend 123 4 1 11 >", "malformed flags '4'"),
        (b"< fdsend 123 1 2 11 >", "length 2 but 1 data bytes"),
        (b"< fdsend 123 1 1 11 22 >", "length 1 but 2 data bytes"),
        (b"< fdsend 123 1 >", "identifier, flags and length are missing"),
        (b"< send 123 1 -81 >", "malformed data byte '-81'"),
    ]

    def test_each_malformed_form_is_refused_and_the_connection_kept(self):
        for n, (command, reason) in enumerate(self.REFUSED):
            with self.subTest(reason):
                # A frame behind the refused one shows the connection still serves.
                self.client.sendall(command + fd_send("7F0", 0, [n]) + b"< echo >")
                answer = read_until(self.client, b"< echo >")
                self.assertRegex(answer, b"< error [^>]*" + re.escape(reason.encode()))
                logged = self.rig.log.wait_for(lambda lines: [l for l in lines if " sent error: " in l and reason in l])
                self.assertTrue(logged, self.rig.log.snapshot()[-3:])
        self.assertEqual(self.rig.on_bus(len(self.REFUSED)), [f"7F0##0{n:02X}" for n in range(len(self.REFUSED))])

    def test_a_burst_of_fd_and_classic_commands_in_one_write_arrives_in_order(self):
        burst = b""
        expected = []
        for n in range(12):
            identifier = "%03X" % (0x200 + n)
            if n % 3:
                burst += fd_send(identifier, n % 2, bytes(range(n)))
                expected.append(f"{identifier}##{n % 2}{bytes(range(n)).hex().upper()}{'00' * (12 - n if n > 8 else 0)}")
            else:
                burst += b"< send %s 1 %02X >" % (identifier.encode(), n)
                expected.append(f"{identifier}#{n:02X}")
        self.client.sendall(burst + b"< echo >")
        self.assertNotIn(b"< error", read_until(self.client, b"< echo >"))
        self.assertEqual(self.rig.on_bus(len(expected)), expected)

    def test_fdmode_keeps_the_first_release_forms(self):
        first_release = raw_client(self.rig, b"< open can0 >< rawmode >< fdmode >")
        time.sleep(0.2)
        self.rig.type("123##1AABB")
        self.assertRegex(read_until(first_release, b"AABB"), rb"< fdframe 123 \d+\.\d{6} 1 AABB >")
        self.assertEqual(fdframes_until(self.client, 1), [("123", "1", "AABB")], "unasked, in the common form")
        # A CAN FD bus carries classic frames too: FormatConversion's records say which kind a frame is.
        first_release.sendall(b"< fdsend 456 1 11 22 >< send 123 1 11 >")
        self.assertEqual(self.rig.on_bus(2), ["456##11122", "123#11"])
        first_release.close()


class SavvyCan(unittest.TestCase):
    """What SavvyCAN's socketcand connection sends: open, rawmode, then send
    with SocketCAN's extended flag in the identifier and each byte a signed char."""

    def test_extended_flag_and_signed_bytes(self):
        rig = Rig()
        try:
            sock = rig.connect()
            self.assertEqual(read_until(sock, b"< hi >"), b"< hi >")
            sock.sendall(b"< open can0 >")
            self.assertEqual(read_until(sock, b"< ok >"), b"< ok >")
            sock.sendall(b"< rawmode >")
            self.assertEqual(read_until(sock, b"< ok >"), b"< ok >")
            sock.sendall(b"< send 80000123 3 -1 -80 7f >< send 7ff 2 11 -1 >")
            self.assertEqual(rig.on_bus(2), ["00000123#FF807F", "7FF#11FF"])
            rig.type("456#01")
            self.assertIn(b"< frame 456 ", read_until(sock, b"< frame 456 "))
            sock.close()
        finally:
            self.assertEqual(rig.close(), 0)


class Admission(unittest.TestCase):
    def test_allow_list_refuses_others(self):
        rig = Rig(server_args=["--allow", "10.0.0.0/8"])
        sock = rig.connect()
        self.assertIn(b"< error this address may not connect >", read_until(sock, b"connect >"))
        self.assertTrue(closed_by_server(sock))
        sock.close()
        self.assertEqual(rig.close(), 0)

    def test_clients_are_told_when_the_server_stops(self):
        rig = Rig(server_args=["--allow", "127.0.0.0/8"])
        sock = raw_client(rig, b"< open can0 >< rawmode >")
        self.assertEqual(rig.close(), 0)
        self.assertIn(b"< error the server is shutting down >", read_until(sock, b"down >"))
        self.assertTrue(closed_by_server(sock))
        sock.close()


class HostileClients(unittest.TestCase):
    """Each row over a raw connection; a python-can client is connected all the
    while and must still get every frame afterwards."""

    ROWS = [
        # name, bytes after the greeting, a reply it must hold, connection closed by the server
        ("garbage", b"hello there\r\n< echo >", b"< error", False),
        ("binary", bytes(range(256)) + b"\xff" * 4000 + b"< echo >", b"< error", False),
        ("command before open", b"< send 123 0 >< echo >", b"< error no bus is open", False),
        ("unknown command", b"< open can0 >< frobnicate 1 2 >< echo >", b"< error unknown command", False),
        ("malformed number", b"< open can0 >< send 12G 1 00 >< echo >", b"< error malformed identifier", False),
        ("length and data disagree", b"< open can0 >< send 123 3 11 >< echo >", b"< error length 3", False),
        ("data too long", b"< open can0 >< send 123 9 1 2 3 4 5 6 7 8 9 >< echo >", b"< error malformed length", False),
        ("unknown bus", b"< open can7 >", b"< error unknown bus", True),
        ("oversized command", b"< " + b"A" * 5000, b"< error command longer", True),
        ("FD frame on a classic bus", b"< open can0 >< fdsend 123 1 1 11 >< echo >", b"not sent: the bus would lose", False),
        ("receive filter in raw mode", b"< open can0 >< rawmode >< filter 0 0 123 1 FF >< echo >",
         b"< error raw mode sends every frame and has no receive filters", False),
        ("cyclic job in raw mode", b"< open can0 >< rawmode >< add 1 0 123 0 >< echo >",
         b"< error raw mode takes send", False),
    ]

    @classmethod
    def setUpClass(cls):
        cls.rig = Rig()
        cls.watcher = bus(cls.rig)

    @classmethod
    def tearDownClass(cls):
        cls.watcher.shutdown()
        assert cls.rig.close() == 0

    def assert_watcher_still_served(self, frame="5A5#0102030405060708"):
        time.sleep(0.1)
        self.rig.type(frame)
        self.assertEqual([text(m) for m in receive(self.watcher, 1)], [frame])

    def test_rows(self):
        for name, sent, reply, closes in self.ROWS:
            with self.subTest(name):
                sock = self.rig.connect()
                self.assertEqual(read_until(sock, b"< hi >"), b"< hi >")
                sock.sendall(sent)
                answer = read_until(sock, reply)
                self.assertIn(reply, answer)
                if closes:
                    self.assertTrue(closed_by_server(sock))
                else:
                    if b"< echo >" not in answer:
                        answer += read_until(sock, b"< echo >")
                    self.assertIn(b"< echo >", answer, "the connection stays up")
                sock.close()
        self.assert_watcher_still_served()

    def test_half_a_command_then_disconnect(self):
        sock = self.rig.connect()
        read_until(sock, b"< hi >")
        sock.sendall(b"< open can0 >< send 123 2 11")
        sock.close()
        self.assert_watcher_still_served()

    def test_a_thousand_connections_opened_and_dropped(self):
        for i in range(1000):
            sock = socket.create_connection(("127.0.0.1", self.rig.port), timeout=LIMIT)
            if i % 2:
                sock.sendall(b"< open can0 >< rawm")
            sock.close()
        self.assertTrue(self.rig.wait_log("disconnected", 1000), "every connection is accounted for")
        self.assert_watcher_still_served()

    def test_client_limit_refuses_the_next_with_an_error(self):
        held = []
        try:
            # The watcher is one of the 32.
            for _ in range(31):
                sock = self.rig.connect()
                self.assertEqual(read_until(sock, b"< hi >"), b"< hi >")
                held.append(sock)
            extra = self.rig.connect()
            self.assertIn(b"< error the server serves 32 clients at most >", read_until(extra, b"most >"))
            self.assertTrue(closed_by_server(extra))
            extra.close()
        finally:
            for sock in held:
                sock.close()
        self.assert_watcher_still_served()


class StalledBcmClient(unittest.TestCase):
    def test_a_client_whose_refused_jobs_fill_its_output_is_dropped_and_the_server_goes_on(self):
        rig = Rig(ini=ini_text(20, can_type=1))
        try:
            watcher = raw_client(rig, b"< open can0 >< rawmode >")
            stalled = rig.connect()
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            # Classic frames on a CAN FD bus: every tick of every job is
            # refused with an error that the client never reads.
            stalled.sendall(b"< open can0 >" + b"".join(b"< add 0 1000 %X 1 11 >" % (0x100 + i) for i in range(20)))
            self.assertTrue(rig.wait_log("bytes unread"), rig.log.snapshot()[-5:])
            time.sleep(0.3)
            rig.type("123##1AABB")
            self.assertIn(b"< fdframe 123 ", read_until(watcher, b"AABB"))
            stalled.close()
            watcher.close()
        finally:
            self.assertEqual(rig.close(), 0, "the server ends as asked, not by a crash")


class Flood:
    """A BCM client with `jobs` cyclic jobs every millisecond, far more than
    the line carries; a thread reads what the server tells it."""

    def __init__(self, rig, jobs=300):
        self.sock = raw_client(rig)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.data = bytearray()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        self.sock.sendall(b"".join(b"< add 0 1000 %X 1 11 >" % (0x100 + i) for i in range(jobs)))

    def _read(self):
        self.sock.settimeout(0.2)
        while True:
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                # Only the reasons matter; keep the newest to bound the memory.
                self.data = (self.data + chunk)[-(1 << 16):]

    def refused(self):
        with self._lock:
            return b" not sent: " in self.data

    def close(self):
        self.sock.close()
        self._thread.join(LIMIT)


def bus_frames(rig, prefix):
    """The frames with an identifier beginning with `prefix` the simulator printed."""
    return [line.split()[-1] for line in rig.sim_out.snapshot() if line.split()[-1].startswith(prefix)]


def wait_bus_frames(rig, prefix, count, limit=LIMIT):
    frames = rig.sim_out.wait_for(lambda _: bus_frames(rig, prefix) if len(bus_frames(rig, prefix)) >= count else None,
                                  limit)
    return frames or bus_frames(rig, prefix)


def send_tool(rig, *frames):
    """taverlin-send --server with `frames`: (the completed process, seconds it took)."""
    started = time.monotonic()
    done = subprocess.run([os.environ["TAVERLIN_SEND"], "--server", f"127.0.0.1:{rig.port}/can0", *frames],
                          capture_output=True, text=True, timeout=LIMIT * 3)
    return done, time.monotonic() - started


class SharedSendQueue(unittest.TestCase):
    """The send queue holds about a second of the line's time, shared fairly
    between the clients: a frame beyond it is refused at once, an echo
    answers once the client's own frames are written, and what a client
    that leaves had queued goes out within that second. The simulator's
    line carries a frame per 22 ms (20 ms gap) unless a row says otherwise."""

    QUEUE_S = 1.0  # the queue's bound in line time
    SLACK_S = 3.0  # a loaded machine, or Wine, is slow, not wrong

    def test_a_flooding_bcm_client_leaves_room_for_another(self):
        rig = Rig()
        flood = None
        try:
            flood = Flood(rig)
            self.assertTrue(rig.sim_out.wait_for(lambda _: flood.refused()), "the flood fills its share")
            other = raw_client(rig)
            answers = b""
            for i in range(10):
                other.sendall(b"< add 0 0 6A%X 1 %02X >< echo >" % (i, i))
                answers += read_until(other, b"< echo >")
            self.assertEqual(answers.count(b"< echo >"), 10)
            self.assertNotIn(b"< error", answers, "none of its frames refused")
            self.assertEqual(wait_bus_frames(rig, "6A", 10, self.QUEUE_S + self.SLACK_S),
                             [f"6A{i:X}#{i:02X}" for i in range(10)])
            sent, seconds = send_tool(rig, "6B0#01", "6B1#02", "6B2#03")
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertLess(seconds, self.QUEUE_S + self.SLACK_S, "no backlog of other clients' frames waited for")
            self.assertEqual(wait_bus_frames(rig, "6B", 3, self.QUEUE_S), ["6B0#01", "6B1#02", "6B2#03"])
            other.close()
        finally:
            if flood:
                flood.close()
            self.assertEqual(rig.close(), 0)

    def test_an_echo_and_taverlin_send_wait_for_the_frames_to_be_written(self):
        # 102 ms a frame: a frame written before the last one is long on the
        # bus once the echo comes.
        rig = Rig(ini=ini_text(100))
        flood = None
        try:
            flood = Flood(rig, jobs=20)
            self.assertTrue(rig.sim_out.wait_for(lambda _: flood.refused()), "the flood fills its share")
            sock = raw_client(rig, b"< open can0 >< rawmode >")
            sock.sendall(b"< send 6C0 1 01 >< send 6C1 1 02 >< echo >")
            answer = read_until(sock, b"< echo >")
            self.assertIn(b"< echo >", answer)
            self.assertNotIn(b"< error", answer)
            self.assertEqual(bus_frames(rig, "6C")[:1], ["6C0#01"], "the first is on the bus once the echo comes")
            self.assertEqual(wait_bus_frames(rig, "6C", 2, self.QUEUE_S), ["6C0#01", "6C1#02"])
            sent, seconds = send_tool(rig, "6D0#01", "6D1#02")
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertEqual(bus_frames(rig, "6D")[:1], ["6D0#01"], "it returns once its frames are written")
            self.assertEqual(wait_bus_frames(rig, "6D", 2, self.QUEUE_S), ["6D0#01", "6D1#02"])
            self.assertLess(seconds, self.QUEUE_S + self.SLACK_S)
            sock.close()
        finally:
            if flood:
                flood.close()
            self.assertEqual(rig.close(), 0)

    def send_burst(self, sock, count):
        """`count` frames at once, then < counters > (answered at once, after
        every refusal): the frames taken, those refused and their reasons."""
        frames = [f"{0x100 + i:03X}#{i % 256:02X}" for i in range(count)]
        sock.sendall(b"".join(b"< send %s 1 %s >" % tuple(f.encode().split(b"#")) for f in frames) + b"< counters >")
        answer = read_until(sock, b"< counters ")
        reasons = re.findall(rb"< error frame (\S+) not sent: ([^>]*) >", answer)
        refused = [frame.decode() for frame, _ in reasons]
        return [f for f in frames if f not in refused], refused, {reason for _, reason in reasons}

    def test_a_burst_past_the_bound_is_refused_at_once(self):
        rig = Rig()
        try:
            sock = raw_client(rig, b"< open can0 >< rawmode >")
            started = time.monotonic()
            taken, refused, reasons = self.send_burst(sock, 100)
            self.assertLess(time.monotonic() - started, self.QUEUE_S, "refused at once, not once the line is free")
            # A client alone holds half the second: some twenty frames.
            self.assertGreater(len(refused), 50)
            self.assertEqual(reasons, {b"the line is full: this client holds its share of the send queue's 1 s of "
                                       b"the line's time"})
            self.assertTrue(rig.wait_log("frames refused from "), rig.log.snapshot())
            sock.sendall(b"< echo >")
            self.assertEqual(read_until(sock, b"< echo >"), b"< echo >")
            self.assertEqual(wait_bus_frames(rig, "1", len(taken)), taken)
            sock.close()
        finally:
            self.assertEqual(rig.close(), 0)

    def test_what_a_client_that_leaves_had_queued_goes_out_within_the_bound(self):
        rig = Rig()
        try:
            sock = raw_client(rig, b"< open can0 >< rawmode >")
            taken, _, _ = self.send_burst(sock, 300)
            sock.close()
            left = time.monotonic()
            self.assertEqual(wait_bus_frames(rig, "", len(taken), self.QUEUE_S + self.SLACK_S), taken)
            self.assertLess(time.monotonic() - left, self.QUEUE_S + self.SLACK_S)
            time.sleep(self.QUEUE_S)
            self.assertEqual(bus_frames(rig, ""), taken, "nothing later")
        finally:
            self.assertEqual(rig.close(), 0)


@unittest.skipUnless(under_wine(), "the Linux server has an MQTT link (test_mqtt_link.py)")
class WindowsWithoutMqtt(unittest.TestCase):
    """The Windows build has no MQTT library: it refuses the link, and
    sending through it, before it opens a port."""

    def test_mqtt_and_mqtt_send_are_refused_with_the_reason(self):
        for extra in (["--mqtt", "mqtt://127.0.0.1:1883"], ["--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-send"]):
            with self.subTest(" ".join(extra)):
                ended = subprocess.run(server_command() + ["--listen", "127.0.0.1:0", *extra, "COM20", "c.ini"],
                                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=LIMIT)
                self.assertEqual(1, ended.returncode, ended.stderr)
                self.assertIn("this build has no MQTT link: use the Linux server for --mqtt", ended.stderr)


class LoggedEnds(unittest.TestCase):
    """Each client's end is one line of the server's log."""

    def test_each_end_is_logged_once(self):
        # A client that leaves, one that leaves its frames queued and their
        # echoes owed (recvown) to be written to a closed socket, one the
        # server closes, one that is reset.
        owed = b"< open can0 >< rawmode >< recvown >" + b"< send 123 1 11 >" * 30
        rows = [("leaves", b"< open can0 >", "close"), ("leaves_echoes_owed", owed, "close"),
                ("closed_by_the_server", b"< open can9 >", "close"), ("reset", b"< open can0 >", "reset")]
        rig = Rig()
        try:
            for name, commands, how in rows:
                with self.subTest(name):
                    sock = rig.connect()
                    read_until(sock, b"< hi >")
                    peer = "127.0.0.1:%d " % sock.getsockname()[1]
                    sock.sendall(commands)
                    read_until(sock, b">")
                    if how == "reset":
                        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    sock.close()

                    def ends(lines):
                        # Its refusals are logged too, but are no end.
                        return [line for line in lines if peer in line and not line.endswith(peer + "connected")
                                and " sent error: " not in line]

                    self.assertTrue(rig.log.wait_for(ends), rig.log.snapshot())
                    time.sleep(0.2)  # a second line would follow at once
                    self.assertEqual(len(ends(rig.log.snapshot())), 1, ends(rig.log.snapshot()))
        finally:
            self.assertEqual(rig.close(), 0)


class HalfClose(unittest.TestCase):
    """A client that shuts down its sending side (nc -N, a script) still gets
    what it is owed, then the server ends the connection."""

    ROWS = [
        # name, commands before the shutdown, what must arrive before the end
        ("echo waiting for the queue", b"< open can0 >< rawmode >< send 123 1 11 >< echo >", [b"< echo >"]),
        ("errors", b"< open can0 >< send 123 9 1 2 3 4 5 6 7 8 9 >< fdsend 123 1 1 11 >< echo >",
         [b"< error malformed length", b"not sent: the bus would lose", b"< echo >"]),
        ("no bus open", b"< echo >< send 123 0 >", [b"< echo >", b"< error no bus is open"]),
        ("frames held after rawmode", b"< open can0 >< rawmode >< recvown >< send 123 1 11 >< echo >",
         [b"< frame 123 ", b"< echo >"]),
    ]

    def test_rows(self):
        rig = Rig()
        try:
            for name, commands, owed in self.ROWS:
                with self.subTest(name):
                    sock = rig.connect()
                    read_until(sock, b"< hi >")
                    sock.sendall(commands)
                    sock.shutdown(socket.SHUT_WR)
                    answer = b""
                    sock.settimeout(LIMIT)
                    while True:
                        chunk = sock.recv(65536)
                        if not chunk:
                            break
                        answer += chunk
                    for part in owed:
                        self.assertIn(part, answer)
                    sock.close()
            self.assertEqual(rig.on_bus(2), ["123#11", "123#11"])
        finally:
            self.assertEqual(rig.close(), 0)


class NonReader(unittest.TestCase):
    FRAMES = 100000
    PER_BURST = 250  # 13-byte records: a burst stays below what a pseudo-terminal takes in one write

    def test_a_client_that_never_reads_is_dropped_and_the_others_get_everything(self):
        import converter_peer
        rig = Rig(play_converter=True, server_args=["--verbose"])
        try:
            reader = rig.connect()
            read_until(reader, b"< hi >")
            reader.sendall(b"< open can0 >")
            read_until(reader, b"< ok >")
            reader.sendall(b"< rawmode >")
            read_until(reader, b"< ok >")
            sleeper = rig.connect()
            sleeper.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sleeper.sendall(b"< open can0 >< rawmode >")
            time.sleep(0.3)
            rss_before = rss(rig.server.pid)

            received = bytearray()
            reader.setblocking(False)
            sent = 0
            while sent < self.FRAMES:
                count = min(self.PER_BURST, self.FRAMES - sent)
                burst = b"".join(converter_peer.format_record(0x08, 0x123, (sent + k).to_bytes(4, "big") + b"\0" * 4)
                                 for k in range(count))
                rig.peer.write_burst(burst)
                sent += count
                self.assertTrue(rig.peer.wait_drained())
                time.sleep(0.015)  # past the frame gap (10 ms), so the next burst is a read of its own
                received += drain(reader)
            expected = delivered_count(rig)
            deadline = time.monotonic() + LIMIT
            while received.count(b">") < expected and time.monotonic() < deadline:
                time.sleep(0.01)
                received += drain(reader)
            rss_after = rss(rig.server.pid)

            # What the library delivered, the server logs (--verbose); the
            # reader must have got exactly that, in order. A burst the line
            # itself split (a loaded machine can delay a pseudo-terminal
            # past the frame gap) garbles frames before the server sees them.
            delivered = [line.split()[-1] for line in rig.log.snapshot() if " received " in line]
            messages = [m.split() for m in bytes(received).decode().split(">") if m.strip().startswith("< frame")]
            got = [f"{words[2]}#{words[4] if len(words) > 4 else ''}" for words in messages]
            self.assertGreater(len(delivered), self.FRAMES * 0.99)
            self.assertEqual(got, delivered, "nothing lost, nothing out of order")
            self.assertTrue(rig.wait_log("dropped"), [l for l in rig.log.snapshot() if " received " not in l])
            self.assertLess(rss_after - rss_before, 64 * 1024, "memory stays bounded (kB)")
            reader.close()
            sleeper.close()
        finally:
            self.assertEqual(rig.close(), 0)


def delivered_count(rig):
    """The frames the server has logged once the log has stopped growing."""
    count = -1
    while count != rig.log_count(" received "):
        count = rig.log_count(" received ")
        time.sleep(0.2)
    return count


def drain_for(sock, seconds):
    """What the server writes within `seconds`."""
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        data += read_until(sock, b"\0", max(deadline - time.monotonic(), 0.01))
    return data


def drain(sock):
    data = b""
    while True:
        try:
            chunk = sock.recv(1 << 20)
        except BlockingIOError:
            return data
        if not chunk:
            return data
        data += chunk


def rss(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


if __name__ == "__main__":
    unittest.main(verbosity=2)
