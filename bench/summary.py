#!/usr/bin/env python3
"""Turns the output of several benchmark runs into one table: the median of
every figure, its target, and beside each rate the line-rate limit as a
ratio (library figure / what the line can carry).

    summary.py --codec FILE.json... --line FILE... --peer FILE... [--config FILE] [--wine FILE]
               [--server FILE...] [--monitor FILE] [--mqtt FILE]

FILE.json is Google Benchmark's JSON output of codec_bench; the others hold
the "name value" lines of line_bench, python_can_peer.py, config_memory,
wine_pacing, server_bench with typed_latency.py, monitor_bench.py and
mqtt_bench.py.
"""
import argparse
import json
import statistics
from collections import defaultdict

BAUDS = (115200, 921600, 2000000)
BITS_PER_BYTE = 10  # start bit, 8 data bits, stop bit
CLASSIC_BYTES, FD_BYTES = 13, 69


def line_limit(baud, record_bytes):
    """Records per second that the line can carry."""
    return baud / BITS_PER_BYTE / record_bytes


def read_figures(paths):
    values = defaultdict(list)
    for path in paths:
        with open(path) as lines:
            for line in lines:
                parts = line.split()
                if len(parts) != 2:
                    continue
                try:
                    values[parts[0]].append(float(parts[1]))
                except ValueError:
                    values[parts[0]].append(parts[1])
    return {name: (statistics.median(v) if isinstance(v[0], float) else v[0]) for name, v in values.items()}


def read_codec(paths):
    runs = defaultdict(list)
    for path in paths:
        with open(path) as text:
            for entry in json.load(text)["benchmarks"]:
                if entry.get("run_type", "iteration") == "iteration":
                    runs[entry["run_name"]].append(entry)
    figures = {}
    for name, entries in runs.items():
        figures[name] = {
            field: statistics.median(e[field] for e in entries)
            for field in ("cpu_time", "bytes_per_second", "items_per_second")
            if field in entries[0]
        }
        figures[name]["runs"] = len(entries)
    return figures


class Table:
    def __init__(self):
        self.rows = []
        self.missed = []

    def add(self, figure, measured, target="", met=None, rate=None, record_bytes=None):
        """`rate` in frames per second is set beside the line limits of
        `record_bytes`-byte records."""
        verdict = "" if met is None else ("met" if met else "MISSED")
        if met is False:
            self.missed.append(figure)
        ratios = [""] * len(BAUDS)
        if rate is not None and record_bytes:
            ratios = [f"{rate / line_limit(b, record_bytes):,.1f}x" for b in BAUDS]
        self.rows.append((figure, measured, target, verdict, *ratios))

    def section(self, title):
        self.rows.append((title,))

    def print(self):
        heads = ("figure", "measured (median)", "target", "", *(f"/ line {b}" for b in BAUDS))
        widths = [max(len(str(r[i])) for r in self.rows + [heads] if len(r) > 1) for i in range(len(heads))]
        rule = "-+-".join("-" * w for w in widths)
        print(" | ".join(h.ljust(w) for h, w in zip(heads, widths)))
        for row in self.rows:
            if len(row) == 1:
                print(rule)
                print(row[0])
            else:
                print(" | ".join(str(c).ljust(w) for c, w in zip(row, widths)))
        print(rule)


