"""What python-can 4.1's socketcand client makes of what taverlin-server
sends: the faults on the client's side that the README lists, each shown
beside a raw connection that gets the server's messages right. When a newer
python-can behaves otherwise, these tests fail and the README's list is due
for a look. All traffic stays on the loopback address.

    TAVERLIN_SERVER=build/linux/tools/server/taverlin-server \
    TAVERLIN_SIM=build/linux/tools/taverlin-sim python3 test_python_can_client.py
"""

import logging
import os
import re
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bindings", "python", "tests"))

import can  # noqa: E402

from server_rig import LIMIT, Rig  # noqa: E402

FRAME = re.compile(rb"< (frame|rtr) ([0-9A-F]+) ")
# The client's warnings about what it cannot parse are the faults shown here.
logging.getLogger("can.interfaces.socketcand").setLevel(logging.ERROR)


class RawClient:
    """A socketcand client in raw mode that keeps every message as sent."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
        self.data = b""
        self.sock.sendall(b"< open can0 >< rawmode >")
        self.wait(lambda: self.data.count(b"< ok >") >= 1)

    def frames(self):
        """(kind, identifier text) of every frame message so far."""
        return [(kind.decode(), identifier.decode()) for kind, identifier in FRAME.findall(self.data)]

    def wait(self, done):
        deadline = time.monotonic() + LIMIT
        while not done() and time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            self.data += chunk
        return done()

    def close(self):
        self.sock.close()


@unittest.skipUnless(can.__version__.startswith("4.1."), "the README's list is about python-can 4.1")
class PythonCan41Client(unittest.TestCase):
    def setUp(self):
        # Bursts 1 ms apart: the frames reach the clients faster than they read.
        self.rig = Rig(sim_args=["--pause", "1"])
        self.addCleanup(self.rig.close)
        self.bus = can.Bus(interface="socketcand", channel="can0", host="127.0.0.1", port=self.rig.port)
        self.addCleanup(self.bus.shutdown)
        self.raw = RawClient(self.rig.port)
        self.addCleanup(self.raw.close)

    def drain(self):
        """What python-can delivers until it has nothing more for a while."""
        messages = []
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < 1.0:
            message = self.bus.recv(0.2)
            if message is not None:
                messages.append(message)
                quiet_since = time.monotonic()
        return messages

    def test_standard_frames_come_out_extended_and_remote_frames_not_at_all(self):
        self.rig.type("123#11", "456#R2", "789#22")
        self.assertTrue(self.raw.wait(lambda: len(self.raw.frames()) == 3), self.raw.data)
        self.assertEqual(self.raw.frames(), [("frame", "123"), ("rtr", "456"), ("frame", "789")])
        got = self.drain()
        self.assertEqual([(m.arbitration_id, m.is_extended_id, m.is_remote_frame) for m in got],
                         [(0x123, True, False), (0x789, True, False)])

    def test_a_message_cut_by_a_read_is_lost(self):
        count = 100
        # Nothing is read from python-can's socket until every message is
        # there, so its reads of 1,024 bytes cut some of them.
        self.rig.type(*(f"{n:03X}#1122334455667788" for n in range(count)))
        self.assertTrue(self.raw.wait(lambda: len(self.raw.frames()) == count), len(self.raw.frames()))
        self.assertGreater(len(self.raw.data), 2 * 1024)
        got = {m.arbitration_id for m in self.drain()}
        self.assertLess(len(got), count)
        self.assertGreater(len(got), count // 2)

    def test_a_frame_the_server_refuses_is_sent_without_a_word(self):
        count = 100
        # Far more than the second of the line's time the send queue holds:
        # the server refuses most of them with an < error >, and each send
        # returns as if its frame went out.
        for n in range(count):
            self.bus.send(can.Message(arbitration_id=0x300 + n, data=[n], is_extended_id=False))
        self.assertTrue(self.rig.wait_log("frames refused from "), self.rig.log.snapshot())
        # What the library took reaches the raw client, all within about a
        # second; the rest never will.
        self.raw.sock.settimeout(2.0)
        try:
            while len(self.raw.frames()) < count:
                chunk = self.raw.sock.recv(65536)
                if not chunk:
                    break
                self.raw.data += chunk
        except socket.timeout:
            pass
        self.assertGreater(len(self.raw.frames()), 0)
        self.assertLess(len(self.raw.frames()), count)

    def test_a_remote_frame_goes_out_as_a_send_without_data_and_is_refused_without_a_word(self):
        self.bus.send(can.Message(arbitration_id=0x321, is_remote_frame=True, dlc=2, is_extended_id=False))
        self.bus.send(can.Message(arbitration_id=0x322, data=[1], is_extended_id=False))
        self.assertTrue(self.rig.wait_log("sent error: length 2 but 0 data bytes"), self.rig.log.snapshot()[-3:])
        self.assertEqual(self.rig.on_bus(1), ["322#01"])

    def test_short_extended_identifiers_are_extended_only_above_7ff(self):
        # Written without leading zeros: 123 reads as a standard identifier,
        # 800 can only be an extended one.
        for identifier in (0x123, 0x800, 0x1ABCDE01):
            self.bus.send(can.Message(arbitration_id=identifier, data=[1], is_extended_id=True))
        self.assertEqual(self.rig.on_bus(3), ["123#01", "00000800#01", "1ABCDE01#01"])

    def test_recv_spins_once_the_server_is_gone(self):
        self.assertEqual(self.rig.close(), 0)  # the server has exited
        calls = 0
        original = self.bus._recv_internal

        def counting(timeout):
            nonlocal calls
            calls += 1
            return original(timeout)

        self.bus._recv_internal = counting
        self.assertIsNone(self.bus.recv(0.5))
        # A client that noticed the close would raise, or wait once.
        self.assertGreater(calls, 100)


if __name__ == "__main__":
    unittest.main()
