"""The monitor page's signals: DBC files given to taverlin-server (--dbc)
or loaded from the page name the frames, open fixed-view rows to their
signals, plot them, encode frames from signal values, and a broken file's
reader message shows where it was given. Run with the other monitor tests
(scripts/test-monitor.sh), in the same headless Chromium."""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from selenium.webdriver.common.by import By  # noqa: E402

from feed_client import Feed  # noqa: E402
from server_rig import LIMIT, ini_text, server_command, under_wine  # noqa: E402
from test_monitor import MonitorTest, wait_until  # noqa: E402

__all__ = ["CommandLineFiles", "PageFiles", "BrokenFiles", "SignalPlot", "SendBySignals", "SignalScreenshots"]

ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SIM_DBC = os.path.join(ROOT, "examples", "dbc", "sim_bus_load.dbc")
# A message statement without its ':' on line 2.
BROKEN = 'VERSION ""\nBO_ 291 Engine 8 ECU\n'
BROKEN_MESSAGE = "line 2: expected ':' after the message name, found '8'"


def dbc_argument(path):
    return "Z:" + path.replace("/", "\\") if under_wine() else path


def signal_rows(m):
    """The signal rows the fixed view shows: name -> [value, unit, text, raw, changed]."""
    return m.browser.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('#fixed tbody tr.signal')].map(r => "
        "[r.cells[0].textContent, [r.cells[1].textContent, r.cells[2].textContent, r.cells[3].textContent, "
        "r.cells[4].textContent, r.cells[1].querySelector('span.chg') !== null]]));")


def open_row(m, row_id):
    """Clicks the fixed-view row of `row_id` open once it is there."""
    row = wait_until(lambda: m.browser.find_element(By.CSS_SELECTOR, f'#fixed tbody tr[data-id="{row_id}"].has-signals'))
    assert row, m.fixed_rows()
    row.click()


def write_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


class SignalTest(MonitorTest):
    def folder(self):
        made = tempfile.TemporaryDirectory(prefix="taverlin-dbc-")
        self.addCleanup(made.cleanup)
        return made.name

    def with_dbc(self, **kwargs):
        args = kwargs.pop("server_args", [])
        return self.open(server_args=["--dbc", dbc_argument(SIM_DBC), *args], **kwargs)