def codec_rows(table, codec):
    if not codec:
        return
    table.section("codecs (Google Benchmark, ns per frame and MB/s; CPU time)")
    for name, f in sorted(codec.items()):
        per_frame = 1e9 / f["items_per_second"] if f.get("items_per_second") else None
        mbs = f.get("bytes_per_second", 0) / 1e6
        bytes_per_frame = f["bytes_per_second"] / f["items_per_second"] if per_frame else None
        if name.startswith("BM_Encode"):
            table.add(name, f"{per_frame:.1f} ns/frame, {mbs:.0f} MB/s", "< 50 ns", per_frame < 50,
                      f["items_per_second"], bytes_per_frame)
        elif name.startswith("BM_Decode"):
            format_mode = name.endswith("mode:3")
            table.add(name, f"{per_frame:.1f} ns/frame, {mbs:.0f} MB/s", "> 500 MB/s" if format_mode else "",
                      mbs > 500 if format_mode else None, f["items_per_second"], bytes_per_frame)
        elif name.startswith("BM_DbcLoad"):
            seconds = 1 / f["items_per_second"]
            table.add(name, f"{seconds * 1000:.1f} ms/file", "< 1 s", seconds < 1)
        elif name.startswith("BM_Dbc"):
            table.add(name, f"{per_frame:.0f} ns/frame", "< 2000 ns" if "Decode" in name else "",
                      per_frame < 2000 if "Decode" in name else None)
        elif name.startswith("BM_ModbusCrc"):
            table.add(name, f"{mbs:.0f} MB/s", "> 500 MB/s", mbs > 500)
        elif name.startswith("BM_DispatchReceived"):
            table.add(name + " (5120-byte chunk)",
                      f"{f['cpu_time'] / 1000:.1f} us/chunk, {per_frame:.1f} ns/frame, {mbs:.0f} MB/s", "",
                      None, f["items_per_second"], CLASSIC_BYTES)


