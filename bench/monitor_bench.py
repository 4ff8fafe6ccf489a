#!/usr/bin/env python3
"""The bus monitor's figures: taverlin-server in front of taverlin-sim's bus
load (classic frames, FormatConversion at 2 Mbaud), without the monitor,
with the monitor and no page, then with the page open in headless
Chromium, the same time each.

    monitor.cpu_us_per_frame.plain     the server's CPU time per frame, no --http
    monitor.cpu_us_per_frame.no_page   ... with --http, no page open
    monitor.cpu_us_per_frame.page      ... with one page open
    monitor.cpu_ratio                  page / plain (the target: at most 1.5)
    monitor.cpu_us_per_frame.signals   ... with --dbc of a file that knows every
                                       frame of the load, and a page showing
                                       the signals of 16 fixed-view rows and
                                       plotting 4 signals
    monitor.signals_ratio              signals / page (the target: at most 1.3)
    monitor.signals_plotted            values the page received for its plot,
                                       of four signals
    monitor.signals_rows_shown         signal rows the fixed view shows
    monitor.frames_per_s               frames the server took a second
    monitor.page_heap_mb.first, .last  the page's JavaScript heap, after the
                                       first few seconds and at the end
    monitor.trace_lag_ms.max           the most the newest trace row lagged
                                       behind the clock (page and server
                                       share the machine's), sampled once
                                       a second
    monitor.page_answer_ms.max         the longest the page took to answer
                                       a script call, sampled once a second

    bench/monitor_bench.py [--rate N] [--seconds S]   (10000 frames/s, 60 s)

Needs the native build (TAVERLIN_SERVER, TAVERLIN_SIM as for the tests).
"""
import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "tests", "python"))

from figures import cpu_seconds, line_counts  # noqa: E402
from server_rig import Rig, ini_text  # noqa: E402
from test_monitor import MonitorRig, start_browser  # noqa: E402


def records(rig):
    """The frames the server took so far, from the simulator's count of bursts sent."""
    return line_counts(rig.sims[0]).get("sent", 0)


def measure(rig, seconds, sample=None):
    """CPU microseconds per frame and frames a second over `seconds`."""
    time.sleep(2)  # past the start
    cpu, frames, start = cpu_seconds(rig.server.pid), records(rig), time.monotonic()
    while time.monotonic() - start < seconds:
        time.sleep(1)
        if sample:
            sample()
    elapsed = time.monotonic() - start
    cpu, frames = cpu_seconds(rig.server.pid) - cpu, records(rig) - frames
    return cpu * 1e6 / max(frames, 1), frames / elapsed


def load_dbc(folder):
    """A DBC file with a message for each of the load's 256 identifiers (0x100-0x1FF),
    each of five signals: the frame number in bytes 0-3 and four others."""
    lines = ['VERSION ""', "", "BU_: Sim", ""]
    for word in range(0x100, 0x200):
        lines += [f"BO_ {word} Load{word:03X}: 8 Sim", ' SG_ Sequence : 7|32@0+ (1,0) [0|0] "" Sim',
                  ' SG_ Level : 32|12@1+ (0.1,0) [0|409.5] "V" Sim', ' SG_ Step : 44|4@1+ (1,0) [0|15] "" Sim',
                  ' SG_ Temp : 48|8@1- (1,-40) [-168|87] "degC" Sim', ' SG_ Flags : 56|8@1+ (1,0) [0|255] "" Sim', ""]
    path = os.path.join(folder, "load.dbc")
    with open(path, "w") as file:
        file.write("\n".join(lines))
    return path


def show_signals(browser):
    """Opens 16 fixed-view rows and plots four signals, as a user would, once the page knows the file."""
    for _ in range(100):
        if browser.execute_script("return monitor.catalog.files.length;"):
            break
        time.sleep(0.1)
    browser.execute_script(
        "for (let word = 0x100; word < 0x110; ++word) monitor.signals.view.toggle(0, word);"
        "for (let index = 0; index < 4; ++index) monitor.signals.plot.toggle(0, 0x100 + index, index);")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=10000)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    ini = ini_text(20, mode=3).replace("baud=115200", "baud=2000000")
    load = ["--bus-load", str(args.rate), "--load-seconds", str(4 * args.seconds)]

    rig = Rig(sim_args=load, ini=ini)
    plain, rate = measure(rig, args.seconds)
    rig.close()
    rig = Rig(sim_args=load, server_args=["--http", "127.0.0.1:0"], ini=ini)
    no_page, _ = measure(rig, args.seconds)
    rig.close()

    browser = start_browser()
    page = MonitorRig(browser, sim_args=load, ini=ini)
    heap, lag, answer = [], [], []

    def sample():
        started = time.monotonic()
        heap_bytes, lag_us = browser.execute_script(
            "const rows = monitor.trace.rows; const newest = rows.length ? rows[rows.length - 1].micros : 0;"
            "return [performance.memory.usedJSHeapSize, Date.now() * 1000 - newest];")
        answer.append((time.monotonic() - started) * 1000)
        heap.append(heap_bytes / 1e6)
        lag.append(lag_us / 1000)

    with_page, _ = measure(page.rig, args.seconds, sample)
    page.close()
    with tempfile.TemporaryDirectory(prefix="taverlin-bench-") as folder:
        page = MonitorRig(browser, sim_args=load, ini=ini, server_args=["--dbc", load_dbc(folder)])
        show_signals(browser)
        signals, _ = measure(page.rig, args.seconds)
        plotted, rows_shown = browser.execute_script(
            "return [monitor.signals.plot.series.reduce((sum, s) => sum + s.v.length, 0),"
            " document.querySelectorAll('#fixed tr.signal').length];")
        page.close()
    browser.quit()
    for name, value in [("monitor.frames_per_s", rate), ("monitor.cpu_us_per_frame.plain", plain),
                        ("monitor.cpu_us_per_frame.no_page", no_page), ("monitor.cpu_us_per_frame.page", with_page),
                        ("monitor.cpu_ratio", with_page / plain),
                        ("monitor.cpu_us_per_frame.signals", signals), ("monitor.signals_ratio", signals / with_page),
                        ("monitor.signals_plotted", plotted), ("monitor.signals_rows_shown", rows_shown),
                        ("monitor.page_heap_mb.first", heap[2]), ("monitor.page_heap_mb.last", heap[-1]),
                        ("monitor.trace_lag_ms.max", max(lag[2:])), ("monitor.page_answer_ms.max", max(answer))]:
        print(f"{name} {value:.6g}", flush=True)


if __name__ == "__main__":
    main()
