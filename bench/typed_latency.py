"""From a frame typed into the simulator to the library's stamp on it, through
taverlin-server: sparse FormatConversion frames at a 20 ms gap, each typed
after the line has been quiet, as a person or a slow bus sends them.

  TAVERLIN_SIM=... TAVERLIN_SERVER=... python3 bench/typed_latency.py [--frames N]

Prints server.typed_to_stamp.p50_ms, .p99_ms and .max_ms; the stamp is the
library's, in the server's < frame > message, on the clock clients get.
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "tests", "python"))
import server_rig  # noqa: E402
from figures import percentile  # noqa: E402

FRAME = re.compile(rb"< frame 123 (\d+)\.(\d+) [0-9A-F]* >")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=100)
    frames = parser.parse_args().frames
    rig = server_rig.Rig(ini=server_rig.ini_text(20))
    latencies_ms = []
    try:
        client = rig.connect()
        client.recv(64)  # < hi >
        client.sendall(b"< open can0 >< rawmode >")
        buffer = b""
        deadline = time.monotonic() + server_rig.LIMIT
        while buffer.count(b"< ok >") < 2 and time.monotonic() < deadline:
            buffer += client.recv(4096)
        buffer = b""
        for n in range(frames):
            time.sleep(0.1)  # the line quiet for more than the gap, and the simulator's pause between bursts
            typed = time.time()
            rig.type(f"123#{n % 256:02X}")
            match = None
            while match is None:
                buffer += client.recv(4096)
                match = FRAME.search(buffer)
            buffer = buffer[match.end():]
            stamp = int(match.group(1)) + int(match.group(2)) / 1e6
            latencies_ms.append((stamp - typed) * 1000.0)
    finally:
        rig.close()
    print(f"server.typed_to_stamp.p50_ms {percentile(latencies_ms, 0.50):.3f}")
    print(f"server.typed_to_stamp.p99_ms {percentile(latencies_ms, 0.99):.3f}")
    print(f"server.typed_to_stamp.max_ms {max(latencies_ms):.3f}")
    print(f"server.typed_to_stamp.frames {len(latencies_ms)}")


if __name__ == "__main__":
    main()