def line_rows(table, line):
    if not line:
        return
    g = line.get
    table.section("end to end through a pseudo-terminal (in the transparent modes the floor of a latency is the gap)")
    for gap in (2, 20):
        p50, p99 = g(f"latency.format.gap{gap}.p50_ms"), g(f"latency.format.gap{gap}.p99_ms")
        if p50 is None:
            continue
        # A lone record is handed on once the line has paused two characters.
        table.add(f"receive latency, FormatConversion, gap {gap} ms, p50 / p99",
                  f"{p50:.3f} / {p99:.3f} ms ({g(f'latency.format.gap{gap}.bursts'):.0f} records)",
                  "p50 <= 0.5, p99 <= p50 + 1 ms", p50 <= 0.5 and p99 <= p50 + 1)
    for gap in (1, 2, 10):
        p50, p99 = g(f"latency.transparent.gap{gap}.p50_ms"), g(f"latency.transparent.gap{gap}.p99_ms")
        if p50 is None:
            continue
        table.add(f"receive latency, Transparent, gap {gap} ms, p50 / p99",
                  f"{p50:.3f} / {p99:.3f} ms ({g(f'latency.transparent.gap{gap}.bursts'):.0f} bursts)",
                  f"<= {gap + 0.5} / <= {gap + 2} ms", p50 <= gap + 0.5 and p99 <= gap + 2)
    for kind, size in (("classic", CLASSIC_BYTES), ("fd", FD_BYTES)):
        k = f"receive.{kind}"
        if g(k + ".sent") is None:
            continue
        sent, received, breaks = g(k + ".sent"), g(k + ".received"), g(k + ".sequence_breaks")
        share = g(k + ".share_of_sent")
        table.add(f"receive throughput, {kind} ({size}-byte records)",
                  f"{g(k + '.frames_per_s'):,.0f} frames/s = {100 * share:.1f} % of sent "
                  f"({g(k + '.sent_per_s'):,.0f}/s); {received:.0f} of {sent:.0f}, {breaks:.0f} breaks",
                  ">= 95 %, none lost", share >= 0.95 and received == sent and breaks == 0,
                  g(k + ".frames_per_s"), size)
        table.add(f"  same bursts, plain reader without the library",
                  f"{g(k + '.floor_odd_chunks'):.0f} reads not one burst, "
                  f"{g(k + '.floor_reads_per_burst'):.1f} reads per burst")
        cpu = g(k + ".cpu_us_per_frame")
        table.add(f"CPU per received frame, {kind}",
                  f"{cpu:.3f} us = {cpu * 100:.0f} ms per 100,000 frames", "<= 1 us", cpu <= 1.0,
                  1e6 / cpu, size)
        worker, floor = g(k + ".worker_cpu_us_per_frame"), g(k + ".floor_cpu_us_per_frame")
        table.add(f"  of which the worker / a plain reader's floor",
                  f"{worker:.3f} us / {floor:.3f} us", "", None, 1e6 / worker, size)
        table.add(f"  whole process / a plain reader's floor", f"{cpu / floor:.2f}x", "<= 1.3x", cpu / floor <= 1.3)
        handoff_cpu = g("handoff.waiter_cpu_us")
        if handoff_cpu is not None:
            # The application's thread wakes once per receive call; on a
            # machine where a wake is dear, that wake is most of its share.
            per_call = (cpu - worker) * g(k + ".frames_per_receive_call")
            table.add(f"  the receiving thread per call / one thread hand-off",
                      f"{per_call:.1f} us / {handoff_cpu:.1f} us CPU")
    if g("transmit.gap0.frames_per_s") is not None:
        rate0 = g("transmit.gap0.frames_per_s")
        table.add("transmit, gap 0", f"{rate0:,.0f} frames/s ({1000 * g('transmit.write_ms'):.1f} us per write)",
                  ">= 100,000 frames/s", rate0 >= 100000, rate0, CLASSIC_BYTES)
        share = g("transmit.gap2.share_of_limit")
        table.add("transmit, gap 2 ms",
                  f"{g('transmit.gap2.frames_per_s'):.1f} frames/s = {100 * share:.1f} % of the pacing limit "
                  f"{g('transmit.gap2.pacing_limit'):.1f} (pause overshoot {g('transmit.gap2.overshoot_us'):.0f} us)",
                  ">= 95 % of 1/(line time + gap + 1 ms)", share >= 0.95)
    if g("wine.transmit.gap2.share_of_limit") is not None:
        share = g("wine.transmit.gap2.share_of_limit")
        table.add("Windows build under Wine: transmit, gap 2 ms",
                  f"{g('wine.transmit.gap2.frames_per_s'):.1f} frames/s = {100 * share:.1f} % of the pacing limit "
                  f"{g('wine.transmit.gap2.pacing_limit'):.1f} (pause: {g('wine.pause_path')})",
                  ">= 95 % of 1/(line time + gap + 1 ms)", share >= 0.95)
    if g("idle.cpu_share") is not None:
        idle = 100 * g("idle.cpu_share")
        table.add(f"CPU while started on a silent line", f"{idle:.4f} % of one core over {g('idle.seconds'):.0f} s",
                  "< 0.1 %", idle < 0.1)
    for kind, shape in (("equals", "one line of equals signs"), ("entries", "distinct key=value lines"),
                        ("empty_lines", "empty lines")):
        per_byte = g(f"config.{kind}.bytes_per_text_byte")
        if per_byte is not None:
            table.add(f"configuration load, {shape}", f"{per_byte:.1f} bytes of peak memory per byte of text",
                      "<= 16 (small multiple)", per_byte <= 16)
    if g("memory.queued") is not None:
        table.add(f"memory per queued record",
                  f"{g('memory.bytes_per_record'):.1f} bytes ({g('memory.queued'):,.0f} of {g('memory.sent'):,.0f} "
                  f"waiting; the record is {g('memory.record_bytes'):.0f} B)")


def busy_rows(table, line):
    g = line.get
    kinds = (("classic", CLASSIC_BYTES), ("fd", FD_BYTES))
    sections = (("", "busy line: taverlin-sim's line model, the bus offering 1.5 times what the line carries"),
                (".usb", "busy line through taverlin-sim's USB adapter model as well ({:.0f} B packets, "
                         "{:.0f} ms latency timer), the bus offering 1.5 times what the line carries"))
    for via, title in sections:
        runs = [(kind, size, baud) for baud in (115200, 921600) for kind, size in kinds
                if g(f"busy.{kind}.{baud}{via}.sent") is not None]
        if not runs:
            continue
        first = f"busy.{runs[0][0]}.{runs[0][2]}{via}"
        table.section(title.format(g(first + ".usb_packet_bytes", 0), g(first + ".usb_latency_ms", 0)))
        for kind, size, baud in runs:
            busy_row(table, line, f"busy.{kind}.{baud}{via}", kind, size, baud)


