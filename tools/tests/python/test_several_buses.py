"""One taverlin-server in front of several simulated converters, a bus each:
python-can socketcand clients on every classic bus and raw ones on a CAN FD
bus, each getting the frames of its own bus, once and in order, on one time
base; a converter that goes away ends only its own bus's clients and is
served again once it is back. All traffic stays on the loopback address.

    TAVERLIN_SERVER=build/linux/tools/server/taverlin-server \
    TAVERLIN_SIM=build/linux/tools/taverlin-sim python3 test_several_buses.py
"""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bindings", "python", "tests"))

import can  # noqa: E402

from server_rig import LIMIT, Rig, ini_text  # noqa: E402
from test_socketcand_server import closed_by_server, raw_client, read_until, receive, text  # noqa: E402

# Classic and CAN FD converters in different modes; FORWARD/mode 2 is
# TransparentWithId, 3 FormatConversion.
CLASSIC = ini_text(20, mode=3)
CLASSIC_WITH_ID = ini_text(20, mode=2)
FD = ini_text(20, mode=3, can_type=1)


def python_can(rig, channel):
    return can.Bus(interface="socketcand", channel=channel, host="127.0.0.1", port=rig.port)


def bus_frames(k, count):
    """Frames only bus `k` carries, numbered in their order."""
    return [f"{0x100 * (k + 1) + i:03X}#{k:02X}{i:02X}" for i in range(count)]


class SeveralBuses(unittest.TestCase):
    def serve(self, buses, server_args=()):
        rig = Rig(buses=buses, server_args=server_args)
        self.addCleanup(rig.close)
        return rig

    def expect_own_frames(self, rig, classic, count=20):
        """Every simulator's frames reach the python-can client of its bus, in
        order, and no other bus."""
        clients = {k: python_can(rig, name) for k, name in classic.items()}
        for client in clients.values():
            self.addCleanup(client.shutdown)
        time.sleep(0.2)
        for i in range(count):
            for k in clients:
                rig.sims[k].type(bus_frames(k, count)[i])
        for k, client in clients.items():
            self.assertEqual([text(m) for m in receive(client, count)], bus_frames(k, count), f"bus {k}")
            self.assertIsNone(client.recv(0.2), f"bus {k}: nothing more")

    def test_two_converters_each_frame_once_on_its_own_bus(self):
        rig = self.serve([("can0", CLASSIC), ("can1", CLASSIC_WITH_ID)])
        self.assertEqual(rig.log_count("serving can0 of COM"), 1)
        self.assertEqual(rig.log_count("serving can1 of COM"), 1)
        self.expect_own_frames(rig, {0: "can0", 1: "can1"})
        self.assertEqual(rig.close(), 0, "a signal ends the server with 0")

    def test_four_converters_classic_and_fd_behind_one_server(self):
        rig = self.serve([("can0", CLASSIC), ("fd1", FD), ("can2", CLASSIC_WITH_ID), ("can3", CLASSIC)])
        fd = raw_client(rig, b"< open fd1 >< rawmode >< fdmode >")
        self.addCleanup(fd.close)
        self.expect_own_frames(rig, {0: "can0", 2: "can2", 3: "can3"}, count=10)
        rig.sims[1].type("123##1AABB")
        self.assertRegex(read_until(fd, b"AABB"), rb"^< fdframe 123 \d+\.\d{6} 1 AABB")
        # A frame sent on one bus reaches that converter's line only.
        fd.sendall(b"< fdsend 456 1 11 22 >")
        self.assertEqual(rig.sims[1].on_bus(1), ["456##11122"])
        self.assertEqual([sim.out.snapshot() for sim in rig.sims if sim is not rig.sims[1]], [[], [], []])

    def test_frames_of_two_buses_sort_in_the_order_they_arrived(self):
        rig = self.serve([("can0", CLASSIC), ("can1", CLASSIC)])
        first, second = python_can(rig, "can0"), python_can(rig, "can1")
        self.addCleanup(first.shutdown)
        self.addCleanup(second.shutdown)
        time.sleep(0.2)
        turns = [0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0]  # both buses, in an uneven turn
        typed = []
        for i, k in enumerate(turns):
            typed.append(f"{0x100 * (k + 1) + i:03X}#{i:02X}")
            rig.sims[k].type(typed[-1])
            time.sleep(0.05)  # far beyond the line's own time and the stamps' jitter
        stamped = receive(first, turns.count(0)) + receive(second, turns.count(1))
        self.assertEqual([text(m) for m in sorted(stamped, key=lambda m: m.timestamp)], typed)

    def test_a_converter_that_goes_away_ends_only_its_bus_and_is_served_when_back(self):
        rig = self.serve([("can0", CLASSIC), ("can1", CLASSIC_WITH_ID)])
        staying = python_can(rig, "can0")
        self.addCleanup(staying.shutdown)
        leaving = raw_client(rig, b"< open can1 >< rawmode >")
        self.addCleanup(leaving.close)
        time.sleep(0.2)
        rig.sims[1].stop()
        self.assertIn(b"< error the converter went away: ", read_until(leaving, b" >"))
        self.assertTrue(closed_by_server(leaving))
        self.assertTrue(rig.wait_log("can1: the converter went away"), rig.log.snapshot())
        late = rig.connect()
        self.addCleanup(late.close)
        late.sendall(b"< open can1 >")
        self.assertIn(b"< hi >< error the converter of can1 is gone: the server waits for it",
                      read_until(late, b"back >"))
        self.assertTrue(closed_by_server(late))
        # The other bus goes on meanwhile.
        rig.sims[0].type("123#01", "123#02")
        self.assertEqual([text(m) for m in receive(staying, 2)], ["123#01", "123#02"])
        rig.sims[1].start()
        self.assertTrue(rig.wait_log("can1: the converter is back on COM"), rig.log.snapshot())
        back = python_can(rig, "can1")
        self.addCleanup(back.shutdown)
        time.sleep(0.2)
        rig.sims[1].type("456#03")
        self.assertEqual([text(m) for m in receive(back, 1)], ["456#03"])
        self.assertEqual(rig.server.poll(), None, "the server waits for its converters")
        self.assertEqual(rig.close(), 0)

    def test_told_to_exit_the_server_fails_once_no_converter_is_left(self):
        rig = self.serve([("can0", CLASSIC), ("can1", CLASSIC)], ["--when-gone", "exit"])
        rig.sims[0].stop()
        self.assertTrue(rig.wait_log("can0: the converter went away"))
        self.assertIsNone(rig.server.poll(), "one converter is left")
        rig.sims[1].stop()
        self.assertEqual(rig.server.wait(timeout=LIMIT), 1, "a service manager sees a failure")
        self.assertTrue(rig.wait_log("stopping: the converter went away"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
