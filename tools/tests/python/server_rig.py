"""taverlin-server in front of a converter, for the tests.

The converter is taverlin-sim (frames typed on its standard input go to the
line, the frames it builds from the line come out on its standard output) or
the test itself on a pseudo-terminal. The server is the native program or,
when TAVERLIN_SERVER names "wine ...exe", the Windows one under the Wine
prefix of scripts/with-wine-ports.sh: the converter's pseudo-terminal is
then linked as a COM port of the prefix.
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
WINE_PORT = 20  # beyond the pairs of with-wine-ports.sh


def server_command():
    return shlex.split(os.environ["TAVERLIN_SERVER"])


def under_wine():
    return os.path.basename(server_command()[0]) in ("wine", "wine64")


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
    """SIGTERM (as systemd stops it; Ctrl-C under Wine, which turns only that
    into a console event), then the exit status; SIGKILL after the limit."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT if under_wine() else signal.SIGTERM)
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
        com = "COM3"
        ini_argument = self.ini
        if under_wine():
            # The converter's pseudo-terminal becomes a COM port of the
            # prefix; Wine looks the link up at each open.
            com = f"COM{WINE_PORT}"
            ini_argument = "Z:" + self.ini.replace("/", "\\")
        if play_converter:
            import converter_peer  # the Python binding's test helper: a pty played by the test
            self.peer = converter_peer.ConverterPeer(3)
            device = self.peer.path
        else:
            sim = [os.environ["TAVERLIN_SIM"], "--config", self.ini, "--com", "3", *sim_args]
            self.sim = subprocess.Popen(sim, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
            self.sim_out = Lines(self.sim.stdout)
            self.sim_err = Lines(self.sim.stderr)
            line = self.sim_err.wait_for(lambda lines: [l for l in lines if l.startswith("TAVERLIN_COM3=")])
            assert line, "the simulator announced no device"
            device = line[0].split("=", 1)[1]
        environment["TAVERLIN_COM3"] = device
        if under_wine():
            link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{WINE_PORT}")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(device, link)
        command = server_command() + ["--listen", "127.0.0.1:0", *server_args, com, ini_argument]
        self.server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, env=environment)
        self.log = Lines(self.server.stderr)
        serving = self.log.wait_for(lambda lines: [l for l in lines if " serving " in l or "stopped" in l])
        match = re.search(r"on 127\.0\.0\.1:(\d+)", serving[0] if serving else "")
        assert match, "the server did not start: " + "\n".join(self.log.snapshot())
        self.port = int(match.group(1))
        # The converter's first frames come after the line was quiet for a gap
        # since the server opened it, so that they begin records.
        time.sleep(0.1)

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