def busy_row(table, line, k, kind, size, baud):
    g = line.get
    sent, received, dropped = g(k + ".sent"), g(k + ".received"), g(k + ".dropped")
    damaged, disordered, ratio = g(k + ".damaged"), g(k + ".out_of_order"), g(k + ".ratio")
    whole = received == sent and damaged == 0 and disordered == 0
    load = ", mixed lengths and identifiers" if g(k + ".mixed") else ""
    table.add(f"busy line, {kind} ({size}-byte records{load}), {baud} baud, {g(k + '.seconds'):.0f} s, "
              f"gap {g(k + '.gap_ms'):.0f} ms",
              f"{g(k + '.delivered_per_s'):,.0f} records/s of the {g(k + '.capacity_per_s'):,.0f} the line "
              f"carries = {ratio:.3f}; {received:.0f} of {sent:.0f} that left arrived, {damaged:.0f} damaged, "
              f"{disordered:.0f} out of order; the converter dropped {dropped:.0f} of {sent + dropped:.0f}; "
              f"simulator late by {g(k + '.sim_latest_us') / 1000:.1f} ms at most",
              "all that left arrive whole, in order; >= 0.95 of the line", whole and ratio >= 0.95,
              g(k + ".delivered_per_s"), size)
    decoded, given_up = g(k + ".records_decoded"), g(k + ".bytes_given_up")
    if decoded is None:
        return
    table.add("  library counters / simulator counts",
              f"records_decoded {decoded:.0f}, bytes_given_up {given_up:.0f} / "
              f"sent {sent:.0f}, merged {g(k + '.merged'):.0f}, dropped {dropped:.0f}",
              "decoded = sent, none given up", decoded == sent and given_up == 0)


def peer_rows(table, peer, line):
    if not peer:
        return
    table.section(f"peer: python-can {peer.get('peer.version', '')} interface=\"serial\" over a pseudo-terminal")
    p50, p99 = peer["peer.latency.p50_ms"], peer["peer.latency.p99_ms"]
    table.add("peer receive latency, p50 / p99", f"{p50:.3f} / {p99:.3f} ms")
    rate, cpu = peer["peer.receive.frames_per_s"], peer["peer.receive.cpu_us_per_frame"]
    table.add("peer receive throughput",
              f"{rate:,.0f} frames/s ({peer['peer.receive.received']:.0f} of {peer['peer.receive.sent']:.0f})",
              "", None, rate, CLASSIC_BYTES)
    table.add("peer CPU per received frame", f"{cpu:.1f} us", "", None, 1e6 / cpu, CLASSIC_BYTES)
    if line.get("receive.classic.frames_per_s"):
        # The library's rate is what the converter offered (bursts spaced by
        # the gap), the peer's what its own CPU allowed: the fair ratio is
        # that of the frames each can take with one core.
        ours = line["receive.classic.frames_per_s"]
        table.add("library / peer throughput, as measured", f"{ours / rate:.1f}x (the library's is what was offered)")
        capacity = (1e6 / line["receive.classic.cpu_us_per_frame"]) / (1e6 / cpu)
        table.add("library / peer frames per core (1 / CPU per frame)", f"{capacity:.0f}x", ">= 10x", capacity >= 10)
    for gap in (2, 20):
        ours = line.get(f"latency.format.gap{gap}.p50_ms")
        if ours is not None:
            table.add(f"library p50 latency, FormatConversion, gap {gap} ms / peer p50", f"{ours:.3f} / {p50:.3f} ms",
                      "not higher", ours <= p50)
    handoff = line.get("handoff.p50_ms")
    if handoff is not None:
        # The library's worker reads the port and the application's thread
        # waits for its records: one wake more than a reader on its own thread.
        table.add("  one thread hand-off on this machine, p50", f"{handoff:.3f} ms")