class CommandLineFiles(SignalTest):
    def test_a_typed_frame_shows_its_name_and_its_signals_with_values_and_units(self):
        m = self.with_dbc()
        # Sequence 1, Rpm raw 0x1F40 (x0.25), CoolantTemp 0x5A (-40), Gear 3 and Running 1 in byte 7.
        m.rig.type("100#00000001401F5A83", "7FF#01")
        rows = wait_until(lambda: (lambda r: r if len(r) >= 2 else None)(m.trace_rows()))
        self.assertIsNotNone(rows, m.trace_rows())
        self.assertEqual([(row[4], row[9]) for row in rows[-2:]], [("100", "EngineStatus"), ("7FF", "")])
        self.assertTrue(wait_until(lambda: len(m.fixed_rows()) == 2))
        unknown = m.browser.find_element(By.CSS_SELECTOR, '#fixed tbody tr[data-id="7FF"]')
        self.assertNotIn("has-signals", unknown.get_attribute("class"), "a frame no file knows opens to nothing")
        open_row(m, "100")
        expected = {
            "Sequence": ["1", "", "", "raw 1", False],
            "Rpm": ["2000", "rpm", "", "raw 8000", False],
            "CoolantTemp": ["50", "degC", "", "raw 90", False],
            "Gear": ["3", "", "Drive", "raw 3", False],
            "Running": ["1", "", "on", "raw 1", False],
        }
        self.assertTrue(wait_until(lambda: signal_rows(m) == expected), signal_rows(m))
        # The click also opened the row in the detail pane, which lists the same signals.
        detail = lambda: m.browser.execute_script(
            "const d = document.getElementById('detail'); return d.hidden ? null : "
            "[d.querySelector('h3') && d.querySelector('h3').textContent, "
            "[...d.querySelectorAll('.detail-signals tbody tr')].map(r => [...r.cells].map(c => c.textContent))];")
        shown = [[name, value, unit, text, raw.split()[1]] for name, (value, unit, text, raw, _) in expected.items()]
        self.assertTrue(wait_until(lambda: detail() == ["EngineStatus", shown]), detail())
        # The next frame changes Rpm alone (raw 0x1FC0): it alone is marked.
        m.rig.type("100#00000001C01F5A83")
        expected["Rpm"] = ["2032", "rpm", "", "raw 8128", True]
        self.assertTrue(wait_until(lambda: signal_rows(m) == expected), signal_rows(m))
        # Closed again, the row shows as before.
        m.browser.find_element(By.CSS_SELECTOR, '#fixed tbody tr[data-id="100"]').click()
        self.assertTrue(wait_until(lambda: signal_rows(m) == {}), signal_rows(m))

    def test_each_bus_decodes_with_its_own_files_and_those_of_every_bus(self):
        folder = self.folder()
        # 100 is a message of can1's file, which goes before the file of every bus there.
        own = write_file(folder, "can1.dbc", 'VERSION ""\nBO_ 256 Can1Status: 1 X\n SG_ Flag : 0|1@1+ (1,0) [0|1] "" X\n')
        m = self.open(buses=[("can0", ini_text(20)), ("can1", ini_text(20))],
                      server_args=["--dbc", "can1=" + dbc_argument(own), "--dbc", dbc_argument(SIM_DBC)])
        for k, frame in [(0, "100#01"), (1, "100#01"), (1, "101#00")]:
            m.rig.sims[k].type(frame)
            time.sleep(0.05)  # apart, so that the trace keeps this order
        rows = wait_until(lambda: (lambda r: r if len(r) >= 3 else None)(m.trace_rows()))
        self.assertEqual([(row[2], row[4], row[9]) for row in rows],
                         [("can0", "100", "EngineStatus"), ("can1", "100", "Can1Status"), ("can1", "101", "WheelSpeeds")])
        self.assertEqual(m.browser.execute_script("return monitor.catalog.describe(['can0', 'can1']);"),
                         "can1.dbc (can1) · sim_bus_load.dbc (every bus)")
        # The send panel offers the messages of the bus chosen.
        m.choose("send-bus", "can1")
        options = lambda: [o.text for o in m.browser.find_elements(By.CSS_SELECTOR, "#signal-message option")]  # noqa: E731
        self.assertTrue(wait_until(lambda: "Can1Status (100)" in options()), options())
        self.assertNotIn("EngineStatus (100)", options())


class PageFiles(SignalTest):
    def test_a_file_loaded_from_the_page_decodes_for_that_page_alone(self):
        m = self.open(server_args=["--http-read-only"])
        m.browser.find_element(By.ID, "dbc-file").send_keys(SIM_DBC)
        self.assertTrue(wait_until(lambda: m.text("dbc-status") == "sim_bus_load.dbc: 4 messages, 20 signals"),
                        m.text("dbc-status"))
        m.rig.type("103#000000000A0000A0")
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[4] == "103"])
        self.assertEqual(rows[0][9], "Climate")
        open_row(m, "103")
        # Inside: raw 10 in bits 32-41, times 0.1 plus 20.
        values = wait_until(lambda: (lambda s: s if "Inside" in s else None)(signal_rows(m)))
        self.assertEqual(values["Inside"][:2], ["21", "degC"])
        # Another page of the same server hears of no file.
        feed = Feed(m.http_port, m.with_token("/feed"), m.own_host())
        self.addCleanup(feed.close)
        catalog = next(message for message in iter(feed.message, None) if message["t"] == "dbc")
        self.assertEqual(catalog["files"], [])


    def test_a_file_of_ten_thousand_signals_loads_and_one_beyond_the_limit_is_refused(self):
        folder = self.folder()
        large = write_file(folder, "large.dbc", many_signals(500, 20))
        self.assertGreater(os.path.getsize(large), 2_000_000)
        too_large = write_file(folder, "too_large.dbc", many_signals(500, 20) + "CM_ \"" + "x" * 8_500_000 + "\";\n")
        m = self.open()
        for path, status in [(large, "large.dbc: 500 messages, 10000 signals"),
                             (too_large, "too_large.dbc is larger than 8 MB")]:
            with self.subTest(file=os.path.basename(path)):
                m.browser.find_element(By.ID, "dbc-file").send_keys(path)
                self.assertTrue(wait_until(lambda: m.text("dbc-status") == status, limit=LIMIT + 10),
                                m.text("dbc-status"))
        # The large file decodes: its message 0x1F3 is the 500th.
        m.rig.type("1F3#0102")
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[4] == "1F3"])
        self.assertEqual(rows[0][9], "Message499")


