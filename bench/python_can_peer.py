#!/usr/bin/env python3
"""The peer row: receive latency and throughput of python-can's own serial
interface (interface="serial", its own framing) over a pseudo-terminal, the
figure of what users pick today for serial CAN adapters.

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
    print("python-can is not installed: no peer row")
    sys.exit(0)


def serial_frame(arbitration_id, data):
    # python-can's serial framing: 0xAA, timestamp (u32 LE), DLC, id (u32 LE), data, 0xBB.
    return (b"\xAA" + struct.pack("<IBI", 0, len(data), arbitration_id) + bytes(data) + b"\xBB")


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
            message = bus.recv(timeout=2.0)
            if message is None:
                break
            samples.append((time.perf_counter() - start) * 1000.0)
            time.sleep(0.0003)
    finally:
        bus.shutdown()
        os.close(master)
        os.close(slave)
    samples.sort()
    return statistics.median(samples), samples[int(0.99 * (len(samples) - 1))], len(samples)


def throughput(quick):
    master, slave, path = open_line()
    bus = can.Bus(interface="serial", channel=path, baudrate=115200, timeout=0.1)
    frames = 20000 if quick else 100000
    burst = b"".join(serial_frame(i, struct.pack(">Q", i)) for i in range(300))
    bursts = frames // 300

    def converter():
        for _ in range(bursts):
            view = memoryview(burst)
            while view:
                written = os.write(master, view)
                view = view[written:]

    received = 0
    start = time.perf_counter()
    writer = threading.Thread(target=converter)
    writer.start()
    last = start
    try:
        while received < bursts * 300:
            message = bus.recv(timeout=1.0)
            if message is None:
                break
            received += 1
            last = time.perf_counter()
    finally:
        writer.join()
        bus.shutdown()
        os.close(master)
        os.close(slave)
    return received / (last - start), received, bursts * 300


def main():
    quick = "--quick" in sys.argv
    p50, p99, count = latency(quick)
    rate, received, sent = throughput(quick)
    print(f"python-can {can.__version__} serial interface:")
    print(f"  receive latency p50 / p99     {p50:.3f} / {p99:.3f} ms over {count} frames")
    print(f"  receive throughput            {rate:.0f} frames/s ({received} of {sent} received)")


if __name__ == "__main__":
    main()
