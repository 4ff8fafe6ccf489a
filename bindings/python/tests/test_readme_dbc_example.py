"""The README's canmatrix example, run as written against taverlin-sim's
bus load, decodes what taverlin-dump --dbc decodes for the same frames."""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from child_process import interrupt
from native_library import require_library
from python_can import requires_plugin

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SIM = os.environ.get("TAVERLIN_SIM", "")
DUMP = os.environ.get("TAVERLIN_DUMP", "")
CONFIG = "examples/conf/format-conversion.ini"
DBC = "examples/dbc/sim_bus_load.dbc"
LINES = 16  # four of each message: the load's four identifiers come once in 256 frames each
LIMIT = 60.0

try:
    import canmatrix  # noqa: F401
except ImportError:
    canmatrix = None


def readme_example():
    return subprocess.run([os.path.join(ROOT, "scripts", "readme-block.sh"), "## Decoding signals with canmatrix", "1",
                           os.path.join(ROOT, "bindings", "python", "README.md"), "python"],
                          check=True, capture_output=True, text=True).stdout


def decoded(line):
    """(message, {signal: value}) of `... NAME Sig=1.5 unit Sig2=3 "text" ...`, or None for another line."""
    fields = line.split()
    first = next((at for at, field in enumerate(fields) if re.match(r"^\w+=", field)), 0)
    if first == 0:
        return None
    signals = dict(field.split("=", 1) for field in fields[first:] if re.match(r"^\w+=", field))
    return fields[first - 1], {name: float(value) for name, value in signals.items()}


def first_lines(command, count, env):
    """The first `count` decoded lines that `command` prints, keyed by the
    message and its Sequence (the simulator's frame number)."""
    process = subprocess.Popen(command, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    found = {}
    try:
        deadline = time.monotonic() + LIMIT
        while len(found) < count and time.monotonic() < deadline:
            line = process.stdout.readline()
            if not line:
                break
            parsed = decoded(line)
            if parsed:
                found[(parsed[0], parsed[1]["Sequence"])] = parsed[1]
    finally:
        interrupt(process)
    return found


@requires_plugin
@unittest.skipUnless(canmatrix, "python3-canmatrix is missing (scripts/install-deps.sh installs it)")
@unittest.skipUnless(os.access(SIM, os.X_OK) and os.access(DUMP, os.X_OK),
                     "TAVERLIN_SIM and TAVERLIN_DUMP name no taverlin-sim and taverlin-dump programs")
class ReadmeDbcExampleTest(unittest.TestCase):
    def setUp(self):
        require_library()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.link = os.path.join(folder.name, "taverlin-com3")

    def decoded_by(self, command):
        """What `command` decodes of a fresh simulator's load, held back until the port is open."""
        sim = subprocess.Popen([SIM, "--config", CONFIG, "--link", self.link, "--bus-load", "500", "--delay", "1500"],
                               cwd=ROOT, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + LIMIT
            while not os.path.lexists(self.link) and time.monotonic() < deadline and sim.poll() is None:
                time.sleep(0.02)
            self.assertTrue(os.path.lexists(self.link), "the simulator made no link")
            return first_lines(command, LINES, dict(os.environ, TAVERLIN_COM3=self.link, PYTHONUNBUFFERED="1"))
        finally:
            interrupt(sim)

    def test_the_example_decodes_as_taverlin_dump(self):
        example = self.decoded_by([sys.executable, "-c", readme_example()])
        dump = self.decoded_by([DUMP, "--dbc", DBC, "--signals-only", "COM3", CONFIG])
        self.assertEqual(LINES, len(example), example)
        self.assertEqual({"EngineStatus", "WheelSpeeds", "Diagnostics", "Climate"}, {name for name, _ in example})
        both = sorted(set(example) & set(dump), key=lambda key: key[1])
        self.assertGreaterEqual(len(both), LINES // 2, f"few frames in both: {sorted(example)} {sorted(dump)}")
        for key in both:
            with self.subTest(message=key):
                self.assertEqual(dump[key].keys(), example[key].keys())
                for name, value in dump[key].items():
                    self.assertAlmostEqual(value, example[key][name], delta=1e-9 * max(1.0, abs(value)))
        # The frame number picks the identifier: 0x100 + 37 n mod 256.
        for (name, sequence), _ in example.items():
            self.assertEqual(["EngineStatus", "WheelSpeeds", "Diagnostics", "Climate"][37 * int(sequence) % 256], name)


if __name__ == "__main__":
    unittest.main()