def many_signals(messages, signals):
    """A DBC file of `messages` messages (0x000 on) of `signals` one-bit signals, each with a comment and a
    value table, as a vehicle's files hold them."""
    lines = ['VERSION ""', "", "BU_: Ecu Dash", ""]
    tables = []
    for m in range(messages):
        lines.append(f"BO_ {m} Message{m}: 8 Ecu")
        for k in range(signals):
            lines.append(f' SG_ Signal{m}_{k} : {k}|1@1+ (1,0) [0|1] "flag" Dash')
            tables.append(f'CM_ SG_ {m} Signal{m}_{k} "Set while the condition {k} of unit {m} holds, '
                          f'cleared by the ECU once it no longer does.";')
            tables.append(f'VAL_ {m} Signal{m}_{k} 0 "inactive, as it was before" 1 "active, set by the ECU" ;')
        lines.append("")
    return "\n".join(lines + tables) + "\n"


class BrokenFiles(SignalTest):
    def test_a_broken_file_on_the_command_line_stops_the_server_with_the_readers_message(self):
        folder = self.folder()
        broken = write_file(folder, "broken.dbc", BROKEN)
        # A file the reader refuses fails the start (1); a bus the server
        # does not serve is a malformed command line (2).
        cases = [
            (["--dbc", dbc_argument(broken)], 1, f"broken.dbc: {BROKEN_MESSAGE}"),
            (["--dbc", "can9=" + dbc_argument(SIM_DBC)], 2, "serves no bus 'can9'"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = subprocess.run(server_command() + ["--http", "127.0.0.1:0", *args, "COM3", "none.ini"],
                                      capture_output=True, text=True, timeout=LIMIT)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)

    def test_a_broken_file_loaded_from_the_page_shows_the_readers_message(self):
        m = self.with_dbc()
        broken = write_file(self.folder(), "broken.dbc", BROKEN)
        m.browser.find_element(By.ID, "dbc-file").send_keys(broken)
        status = wait_until(lambda: (lambda t: t if "line" in t else None)(m.text("dbc-status")))
        self.assertEqual(status, f"broken.dbc: {BROKEN_MESSAGE}")
        self.assertIn("bad", m.browser.find_element(By.ID, "dbc-status").get_attribute("class"))
        # The server's file still decodes.
        m.rig.type("101#00")
        self.assertTrue(wait_until(lambda: [r for r in m.trace_rows() if r[9] == "WheelSpeeds"]))


class SignalPlot(SignalTest):
    def test_the_plot_follows_the_load_counter_and_downloads_as_csv(self):
        # 0x100 is frame n when 37 n % 256 is 0: every 256th frame, whose
        # Sequence (bytes 0-3) is n. 500 frames a second fit the line whole.
        delay_ms = 10000 if under_wine() else 1000
        m = self.with_dbc(sim_args=["--bus-load", "500", "--load-seconds", "30", "--delay", str(delay_ms)])
        open_row(m, "100")
        button = wait_until(lambda: m.browser.find_element(
            By.CSS_SELECTOR, '#fixed tr.signal[data-signal="Sequence"] button.plot-signal'))
        self.assertTrue(button, signal_rows(m))
        button.click()
        values = wait_until(lambda: (lambda v: v if len(v) >= 8 else None)(
            m.browser.execute_script("return monitor.signals.plot.series[0].v;")), limit=LIMIT + 10)
        self.assertIsNotNone(values, m.browser.execute_script(
            "return JSON.stringify(monitor.signals.plot.series.map(s => [s.bus, s.word, s.index, s.v.length]));"))
        self.assertTrue(all(value % 256 == 0 for value in values), values)
        steps = {b - a for a, b in zip(values, values[1:])}
        self.assertEqual(steps, {256}, values)
        self.assertTrue(m.browser.find_elements(By.CSS_SELECTOR, "#signal-plot canvas"))
        self.assertIn("EngineStatus.Sequence", m.text("signal-plot"))
        lines = m.browser.execute_script("return monitor.signals.plot.csv();").splitlines()
        self.assertEqual(lines[0], "time,bus,message,signal,value,unit")
        first = lines[1].split(",")
        self.assertEqual(first[1:4], ["can0", "EngineStatus", "Sequence"])
        self.assertEqual(int(first[4]) % 256, 0)
        self.assertRegex(first[0], r"^\d{10}\.\d{6}$")


class SendBySignals(SignalTest):
    def test_signal_values_make_the_frame_that_reaches_the_bus(self):
        m = self.with_dbc()
        m.choose("signal-message", "EngineStatus (100)")
        fields = {"Rpm": "2000", "Gear": "3"}
        for name, value in fields.items():
            field = wait_until(lambda: m.browser.find_element(
                By.XPATH, f'//div[@id="signal-fields"]/label[starts-with(normalize-space(.), "{name}")]/input'))
            field.send_keys(value)
        # Rpm raw 8000 in bytes 4-5, Gear 3 in byte 7; the rest raw 0.
        self.assertTrue(wait_until(lambda: m.text("signal-encoded") == "will send 100#00000000401F0003"),
                        m.text("signal-encoded"))
        self.assertEqual(m.browser.find_element(By.ID, "send-frame").get_attribute("value"), "100#00000000401F0003")
        m.click("send-button")
        self.assertEqual(m.rig.on_bus(1), ["100#00000000401F0003"])
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[4] == "100"])
        self.assertEqual((rows[0][8], rows[0][9]), ("00 00 00 00 40 1F 00 03", "EngineStatus"))
        # Cyclically, through the same panel.
        m.fill("cyclic-period", "50")
        m.click("cyclic-start")
        lines = m.rig.sim_out.wait_for(lambda lines: lines if len(lines) >= 4 else None)
        m.browser.find_element(By.CSS_SELECTOR, "#jobs button").click()
        self.assertIsNotNone(lines)
        self.assertEqual({line.split()[-1] for line in lines}, {"100#00000000401F0003"})

    def test_a_value_outside_the_range_is_refused_and_nothing_is_left_to_send(self):
        m = self.with_dbc()
        m.rig.type("100#00000007401F5A83")
        self.assertTrue(wait_until(lambda: m.fixed_rows()))
        m.choose("signal-message", "EngineStatus (100)")
        # The last frame's values come first.
        rpm = m.browser.find_element(By.CSS_SELECTOR, '#signal-fields input[data-index="1"]')
        self.assertTrue(wait_until(lambda: rpm.get_attribute("value") == "2000"), rpm.get_attribute("value"))
        self.assertTrue(wait_until(lambda: m.text("signal-encoded") == "will send 100#00000007401F5A83"),
                        m.text("signal-encoded"))
        rpm.clear()
        rpm.send_keys("20000")
        refusal = wait_until(lambda: (lambda t: t if "range" in t else None)(m.text("signal-encoded")))
        self.assertEqual(refusal, "EngineStatus: Rpm=20000 is outside its range [0|16383.75]")
        self.assertEqual(m.browser.find_element(By.ID, "send-frame").get_attribute("value"), "")


class SignalScreenshots(SignalTest):
    def test_the_signal_view_and_the_plot_under_load(self):
        folder = os.environ.get("TAVERLIN_MONITOR_SHOTS")
        if not folder:
            self.skipTest("TAVERLIN_MONITOR_SHOTS names no folder")
        m = self.with_dbc(sim_args=["--bus-load", "2000", "--load-seconds", "120"])
        for row_id, names in [("100", ["Sequence", "Rpm"]), ("103", ["Inside"])]:
            open_row(m, row_id)
            for name in names:
                wait_until(lambda: m.browser.find_element(
                    By.CSS_SELECTOR, f'#fixed tr.signal[data-signal="{name}"] button.plot-signal')).click()
        time.sleep(15)
        os.makedirs(folder, exist_ok=True)
        # The clicks opened the last row in the detail pane, which would hide part of the plot.
        m.browser.execute_script("document.querySelector('#fixed-section .scroll').scrollLeft = 0;"
                                 "document.getElementById('detail').hidden = true;")
        m.browser.find_element(By.ID, "fixed-section").screenshot(os.path.join(folder, "monitor-signals.png"))
        m.browser.find_element(By.ID, "signal-plot-section").screenshot(os.path.join(folder, "monitor-plot.png"))