def server_rows(table, server):
    if not server:
        return
    g = server.get
    table.section("taverlin-server over loopback (FormatConversion bursts of 393 records, gap 2 ms)")
    p50, p99 = g("server.latency.p50_ms"), g("server.latency.p99_ms")
    table.add("added latency, library receive return -> client recv, p50 / p99",
              f"{p50:.3f} / {p99:.3f} ms ({g('server.latency.frames'):.0f} frames)", "p50 <= 0.2 ms", p50 <= 0.2)
    typed = g("server.typed_to_stamp.p99_ms")
    if typed is not None:
        table.add("sparse frames typed into the simulator -> library stamp, gap 20 ms, p50 / p99 / max",
                  f"{g('server.typed_to_stamp.p50_ms'):.3f} / {typed:.3f} / {g('server.typed_to_stamp.max_ms'):.3f} ms",
                  "p99 <= 1 ms", typed <= 1)
    for clients in (1, 8):
        k = f"server.clients{clients}"
        if g(k + ".frames_per_s") is None:
            continue
        rate = g(k + ".frames_per_s")
        table.add(f"frames per second to each of {clients} client(s)",
                  f"{rate:,.0f} frames/s, {g(k + '.messages_per_s'):,.0f} messages/s in all; "
                  f"{g(k + '.lost'):.0f} of {g(k + '.sent') * clients:.0f} not received, "
                  f"{g(k + '.lost_in_server'):.0f} of them lost in the server", "none lost in the server",
                  g(k + ".lost_in_server") == 0, rate, CLASSIC_BYTES)
        cpu = g(k + ".cpu_us_per_frame")
        table.add(f"  server CPU per frame (library included), {clients} client(s)", f"{cpu:.2f} us")
    for buses in (2, 4):
        k = f"server.buses{buses}"
        if g(k + ".received_share") is None:
            continue
        share, rate = g(k + ".received_share"), g(k + ".frames_per_s")
        table.add(f"{buses} converters at once, a client on each: frames of its own bus each client got",
                  f"{g(k + '.received'):.0f} of {g(k + '.expected'):.0f} ({share * 100:.2f} %), "
                  f"{rate:,.0f} frames/s per bus", "100 %", share == 1, rate, CLASSIC_BYTES)
        ratio = g(k + ".cpu_ratio")
        table.add(f"  server CPU per frame, {buses} buses, / one bus's", f"{g(k + '.cpu_us_per_frame'):.2f} us, "
                  f"{ratio:.2f} x", "<= 1.2 x", ratio <= 1.2)


def monitor_rows(table, monitor):
    if not monitor:
        return
    g = monitor.get
    table.section(f"the bus monitor page (--http), {g('monitor.frames_per_s'):,.0f} frames/s, one page in headless Chromium")
    ratio = g("monitor.cpu_ratio")
    table.add("server CPU per frame: without --http / with, no page / one page",
              f"{g('monitor.cpu_us_per_frame.plain'):.1f} / {g('monitor.cpu_us_per_frame.no_page'):.1f} / "
              f"{g('monitor.cpu_us_per_frame.page'):.1f} us (x{ratio:.2f})", "x <= 1.5", ratio <= 1.5)
    signals = g("monitor.signals_ratio")
    table.add("server CPU per frame, the page showing signals (--dbc of every frame) / without",
              f"{g('monitor.cpu_us_per_frame.signals'):.1f} us (x{signals:.2f})", "x <= 1.3", signals <= 1.3)
    table.add("page heap after the first seconds / at the end",
              f"{g('monitor.page_heap_mb.first'):.1f} / {g('monitor.page_heap_mb.last'):.1f} MB", "bounded",
              g("monitor.page_heap_mb.last") <= 2 * g("monitor.page_heap_mb.first") + 10)
    lag = g("monitor.trace_lag_ms.max")
    table.add("newest trace row behind the clock, most; page's longest answer",
              f"{lag:.0f} ms; {g('monitor.page_answer_ms.max'):.0f} ms", "lag <= 1000 ms", lag <= 1000)


