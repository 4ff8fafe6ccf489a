#!/usr/bin/env python3
"""The peer row: receive latency and throughput of python-can's own serial
interface (interface="serial", its own framing) over a pseudo-terminal, as
what users pick today for serial CAN adapters. Prints one "name value" line
per figure, as line_bench does.

    python_can_peer.py [--quick]
"""
import os
import statistics
import struct
import sys
import threading
import time
import tty

try:
    import can
except ImportError:
    print("python-can is not installed: no peer row", file=sys.stderr)
    sys.exit(0)


def serial_frame(arbitration_id, data):
    # python-can's serial framing: 0xAA, timestamp (u32 LE), DLC, id (u32 LE), data, 0xBB.
    return b"\xAA" + struct.pack("<IBI", 0, len(data), arbitration_id) + bytes(data) + b"\xBB"


def open_line():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def latency(quick):
    master, slave, path = open_line()
    bus = can.Bus(interface="serial", channel=path, baudrate=115200, timeout=0.1)
    samples = []
    try:
        frame = serial_frame(0x123, b"\x11\x22\x33\x44\x55\x66\x77\x88")
        for _ in range(200 if quick else 1000):
            start = time.perf_counter()
            os.write(master, frame)
            if bus.recv(timeout=2.0) is None:
                break
            samples.append((time.perf_counter() - start) * 1000.0)
            time.sleep(0.0003)
    finally:
        bus.shutdown()
        os.close(master)
        os.close(slave)
    samples.sort()
    return statistics.median(samples), samples[round(0.99 * (len(samples) - 1))], len(samples)


def throughput(quick):
    """Frames per second with the converter writing as fast as the line takes
    them: python-can has no gap framing to wait for."""
    master, slave, path = open_line()
    bus = can.Bus(interface="serial", channel=path, baudrate=115200, timeout=0.1)
    per_burst = 300
    bursts = (20000 if quick else 100000) // per_burst
    burst = b"".join(serial_frame(i, struct.pack(">Q", i)) for i in range(per_burst))

    def converter():
        for _ in range(bursts):
            view = memoryview(burst)
            while view:
                view = view[os.write(master, view):]

    received = 0
    writer = threading.Thread(target=converter)
    cpu_before = time.process_time()
    start = time.perf_counter()
    writer.start()
    last = start
    try:
        while received < bursts * per_burst:
            if bus.recv(timeout=1.0) is None:
                break
            received += 1
            last = time.perf_counter()
    finally:
        writer.join()
        cpu = time.process_time() - cpu_before
        bus.shutdown()
        os.close(master)
        os.close(slave)
    return received / (last - start), received, bursts * per_burst, cpu * 1e6 / max(received, 1)


def main():
    quick = "--quick" in sys.argv
    p50, p99, count = latency(quick)
    rate, received, sent, cpu_us = throughput(quick)
    print(f"peer.version {can.__version__}")
    print(f"peer.latency.p50_ms {p50:.6g}")
    print(f"peer.latency.p99_ms {p99:.6g}")
    print(f"peer.latency.bursts {count}")
    print(f"peer.receive.frames_per_s {rate:.6g}")
    print(f"peer.receive.received {received}")
    print(f"peer.receive.sent {sent}")
    print(f"peer.receive.cpu_us_per_frame {cpu_us:.6g}")


if __name__ == "__main__":
    main()
