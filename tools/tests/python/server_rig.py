"""taverlin-server in front of a converter, for the tests.

The converter is taverlin-sim (frames typed on its standard input go to the
line, the frames it builds from the line come out on its standard output) or
the test itself on a pseudo-terminal. The server is the native program or,
when TAVERLIN_SERVER names "wine ...exe", the Windows one: then the COM-port
pairs of scripts/with-wine-ports.sh carry the line, the server on the first
port of the first pair and the converter on the pseudo-terminal of the other.
"""

import os
import queue
import re
import shlex
import signal
import socket
import subprocess
import tempfile
import threading
import time

LIMIT = 20.0  # seconds; generous: a loaded machine is slow, not wrong


def server_command():
    return shlex.split(os.environ["TAVERLIN_SERVER"])


def under_wine():
    return server_command()[0].endswith("wine")


def ini_text(loopback_gap_ms=20, mode=3, can_type=0):
    lines = ["[UART]", "baud=115200", "[CAN]", f"type={can_type}", "[FORWARD]", f"mode={mode}",
             f"uart_frame_timeout={loopback_gap_ms}"]
    return "\r\n".join(lines) + "\r\n"


class Lines:
    """The lines a child writes to one of its pipes, gathered by a thread."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self._thread.start()

    def _pump(self, stream):
        for line in stream:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def wait_for(self, done, limit=LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = done(self.snapshot())
            if found:
                return found
            time.sleep(0.01)
        return None


def stop(process, limit=LIMIT):
    """SIGTERM (as systemd stops it), then the exit status; SIGKILL after the limit."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


class Rig:
    """A converter and taverlin-server; `port` is where clients connect."""

    def __init__(self, sim_args=(), server_args=(), play_converter=False, ini=None):
        self.folder = tempfile.TemporaryDirectory(prefix="taverlin-server-")
        self.ini = os.path.join(self.folder.name, "converter.ini")
        with open(self.ini, "w", newline="") as file:
            file.write(ini or ini_text(10 if play_converter else 20))
        self.sim = None
        self.peer = None
        environment = dict(os.environ)
        if under_wine():
            library_port, peer_port = os.environ["TAVERLIN_TEST_COM_PAIRS"].split(",")[0].split(":")
            device = os.path.realpath(os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{peer_port}"))
            com = f"COM{library_port}"
            ini_argument = "Z:" + self.ini.replace("/", "\\")
        else:
            device = None
            com = "COM3"
            ini_argument = self.ini
        if play_converter:
            import converter_peer  # the Python binding's test helper: a pty played by the test
            self.peer = converter_peer.ConverterPeer(3)
            environment["TAVERLIN_COM3"] = self.peer.path
        else:
            sim = [os.environ["TAVERLIN_SIM"], "--config", self.ini, *sim_args]
            sim += ["--device", device] if device else ["--com", "3"]
            self.sim = subprocess.Popen(sim, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
            self.sim_out = Lines(self.sim.stdout)
            self.sim_err = Lines(self.sim.stderr)
            if not device:
                line = self.sim_err.wait_for(lambda lines: [l for l in lines if l.startswith("TAVERLIN_COM3=")])
                assert line, "the simulator announced no device"
                environment["TAVERLIN_COM3"] = line[0].split("=", 1)[1]
        command = server_command() + ["--listen", "127.0.0.1:0", *server_args, com, ini_argument]
        self.server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, env=environment)
        self.log = Lines(self.server.stderr)
        serving = self.log.wait_for(lambda lines: [l for l in lines if " serving " in l or "stopped" in l])
        match = re.search(r"on 127\.0\.0\.1:(\d+)", serving[0] if serving else "")
        assert match, "the server did not start: " + "\n".join(self.log.snapshot())
        self.port = int(match.group(1))

    def type(self, *frames):
        """Frames in cansend syntax given to the simulator, which puts them on the line."""
        for frame in frames:
            self.sim.stdin.write(frame + "\n")
        self.sim.stdin.flush()

    def on_bus(self, count):
        """The frame column of the first `count` lines the simulator printed, or None."""
        lines = self.sim_out.wait_for(lambda lines: lines if len(lines) >= count else None)
        return [line.split()[-1] for line in lines] if lines else None

    def log_count(self, text):
        return sum(text in line for line in self.log.snapshot())

    def wait_log(self, text, count=1):
        return self.log.wait_for(lambda lines: sum(text in l for l in lines) >= count)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=LIMIT)

    def close(self):
        status = stop(self.server)
        self.server.stderr.close()
        if self.sim is not None:
            self.sim.stdin.close()
            stop(self.sim)
            self.sim.stdout.close()
            self.sim.stderr.close()
        if self.peer is not None:
            self.peer.close()
        self.folder.cleanup()
        return status
