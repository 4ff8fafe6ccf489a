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


class Simulator:
    """taverlin-sim playing the converter of COM<com> on a pseudo-terminal,
    reached through a link that stays when the simulator is started again
    (its new terminal has another name), as a USB adapter plugged in again
    keeps its udev name. Under Wine the link is the prefix's COM port."""

    def __init__(self, folder, com, ini, sim_args=()):
        self.com = com
        self.command = [os.environ["TAVERLIN_SIM"], "--config", ini, "--com", str(com), *sim_args]
        if under_wine():
            self.link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{com}")
        else:
            self.link = os.path.join(folder, f"com{com}")
        self.start()

    def start(self):
        self.process = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.out = Lines(self.process.stdout)
        self.err = Lines(self.process.stderr)
        announced = f"TAVERLIN_COM{self.com}="
        line = self.err.wait_for(lambda lines: [l for l in lines if l.startswith(announced)])
        assert line, "the simulator announced no device"
        # Replaced at once, so that the server never sees the link missing.
        fresh = self.link + ".new"
        if os.path.lexists(fresh):
            os.remove(fresh)
        os.symlink(line[0].split("=", 1)[1], fresh)
        os.replace(fresh, self.link)

    def type(self, *frames):
        """Frames in cansend syntax, which the simulator puts on the line."""
        for frame in frames:
            self.process.stdin.write(frame + "\n")
        self.process.stdin.flush()

    def on_bus(self, count):
        """The frame column of the first `count` lines the simulator printed, or None."""
        lines = self.out.wait_for(lambda lines: lines if len(lines) >= count else None)
        return [line.split()[-1] for line in lines] if lines else None

    def stop(self):
        """Ends the simulator: its terminal, the converter's port, goes away."""
        if self.process.stdin.closed:
            return
        self.process.stdin.close()
        stop(self.process)
        self.process.stdout.close()
        self.process.stderr.close()


class Rig:
    """Converters and one taverlin-server; `port` is where clients connect.

    `buses` lists (name, INI text) pairs for several simulated converters,
    served as name=COM<k>; without it, one converter on COM3 (the bus can0),
    a simulator or, with `play_converter`, the test itself."""

    def __init__(self, sim_args=(), server_args=(), play_converter=False, ini=None, buses=None):
        self.folder = tempfile.TemporaryDirectory(prefix="taverlin-server-")
        self.sims = []
        self.peer = None
        environment = dict(os.environ)
        first_com = WINE_PORT if under_wine() else 3
        pairs = []
        for k, (name, text) in enumerate(buses or [(None, ini or ini_text(10 if play_converter else 20))]):
            com = first_com + k
            path = os.path.join(self.folder.name, f"converter{k}.ini")
            with open(path, "w", newline="") as file:
                file.write(text)
            if play_converter:
                import converter_peer  # the Python binding's test helper: a pty played by the test
                self.peer = converter_peer.ConverterPeer(3)
                device = self.peer.path
                if under_wine():
                    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", f"com{com}")
                    if os.path.lexists(link):
                        os.remove(link)
                    os.symlink(device, link)
            else:
                self.sims.append(Simulator(self.folder.name, com, path, sim_args))
                device = self.sims[-1].link
            environment[f"TAVERLIN_COM{com}"] = device
            # Wine's prefix names the port; its INI path is a DOS one.
            port = f"COM{com}" if under_wine() or buses else "COM3"
            pairs += [f"{name}={port}" if name else port, "Z:" + path.replace("/", "\\") if under_wine() else path]
        self.sim = self.sims[0].process if self.sims else None
        self.sim_out = self.sims[0].out if self.sims else None
        command = server_command() + ["--listen", "127.0.0.1:0", *server_args, *pairs]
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
        """Frames in cansend syntax given to the (first) simulator, which puts them on the line."""
        self.sims[0].type(*frames)

    def on_bus(self, count):
        """The frame column of the first `count` lines the (first) simulator printed, or None."""
        return self.sims[0].on_bus(count)

    def log_count(self, text):
        return sum(text in line for line in self.log.snapshot())

    def wait_log(self, text, count=1):
        return self.log.wait_for(lambda lines: sum(text in l for l in lines) >= count)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=LIMIT)

    def close(self):
        status = stop(self.server)
        self.server.stderr.close()
        for sim in self.sims:
            sim.stop()
        if self.peer is not None:
            self.peer.close()
        self.folder.cleanup()
        return status
