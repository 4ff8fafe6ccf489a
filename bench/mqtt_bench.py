#!/usr/bin/env python3
"""taverlin-server's MQTT link, through a mosquitto broker of its own on
loopback to a subscriber of everything (paho): 1, 4 and 16 simulated
converters behind one server, each a full CAN FD bus
(taverlin-sim's line model, the bus offering 1.5 times what the line
carries, 69-byte FormatConversion records), at 115200 and 921600 baud; then
the same load without --mqtt, read by one socketcand client per bus.

For FORM batched (the default layout) or per_frame (--mqtt-per-frame), at
BAUD with N converters:
    mqtt.FORM.BAUD.busesN.sent             frames the converters put on their lines
    mqtt.FORM.BAUD.busesN.server_received  frames the server took (its last counters)
    mqtt.FORM.BAUD.busesN.received         frames the subscriber got
    mqtt.FORM.BAUD.busesN.dropped          frames the server dropped for the broker
    mqtt.FORM.BAUD.busesN.lost_messages    batches missing from the sequence numbers
    mqtt.FORM.BAUD.busesN.frames_per_s     frames the subscriber got a second, per bus
    mqtt.FORM.BAUD.busesN.latency_p50_ms, .latency_p99_ms, .latency_max_ms
                                           from the library's stamp to the subscriber
    mqtt.FORM.BAUD.busesN.cpu_us_per_frame the server's CPU (utime + stime) per frame sent
    socketcand.BAUD.busesN.sent, .received, .cpu_us_per_frame
    mqtt.full_fd_bus.cpu_share             mqtt.batched.921600.buses1's CPU a second, of one core

    bench/mqtt_bench.py [--seconds S] [--quick]
        (5 s of load a run; --quick: 2 s, at 921600 baud only, 1 and 16 converters)

Needs the native build (TAVERLIN_SERVER, TAVERLIN_SIM as for the tests),
mosquitto and python3-paho-mqtt.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "tests", "python"))

import mqtt_broker  # noqa: E402
import server_rig  # noqa: E402
from figures import cpu_seconds, line_counts, load_over, percentile  # noqa: E402

BAUDS = (115200, 921600)
BUSES = (1, 4, 16)
FD_RECORD_BYTES = 69
USER = ("bench", "bench-secret")
# The simulators start one after another before the server; their load
# waits until the server has opened every line.
DELAY_MS = 2000
DELAY_PER_BUS_MS = 100
QUIET_S = 1.0  # after the load, this long without a new frame ends a run


def full_bus_ini(baud):
    # A gap of 20 ms, as line_bench's busy line: records end by their length,
    # and a simulator held up for a moment by the loaded machine does not
    # look like a line that fell silent inside a record.
    return server_rig.ini_text(20, mode=3, can_type=1).replace("baud=115200", f"baud={baud}")


def load_args(baud, seconds, buses):
    capacity = baud / 10 / FD_RECORD_BYTES
    return ["--bus-load", str(int(capacity * 1.5)), "--load-seconds", str(seconds),
            "--delay", str(DELAY_MS + DELAY_PER_BUS_MS * buses)]


def bus_rig(baud, seconds, buses, server_args=()):
    return server_rig.Rig(buses=[(f"can{k}", full_bus_ini(baud)) for k in range(buses)],
                          sim_args=load_args(baud, seconds, buses), server_args=list(server_args))


def sent(rig):
    return sum(line_counts(sim).get("sent", 0) for sim in rig.sims)


def wait_load_over(rig, seconds):
    deadline = time.monotonic() + seconds + DELAY_MS / 1000 + server_rig.LIMIT
    while not all(load_over(sim) for sim in rig.sims) and time.monotonic() < deadline:
        time.sleep(0.1)


def wait_quiet(count):
    """Until `count()` has not grown for QUIET_S (or the limit)."""
    deadline = time.monotonic() + server_rig.LIMIT
    last, since = count(), time.monotonic()
    while time.monotonic() - since < QUIET_S and time.monotonic() < deadline:
        time.sleep(0.1)
        now = count()
        if now != last:
            last, since = now, time.monotonic()


class Sink:
    """A subscriber of everything on the broker, in paho as a user's script
    would be (it keeps up: 16 full buses in the per-frame form, some 21,000
    messages a second, take about half a core of it), noting how long after
    its stamp each frame arrived: the stamp is the library's, on the wall
    clock this machine shares."""

    def __init__(self, broker):
        import paho.mqtt.client as paho
        self.latencies_us = []
        self.lost_messages = 0
        self.counters = {}  # received and dropped frames by counters topic
        self._next = {}  # the next sequence number by frames topic
        self._lock = threading.Lock()
        subscribed = threading.Event()
        self.client = paho.Client(client_id=f"bench-sink-{time.monotonic_ns()}")
        self.client.username_pw_set(*mqtt_broker.READER)
        self.client.on_connect = lambda client, userdata, flags, rc: client.subscribe("#", qos=0)
        self.client.on_subscribe = lambda *args: subscribed.set()
        self.client.on_message = self._take
        self.client.connect("127.0.0.1", broker.port)
        self.client.loop_start()
        assert subscribed.wait(server_rig.LIMIT), "the subscription was not confirmed"

    def _take(self, client, userdata, message):
        now_us = time.time_ns() // 1000
        topic, payload = message.topic, message.payload
        if topic.endswith("/counters"):
            counts = json.loads(payload)
            self.counters[topic] = (counts["received_frames"], counts["dropped_frames"])
            return
        if topic.endswith("/frames"):
            _, sequence, frames = mqtt_broker.decode_batch(payload)
            expected = self._next.get(topic, 0)  # each run's server counts from 0
            if sequence < expected:
                return  # seen already, as a subscriber drops it
            self.lost_messages += sequence - expected
            self._next[topic] = sequence + 1
            stamps = [micros for (micros, _, _, _) in frames]
        elif "-" in topic.split("/")[0]:  # PREFIX-BUS/ID, one frame
            stamps = [int.from_bytes(payload[:8], "little")]
        else:
            return
        with self._lock:
            self.latencies_us.extend(now_us - stamp for stamp in stamps)

    def frames(self):
        with self._lock:
            return len(self.latencies_us)

    def figures(self):
        """Ends the subscription; what it got."""
        self.client.loop_stop()
        self.client.disconnect()
        latencies = self.latencies_us
        return {"received": len(latencies), "lost_messages": self.lost_messages,
                "server_received": sum(received for (received, _) in self.counters.values()),
                "dropped": sum(dropped for (_, dropped) in self.counters.values()),
                **{f"latency_{name}_ms": (percentile(latencies, p) / 1000 if latencies else 0)
                   for name, p in (("p50", 0.50), ("p99", 0.99), ("max", 1.0))}}


def mqtt_run(broker, form, baud, seconds, buses):
    sink = Sink(broker)
    extra = ["--mqtt-per-frame"] if form == "per_frame" else []
    rig = bus_rig(baud, seconds, buses, ["--mqtt", broker.url(), "--mqtt-prefix", USER[0],
                                         "--mqtt-auth-file", broker.auth_file(*USER), *extra])
    try:
        assert rig.wait_log("mqtt: connected"), "\n".join(rig.log.snapshot())
        cpu = cpu_seconds(rig.server.pid)
        wait_load_over(rig, seconds)
        wait_quiet(sink.frames)
        cpu = cpu_seconds(rig.server.pid) - cpu
        frames = sent(rig)
        server_rig.stop(rig.server)  # its last counters
        time.sleep(0.5)
    finally:
        rig.close()
        got = sink.figures()
    return {"sent": frames, **got, "frames_per_s": got["received"] / buses / seconds,
            "cpu_us_per_frame": cpu * 1e6 / max(frames, 1)}


class Reader:
    """A socketcand client of one bus in raw mode, counting its frames."""

    MARK = b"frame "  # in "< frame " and "< fdframe "

    def __init__(self, rig, bus):
        self.socket = rig.connect()
        self.socket.sendall(f"< open {bus} >< rawmode >".encode())
        self.frames = 0
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        tail = b""
        while True:
            try:
                chunk = self.socket.recv(1 << 16)
            except OSError:
                return
            if not chunk:
                return
            # The mark may straddle two reads; the tail is too short to hold a whole one.
            text = tail + chunk
            self.frames += text.count(self.MARK)
            tail = text[-(len(self.MARK) - 1):]

    def close(self):
        self.socket.shutdown(socket.SHUT_RDWR)
        self._thread.join(server_rig.LIMIT)
        self.socket.close()


def socketcand_run(baud, seconds, buses):
    rig = bus_rig(baud, seconds, buses)
    readers = []
    try:
        readers = [Reader(rig, f"can{k}") for k in range(buses)]
        cpu = cpu_seconds(rig.server.pid)
        wait_load_over(rig, seconds)
        wait_quiet(lambda: sum(reader.frames for reader in readers))
        cpu = cpu_seconds(rig.server.pid) - cpu
        frames = sent(rig)
    finally:
        for reader in readers:
            reader.close()
        rig.close()
    return {"sent": frames, "received": sum(reader.frames for reader in readers),
            "cpu_us_per_frame": cpu * 1e6 / max(frames, 1)}


def print_figures(key, figures):
    for name, value in figures.items():
        print(f"{key}.{name} {value:.6g}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    seconds = 2 if args.quick else args.seconds
    bauds = (921600,) if args.quick else BAUDS
    bus_counts = (1, 16) if args.quick else BUSES
    missing = mqtt_broker.missing()
    if missing:
        sys.exit(f"mqtt_bench: {missing}")
    broker = mqtt_broker.Broker({USER[0]: USER[1]}, (f"user {USER[0]}", "topic write #", ""))
    try:
        for baud in bauds:
            for buses in bus_counts:
                for form in ("batched", "per_frame"):
                    figures = mqtt_run(broker, form, baud, seconds, buses)
                    print_figures(f"mqtt.{form}.{baud}.buses{buses}", figures)
                    if (form, baud, buses) == ("batched", 921600, 1):
                        share = figures["cpu_us_per_frame"] * figures["sent"] / seconds / 1e6
                        print_figures("mqtt.full_fd_bus", {"cpu_share": share})
                print_figures(f"socketcand.{baud}.buses{buses}", socketcand_run(baud, seconds, buses))
    finally:
        broker.close()


if __name__ == "__main__":
    main()
