"""python-can through the library to taverlin-sim in loopback and back."""

import contextlib
import os
import select
import subprocess
import tempfile
import time
import unittest

from child_process import interrupt
from converter_peer import ini_text
from native_library import require_library
from python_can import can, requires_plugin

PORT = 9
SIM = os.environ.get("TAVERLIN_SIM", "")


def _read_line_starting(stream, prefix: bytes, timeout: float) -> bytes:
    """The first line of `stream` that starts with `prefix`, or b"" after `timeout`."""
    deadline = time.monotonic() + timeout
    pending = b""
    while True:
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.startswith(prefix):
                return line
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return b""
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return b""
        pending += chunk


@requires_plugin
@unittest.skipUnless(os.access(SIM, os.X_OK), "TAVERLIN_SIM names no taverlin-sim program")
class SimulatorLoopbackTest(unittest.TestCase):
    def setUp(self):
        require_library()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    @contextlib.contextmanager
    def simulator(self, mode: int, can_type: int):
        """taverlin-sim in loopback on a fresh pseudo-terminal; yields its INI file and the process."""
        config = os.path.join(self.folder, f"mode{mode}.ini")
        with open(config, "w", newline="") as file:
            file.write(ini_text(can_type=can_type, mode=mode))
        sim = subprocess.Popen([SIM, "--config", config, "--loopback", "--com", str(PORT)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, bufsize=0)
        variable = f"TAVERLIN_COM{PORT}"
        saved = os.environ.get(variable)
        try:
            line = _read_line_starting(sim.stderr, f"{variable}=".encode(), 30)
            self.assertTrue(line, "taverlin-sim printed no port line")
            os.environ[variable] = line.decode().strip().split("=", 1)[1]
            yield config, sim
        finally:
            if saved is None:
                os.environ.pop(variable, None)
            else:
                os.environ[variable] = saved
            interrupt(sim)

    # FORWARD/mode, CAN/type, message sent -> (identifier, data) that comes
    # back; None where the mode carries no identifier to the bus side.
    ROWS = [
        (3, 0, dict(arbitration_id=0x123, data=b"\x11\x22\x33", is_extended_id=False),
         (0x123, b"\x11\x22\x33")),
        (3, 0, dict(arbitration_id=0x1ABCDE, data=bytes(range(8)), is_extended_id=True),
         (0x1ABCDE, bytes(range(8)))),
        (2, 0, dict(arbitration_id=0x123, data=b"\x11\x22\x33", is_extended_id=False), (0x123, b"\x11\x22\x33")),
        (1, 0, dict(arbitration_id=0x123, data=b"\x11\x22\x33", is_extended_id=False), (None, b"\x11\x22\x33")),
        (3, 1, dict(arbitration_id=0x7FF, data=bytes(range(20)), is_extended_id=False, is_fd=True, bitrate_switch=True),
         (0x7FF, bytes(range(20)))),
        (2, 1, dict(arbitration_id=0x123, data=bytes(range(12)), is_extended_id=False, is_fd=True),
         (0x123, bytes(range(12)))),
    ]

    def test_round_trips(self):
        for mode, can_type, sent, (identifier, data) in self.ROWS:
            with self.subTest(mode=mode, can_type=can_type, sent=sent):
                with self.simulator(mode, can_type) as (config, _), \
                        can.Bus(interface="taverlin", channel=PORT, config=config, fd=bool(can_type)) as bus:
                    bus.send(can.Message(**sent))
                    back = bus.recv(timeout=10)
                self.assertIsNotNone(back, "nothing came back from the simulator")
                self.assertEqual(bytes(back.data), data)
                self.assertEqual(back.is_fd, bool(can_type))
                if identifier is not None:
                    self.assertEqual(back.arbitration_id, identifier)

    def test_a_killed_simulator_raises_within_a_second(self):
        with self.simulator(3, 0) as (config, sim), can.Bus(interface="taverlin", channel=PORT, config=config) as bus:
            self.assertIsNone(bus.recv(timeout=0.2))
            sim.kill()
            sim.wait()
            killed = time.monotonic()
            with self.assertRaises(can.CanOperationError) as caught:
                while time.monotonic() - killed < 10:
                    bus.recv(timeout=0.1)
            self.assertLess(time.monotonic() - killed, 1.0)
            self.assertIn("was lost", str(caught.exception))
            with self.assertRaises(can.CanOperationError):
                bus.send(can.Message(arbitration_id=0x1, data=b"\x01", is_extended_id=False))


if __name__ == "__main__":
    unittest.main()