def mqtt_rows(table, mqtt):
    if not mqtt:
        return
    g = mqtt.get
    table.section("the MQTT link (--mqtt) through mosquitto on loopback to a paho subscriber; each converter a full "
                  "CAN FD bus (69-byte records, the bus offering 1.5 times what the line carries)")
    for baud in (115200, 921600):
        for buses in (1, 4, 16):
            alone = f"socketcand.{baud}.buses{buses}"
            for form, name in (("batched", "batches"), ("per_frame", "--mqtt-per-frame")):
                k = f"mqtt.{form}.{baud}.buses{buses}"
                if g(k + ".sent") is None:
                    continue
                sent, received = g(k + ".sent"), g(k + ".received")
                table.add(f"{name}, {buses} converter(s) at {baud} baud: frames to the subscriber",
                          f"{received:.0f} of {sent:.0f} sent ({g(k + '.server_received'):.0f} taken by the server, "
                          f"{g(k + '.dropped'):.0f} dropped, {g(k + '.lost_messages'):.0f} messages missing); "
                          f"{g(k + '.frames_per_s'):,.0f} frames/s per bus, {buses * g(k + '.frames_per_s'):,.0f} in all",
                          "all", received == sent,
                          g(k + ".frames_per_s"), FD_BYTES)
                table.add("  library stamp -> subscriber, p50 / p99 / max",
                          f"{g(k + '.latency_p50_ms'):.2f} / {g(k + '.latency_p99_ms'):.2f} / "
                          f"{g(k + '.latency_max_ms'):.1f} ms")
                if g(alone + ".cpu_us_per_frame") is not None:
                    ours, theirs = g(k + ".cpu_us_per_frame"), g(alone + ".cpu_us_per_frame")
                    table.add("  server CPU per frame, with --mqtt / one socketcand client a bus instead",
                              f"{ours:.1f} / {theirs:.1f} us (x{ours / theirs:.2f}; the client got "
                              f"{g(alone + '.received'):.0f} of {g(alone + '.sent'):.0f})")
    share = g("mqtt.full_fd_bus.cpu_share")
    if share is not None:
        k = "mqtt.batched.921600.buses1"
        table.add("check: batches carry a full 921600-baud CAN FD bus, server CPU",
                  f"{100 * share:.1f} % of one core ({g(k + '.cpu_us_per_frame'):.1f} us x "
                  f"{g(k + '.frames_per_s'):,.0f} frames/s), {g(k + '.received'):.0f} of {g(k + '.sent'):.0f} frames",
                  "<= 25 %, all frames", share <= 0.25 and g(k + ".received") == g(k + ".sent"),
                  g(k + ".frames_per_s"), FD_BYTES)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--codec", nargs="*", default=[])
    parser.add_argument("--line", nargs="*", default=[])
    parser.add_argument("--peer", nargs="*", default=[])
    parser.add_argument("--config", nargs="*", default=[])
    parser.add_argument("--wine", nargs="*", default=[])
    parser.add_argument("--server", nargs="*", default=[])
    parser.add_argument("--monitor", nargs="*", default=[])
    parser.add_argument("--mqtt", nargs="*", default=[])
    args = parser.parse_args()
    line, peer = read_figures(args.line), read_figures(args.peer)
    line.update(read_figures(args.config))
    line.update(read_figures(args.wine))
    runs = max(len(args.line), 1)
    print(f"line-rate limits ({BITS_PER_BYTE} bits per byte), records per second:")
    for baud in BAUDS:
        print(f"  {baud:>9,} baud: {line_limit(baud, CLASSIC_BYTES):8,.0f} of {CLASSIC_BYTES} bytes, "
              f"{line_limit(baud, FD_BYTES):7,.0f} of {FD_BYTES} bytes")
    print(f"medians of {runs} end-to-end run(s); '/ line B' = the library's rate / the line limit at B baud\n")
    table = Table()
    codec_rows(table, read_codec(args.codec))
    line_rows(table, line)
    busy_rows(table, line)
    peer_rows(table, peer, line)
    server_rows(table, read_figures(args.server))
    monitor_rows(table, read_figures(args.monitor))
    mqtt_rows(table, read_figures(args.mqtt))
    table.print()
    if table.missed:
        print(f"\n{len(table.missed)} target(s) missed: " + "; ".join(table.missed))


if __name__ == "__main__":
    main()
