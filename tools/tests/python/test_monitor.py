"""The bus monitor page of taverlin-server (--http) in a real browser:
Debian's Chromium, headless, driven by Selenium through chromium-driver,
against the server in front of taverlin-sim. Everything stays on the
loopback address; the server picks its ports.

    TAVERLIN_SERVER=build/linux/tools/server/taverlin-server \
    TAVERLIN_SIM=build/linux/tools/taverlin-sim python3 test_monitor.py

TAVERLIN_MONITOR_SHOTS names a folder for the screenshots of both views
under load (none without it). The browser opens the address the server
prints, with its token.
"""

import http.client
import http.server
import os
import re
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

from feed_client import Feed, get  # noqa: E402
from server_rig import LIMIT, Lines, Rig, ini_text, under_wine  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def start_browser(*extra):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1600,1000", "--no-first-run", "--no-proxy-server", *extra):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait_until(check, limit=LIMIT):
    """The first true value of `check()` within the limit, else None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            found = check()
        except Exception:  # the page is re-rendering the element
            found = None
        if found:
            return found
        time.sleep(0.05)
    return None


class MonitorPage:
    """The page of the monitor whose address `log` (the Lines of its
    program's standard error) tells, open in the browser."""

    def __init__(self, browser, log, open_page=True):
        line = log.wait_for(lambda lines: [l for l in lines if "monitor on http://" in l])
        match = re.search(r"monitor on (http://127\.0\.0\.1:(\d+)/(?:\?token=([0-9a-f]{32}))?)$",
                          line[0] if line else "")
        assert match, "no monitor: " + "\n".join(log.snapshot())
        self.url = match.group(1)
        self.http_port = int(match.group(2))
        self.token = match.group(3)
        self.browser = browser
        if open_page:
            browser.get(self.url)
            assert wait_until(lambda: browser.find_element(By.ID, "connection").text == "live"), "the feed did not open"

    def with_token(self, path):
        """`path` with the token in its query, as a tool would ask for it."""
        return f"{path}?token={self.token}"

    def own_host(self):
        return {"Host": f"127.0.0.1:{self.http_port}"}

    def trace_rows(self):
        """Each trace row as its cells' texts."""
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#trace tbody tr')].map(r => [...r.cells].map(c => c.textContent));")

    def fixed_rows(self):
        """Each fixed-view row as a dict of its data attributes and cells."""
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#fixed tbody tr')].map(r => ({id: r.dataset.id, "
            "dir: r.dataset.dir, count: Number(r.dataset.count), rate: Number(r.dataset.rate), "
            "cells: [...r.cells].map(c => c.textContent)}));")

    def titles(self, table, column):
        """The titles of a column's cells, row by row."""
        return self.browser.execute_script(
            f"return [...document.querySelectorAll('#{table} tbody tr')].map(r => r.cells[{column}].title);")

    def click_cell(self, table, row, column):
        """Clicks a cell of a view, picked by the row's place."""
        self.browser.find_elements(By.CSS_SELECTOR, f"#{table} tbody tr")[row].find_elements(By.TAG_NAME, "td")[
            column].click()

    def click_header(self, table, text):
        self.browser.find_element(By.XPATH, f"//table[@id='{table}']//th[starts-with(normalize-space(.), '{text}')]").click()

    def click(self, element_id):
        self.browser.find_element(By.ID, element_id).click()

    def fill(self, element_id, text):
        element = self.browser.find_element(By.ID, element_id)
        element.clear()
        element.send_keys(text)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def choose(self, element_id, text):
        Select(self.browser.find_element(By.ID, element_id)).select_by_visible_text(text)


class MonitorRig(MonitorPage):
    """A converter (or, with `buses`, one a bus, as Rig takes them),
    taverlin-server with the monitor, and the page open in the browser."""

    def __init__(self, browser, sim_args=(), server_args=(), ini=None, open_page=True, buses=None):
        self.rig = Rig(sim_args=sim_args, server_args=["--http", "127.0.0.1:0", *server_args], ini=ini,
                       buses=buses)
        super().__init__(browser, self.rig.log, open_page)

    def close(self):
        return self.rig.close()


class BusesRig(MonitorPage):
    """The monitor alone over named buses (taverlin-monitor-rig), which play
    the lines typed as their hubs would; the page open in the browser."""

    def __init__(self, browser, *buses):
        self.process = subprocess.Popen([os.environ["TAVERLIN_MONITOR_RIG"], *buses], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.log = Lines(self.process.stderr)
        self.submitted = Lines(self.process.stdout)
        super().__init__(browser, self.log)

    def type(self, *lines):
        """"can1 123#11", "gone can1 why", "back can1"."""
        for line in lines:
            self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=LIMIT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status


class MonitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def open(self, status=0, **kwargs):
        """The monitor for one test; the server must end with `status`."""
        monitor = MonitorRig(self.browser, **kwargs)
        self.addCleanup(lambda: self.assertEqual(monitor.close(), status, "the server's exit status"))
        return monitor

    def open_buses(self, *buses):
        """The monitor alone over `buses` (can0 and can1 unless named)."""
        if not os.environ.get("TAVERLIN_MONITOR_RIG"):
            self.skipTest("TAVERLIN_MONITOR_RIG names no taverlin-monitor-rig")
        m = BusesRig(self.browser, *(buses or ("can0", "can1")))
        self.addCleanup(lambda: self.assertEqual(m.close(), 0, "the rig's exit status"))
        return m


class Views(MonitorTest):
    def test_frames_typed_at_the_converter_appear_in_both_views(self):
        m = self.open()
        m.rig.type("123#1122334455667788", "12345678#AABB", "7FF#", "123#1122334455667799")
        rows = wait_until(lambda: (lambda r: r if len(r) >= 4 else None)(m.trace_rows()))
        self.assertIsNotNone(rows, m.trace_rows())
        # Time, delta, bus, direction, identifier, type, DLC, length, data (and the message, none here).
        self.assertEqual({row[2] for row in rows}, {"can0"})
        self.assertEqual([row[3:9] for row in rows[-4:]], [
            ["Rx", "123", "Std", "8", "8", "11 22 33 44 55 66 77 88"],
            ["Rx", "12345678", "Ext", "2", "2", "AA BB"],
            ["Rx", "7FF", "Std", "0", "0", ""],
            ["Rx", "123", "Std", "8", "8", "11 22 33 44 55 66 77 99"],
        ])
        self.assertRegex(rows[-1][0], r"^\d\d:\d\d:\d\d\.\d{6}$")
        fixed = wait_until(lambda: (lambda r: r if len(r) == 3 and r[0]["count"] == 2 else None)(m.fixed_rows()))
        self.assertIsNotNone(fixed, m.fixed_rows())
        self.assertEqual([(row["cells"][0], row["id"], row["dir"], row["count"]) for row in fixed],
                         [("can0", "123", "rx", 2), ("can0", "7FF", "rx", 1), ("can0", "12345678", "rx", 1)])
        # One bus: nothing to choose.
        for chooser in ("bus-filter", "stats-bus", "send-bus"):
            self.assertFalse(m.browser.find_element(By.ID, chooser).is_displayed(), chooser)
        # The byte that changed between the two frames of 123 is marked.
        changed = self.browser.execute_script(
            "return [...document.querySelectorAll('#fixed tbody tr[data-id=\"123\"] span.chg')].map(s => s.textContent);")
        self.assertEqual(changed, ["99"])

    def test_can_fd_frames_carry_their_marks(self):
        m = self.open(ini=ini_text(20, mode=3, can_type=1))
        m.rig.type("123##1AABBCCDDEEFF001122", "1ABCDEF0##0")
        rows = wait_until(lambda: (lambda r: r if len(r) >= 2 else None)(m.trace_rows()))
        self.assertIsNotNone(rows)
        self.assertEqual([row[3:9] for row in rows[-2:]], [
            ["Rx", "123", "Std FD BRS", "9", "12", "AA BB CC DD EE FF 00 11 22 00 00 00"],
            ["Rx", "1ABCDEF0", "Ext FD", "0", "0", ""],
        ])

    def test_counts_and_rates_match_the_bus_load(self):
        # Half the line: a FormatConversion record of a classic frame is 13
        # bytes, 130 bits at 8N1, and 115200 baud carries 886 of them a second.
        rate, seconds, identifiers = 500, 5, 256
        # The load begins once the server has the port open (Wine takes its time).
        delay_ms = 10000 if under_wine() else 2000
        m = self.open(sim_args=["--bus-load", str(rate), "--load-seconds", str(seconds), "--delay", str(delay_ms)])
        self.assertEqual(m.fixed_rows(), [], "the load began before the server had the port open")
        self.assertTrue(wait_until(lambda: m.fixed_rows()))
        # While the load runs: the rates of all identifiers add up to the load.
        time.sleep(3)
        rows = m.fixed_rows()
        self.assertEqual(len(rows), identifiers)
        self.assertAlmostEqual(sum(row["rate"] for row in rows), rate, delta=rate * 0.02)
        for row in rows:
            self.assertAlmostEqual(row["rate"], rate / identifiers, delta=rate / identifiers * 0.1, msg=row)
        # Once it is over: every frame counted.
        offered = rate * seconds
        total = wait_until(lambda: (lambda t: t if t >= offered * 0.98 else None)(
            sum(row["count"] for row in m.fixed_rows())), limit=seconds + LIMIT)
        self.assertIsNotNone(total, sum(row["count"] for row in m.fixed_rows()))
        self.assertAlmostEqual(total, offered, delta=offered * 0.02)
        # The statistics' whole seconds of load (not the first and the last,
        # which the load fills in part): frames per second and the line's share.
        samples = m.browser.execute_script("return monitor.stats.samples.filter(s => s[1] > 0).slice(1, -1);")
        self.assertGreaterEqual(len(samples), 2)
        mean = lambda column: sum(sample[column] for sample in samples) / len(samples)  # noqa: E731
        self.assertAlmostEqual(mean(1), rate, delta=rate * 0.05)
        self.assertAlmostEqual(mean(3), rate * 130 / 115200, delta=0.03)

    def test_filters_hide_and_show_in_both_views(self):
        m = self.open()
        frames = ["123#01", "456#02", "12345678#03"]
        cases = [
            ("123:7FF", {"123"}),
            ("123~7FF", {"456", "12345678"}),
            ("12345678:1FFFFFFF", {"12345678"}),
            ("100:700", {"123"}),
            ("123:7FF,456:7FF", {"123", "456"}),
            ("", {"123", "456", "12345678"}),
        ]
        for text, shown in cases:
            with self.subTest(filter=text):
                m.fill("filter", text)
                m.click("filter-apply")
                answer = f"filter {text}" if text else "no filter: every frame shows"
                self.assertTrue(wait_until(lambda: m.text("reply") == answer), m.text("reply"))
                m.rig.type(*frames)
                m.rig.type("555#FF")  # a marker: once it is in the trace (or filtered), the three are too
                self.assertTrue(wait_until(lambda: {r["id"] for r in m.fixed_rows()} >= shown))
                time.sleep(0.5)  # what should not show has had its chance
                trace_ids = {row[4] for row in m.trace_rows()} - {"555"}
                fixed_ids = {row["id"] for row in m.fixed_rows()} - {"555"}
                self.assertEqual(trace_ids, shown)
                self.assertEqual(fixed_ids, shown)

    def test_pause_resume_and_clear(self):
        m = self.open()
        m.rig.type("101#01")
        self.assertTrue(wait_until(lambda: [r for r in m.trace_rows() if r[4] == "101"]))
        m.click("pause")
        self.assertTrue(wait_until(lambda: "paused" in m.text("trace-note")))
        m.rig.type("102#02")
        self.assertTrue(wait_until(lambda: [r for r in m.fixed_rows() if r["id"] == "102"]), "the table goes on")
        time.sleep(0.5)
        self.assertEqual([r[4] for r in m.trace_rows()], ["101"], "the trace holds still")
        m.click("pause")  # now Resume
        m.rig.type("103#03")
        self.assertTrue(wait_until(lambda: [r[4] for r in m.trace_rows()] == ["101", "103"]), m.trace_rows())
        m.click("clear")
        self.assertTrue(wait_until(lambda: m.trace_rows() == []))
        # The fixed view renders at most twice a second, so its third row may follow the trace's.
        self.assertTrue(wait_until(lambda: len(m.fixed_rows()) == 3), "clearing the trace leaves the fixed view")

    def test_the_trace_keeps_a_bounded_history_and_says_what_it_let_go(self):
        ini = ini_text(20, mode=3).replace("baud=115200", "baud=2000000")
        m = self.open(sim_args=["--bus-load", "3000", "--load-seconds", "20"], ini=ini)
        note = wait_until(lambda: (lambda t: t if "older rows let go" in t else None)(m.text("trace-note")))
        self.assertIsNotNone(note, m.text("trace-note"))
        self.assertIn("5000 rows kept", note)
        self.assertEqual(m.browser.execute_script("return monitor.trace.rows.length;"), 5000)
        self.assertEqual(len(m.trace_rows()), 100, "the newest hundred shown while it runs")

    def test_a_malformed_filter_is_refused_on_the_page(self):
        m = self.open()
        m.fill("filter", "12G:7FF")
        m.click("filter-apply")
        self.assertTrue(wait_until(lambda: "is not ID:MASK or ID~MASK" in m.text("reply")), m.text("reply"))


class FixedViewColumns(MonitorTest):
    def test_a_new_identifier_takes_the_place_of_the_one_seen_least_recently(self):
        m = self.open_buses("can0")
        most = 4096  # the rows the server's table keeps
        m.type(*[f"can0 {0x10000 + i:08X}#01" for i in range(most)])
        self.assertTrue(wait_until(lambda: f"{most} identifiers, {most} frames" in m.text("fixed-note")),
                        m.text("fixed-note"))
        m.type("can0 123#01")
        # The lowest shown: the new standard one, then the extended ones but the first.
        self.assertTrue(wait_until(lambda: [r["id"] for r in m.fixed_rows()[:2]] == ["123", "00010001"]),
                        [r["id"] for r in m.fixed_rows()[:3]])
        note = m.text("fixed-note")
        self.assertIn(f"{most} identifiers, {most} frames", note)
        self.assertIn("1 identifiers seen least recently let go", note)

    def test_a_header_sorts_by_its_column_and_again_the_other_way(self):
        m = self.open()
        m.rig.type("100#01", "100#01", "100#01", "200#01", "300#01", "300#01")
        self.assertTrue(wait_until(lambda: sum(r["count"] for r in m.fixed_rows()) == 6), m.fixed_rows())
        cases = [("Count", ["200", "300", "100"], "▲"), ("Count", ["100", "300", "200"], "▼"),
                 ("ID", ["100", "200", "300"], "▲"), ("ID", ["300", "200", "100"], "▼")]
        for header, order, arrow in cases:
            with self.subTest(header=header, arrow=arrow):
                m.click_header("fixed", header)
                self.assertTrue(wait_until(lambda: [r["id"] for r in m.fixed_rows()] == order),
                                [r["id"] for r in m.fixed_rows()])
                arrows = m.browser.execute_script(
                    "return [...document.querySelectorAll('#fixed th')].map(h => h.textContent).filter(t => /[▲▼]/.test(t));")
                self.assertEqual(arrows, [f"{header} {arrow}"])

    def test_each_row_has_its_share_of_the_load_and_its_shortest_and_longest_period(self):
        m = self.open()
        # 111 bits and 47 on the bus (a classic bus: all at the nominal rate).
        m.rig.type("123#1122334455667788", "456#", "789#01")
        for pause in (0.1, 0.4):
            time.sleep(pause)
            m.rig.type("789#01")
        columns = [header.text for header in m.browser.find_elements(By.CSS_SELECTOR, "#fixed th")]
        cell = lambda row, name: row["cells"][columns.index(name)]  # noqa: E731
        rows = wait_until(lambda: (lambda r: r if len(r) == 3 and r[2]["count"] == 3 else None)(m.fixed_rows()))
        self.assertIsNotNone(rows, m.fixed_rows())
        loads = {row["id"]: float(cell(row, "Load %")) for row in rows}
        total = 111 + 47 + 3 * 55
        for identifier, bits in (("123", 111), ("456", 47), ("789", 3 * 55)):
            self.assertAlmostEqual(loads[identifier], 100 * bits / total, delta=0.06, msg=identifier)
        shortest, longest = float(cell(rows[2], "Min ms")), float(cell(rows[2], "Max ms"))
        self.assertGreater(shortest, 50)
        self.assertGreater(longest, shortest + 150)
        self.assertEqual((cell(rows[0], "Min ms"), cell(rows[0], "Max ms")), ("", ""), "a single frame has no interval")
        self.assertIn("share of its bus's load", m.browser.find_element(
            By.XPATH, "//table[@id='fixed']//th[starts-with(., 'Load')]").get_attribute("title"))


class TraceColumns(MonitorTest):
    def test_the_gap_is_each_identifiers_own_even_when_rows_are_skipped(self):
        # More than a trace shows: the server skips rows, yet measures every gap.
        rate, identifiers = 8000, 256
        ini = ini_text(20, mode=3).replace("baud=115200", "baud=4000000")
        m = self.open(sim_args=["--bus-load", str(rate), "--load-seconds", "8"], ini=ini)
        self.assertTrue(wait_until(lambda: "rows not shown" in m.text("trace-note")), m.text("trace-note"))
        gaps = sorted(float(row[1]) for row in m.trace_rows() if row[1])
        self.assertGreater(len(gaps), 50)
        period_ms = identifiers / rate * 1000
        self.assertAlmostEqual(gaps[len(gaps) // 2], period_ms, delta=period_ms * 0.3)

    def test_a_click_on_an_identifier_filters_by_it(self):
        m = self.open()
        m.rig.type("123#01", "456#02", "12345678#03")
        self.assertTrue(wait_until(lambda: len(m.trace_rows()) == 3 and len(m.fixed_rows()) == 3))
        for table, row, column, shown, text in (("trace", 1, 4, "456", "456:800007FF"),
                                                ("fixed", 2, 1, "12345678", "12345678:9FFFFFFF")):
            with self.subTest(table=table):
                m.click_cell(table, row, column)
                self.assertTrue(wait_until(lambda: m.text("reply") == f"filter {text}"), m.text("reply"))
                self.assertEqual(m.browser.find_element(By.ID, "filter").get_attribute("value"), text)
                m.rig.type("123#01", "456#02", "12345678#03")
                self.assertTrue(wait_until(lambda: [r[4] for r in m.trace_rows()] == [shown]), m.trace_rows())
                self.assertTrue(wait_until(lambda: [r["id"] for r in m.fixed_rows()] == [shown]), m.fixed_rows())
                m.fill("filter", "")
                m.click("filter-apply")
                self.assertTrue(wait_until(lambda: len(m.fixed_rows()) == 3))
                m.rig.type("123#01", "456#02", "12345678#03")
                self.assertTrue(wait_until(lambda: len(m.trace_rows()) == 3))


class LongPayloads(MonitorTest):
    FD64 = "123##1" + "".join(f"{0x30 + i:02X}" for i in range(64))

    def visible_bytes(self, table):
        """How many bytes of the newest row's data a reader sees: the
        characters inside both the cell and the view's scrolled box."""
        return self.browser.execute_script("""
            const rows = document.querySelectorAll(`#${arguments[0]} tbody tr`);
            const cell = rows[rows.length - 1].cells[arguments[1]];
            const box = cell.closest('.scroll').getBoundingClientRect();
            const right = Math.min(cell.getBoundingClientRect().right - 6, box.right);
            const text = cell.firstChild;
            const range = document.createRange();
            let seen = 0;
            for (let i = 0; i < text.length; ++i) {
                range.setStart(text, i);
                range.setEnd(text, i + 1);
                if (range.getBoundingClientRect().right <= right) seen = i + 1;
            }
            return Math.floor((seen + 1) / 3);
        """, table, 8 if table == "trace" else 12)

    def test_a_laptop_screen_shows_eight_bytes_in_both_views(self):
        self.browser.set_window_size(1280, 800)
        self.addCleanup(self.browser.set_window_size, 1600, 1000)
        m = self.open(ini=ini_text(20, mode=3, can_type=1))
        m.rig.type(self.FD64)
        self.assertTrue(wait_until(lambda: m.trace_rows() and m.fixed_rows()))
        for table in ("trace", "fixed"):
            with self.subTest(table=table):
                self.assertGreaterEqual(self.visible_bytes(table), 8)

    def test_a_tall_window_is_filled_by_the_panels(self):
        self.browser.set_window_size(1600, 1600)
        self.addCleanup(self.browser.set_window_size, 1600, 1000)
        self.open()
        bottom, height = self.browser.execute_script(
            "return [[...document.querySelectorAll('main > section')].filter(s => !s.hidden).pop()"
            ".getBoundingClientRect().bottom, innerHeight];")
        self.assertGreater(bottom, height - 40)
        self.assertLessEqual(bottom, height)

    def test_a_row_opens_in_full_in_the_detail_pane(self):
        m = self.open(ini=ini_text(20, mode=3, can_type=1))
        m.rig.type(self.FD64, "7FF#")
        self.assertTrue(wait_until(lambda: len(m.trace_rows()) == 2 and len(m.fixed_rows()) == 2))
        ascii = "".join(chr(0x30 + i) for i in range(64))
        dump = [f"{line * 16:04X}  " + " ".join(f"{0x30 + i:02X}" for i in range(line * 16, line * 16 + 16)) +
                "  " + ascii[line * 16:line * 16 + 16] for line in range(4)]
        for table, row in (("trace", 0), ("fixed", 0)):
            with self.subTest(table=table):
                m.click_cell(table, row, 0)
                pane = m.browser.find_element(By.ID, "detail")
                self.assertTrue(wait_until(pane.is_displayed))
                fields = m.browser.execute_script(
                    "return [...document.querySelectorAll('#detail dd')].map(d => d.textContent);")
                self.assertEqual(fields, ["123", "can0", "Rx, received from the bus", "Std FD BRS", "64 bytes, DLC 15"])
                self.assertEqual(m.browser.find_element(By.CSS_SELECTOR, "#detail .dump").text.splitlines(), dump)
                self.assertTrue(wait_until(lambda: m.browser.find_elements(By.CSS_SELECTOR, f"#{table} tr.selected")))
                m.browser.find_element(By.CSS_SELECTOR, "#detail .close").click()
                self.assertTrue(wait_until(lambda: not pane.is_displayed()))
        ids = m.browser.execute_script("return [...document.querySelectorAll('[id]')].map(e => e.id);")
        self.assertEqual(len(ids), len(set(ids)), "every id once")


class Sending(MonitorTest):
    def test_a_frame_sent_from_the_page_reaches_the_bus_and_the_trace(self):
        m = self.open()
        m.fill("send-frame", "321#CAFE")
        m.click("send-button")
        self.assertEqual(m.rig.on_bus(1), ["321#CAFE"])
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[4] == "321"])
        self.assertTrue(rows)
        # The narrow column says Tx, its title who sent it.
        self.assertEqual(rows[0][3], "Tx")
        self.assertRegex(m.titles("trace", 3)[-1], r"^Tx page 127\.0\.0\.1:\d+$")
        self.assertEqual(rows[0][8], "CA FE")
        self.assertTrue(wait_until(lambda: m.text("send-status") == "sent 321#CAFE on can0"), m.text("send-status"))

    def test_the_fields_write_the_frame_that_is_sent_once_and_cyclically(self):
        m = self.open()
        m.fill("send-frame", "7DF#02010C")
        m.fill("field-id", "1ABCDE")
        m.click("field-ext")
        m.fill("field-data", "01 02")
        self.assertEqual(m.browser.find_element(By.ID, "send-frame").get_attribute("value"), "001ABCDE#0102")
        m.click("send-button")
        self.assertEqual(m.rig.on_bus(1), ["001ABCDE#0102"])
        m.fill("field-id", "18FEF100")
        m.fill("cyclic-period", "1000")
        m.click("cyclic-start")
        self.assertEqual(m.rig.on_bus(2)[1:], ["18FEF100#0102"])
        self.assertTrue(wait_until(lambda: m.text("jobs").startswith("18FEF100#0102 on can0 every 1000 ms")),
                        m.text("jobs"))
        # Periods the server refuses list no job.
        for period in ("0.5", "abc", "0"):
            with self.subTest(period=period):
                m.fill("cyclic-period", period)
                m.click("cyclic-start")
                self.assertTrue(wait_until(lambda: m.text("send-status") == "the period is 1-60000 ms"),
                                m.text("send-status"))
        time.sleep(0.3)  # a listing would follow the reply at once
        self.assertEqual(len(m.browser.find_elements(By.CSS_SELECTOR, "#jobs li")), 1, m.text("jobs"))
        m.browser.find_element(By.CSS_SELECTOR, "#jobs button").click()
        self.assertTrue(wait_until(lambda: m.text("jobs") == ""))

    def test_a_cyclic_send_arrives_at_its_period(self):
        m = self.open()
        period_ms, count = 50, 21
        m.fill("send-frame", "222#01")
        m.fill("cyclic-period", str(period_ms))
        m.click("cyclic-start")
        lines = m.rig.sim_out.wait_for(lambda lines: lines if len(lines) >= count else None)
        self.assertIsNotNone(lines)
        m.browser.find_element(By.CSS_SELECTOR, "#jobs button").click()
        times = [float(re.match(r"\((\d+\.\d+)\)", line).group(1)) for line in lines[:count]]
        self.assertTrue(all(line.endswith("222#01") for line in lines[:count]))
        mean_ms = (times[-1] - times[0]) / (count - 1) * 1000
        self.assertAlmostEqual(mean_ms, period_ms, delta=period_ms * 0.1)
        # Stopped: no more than one in flight.
        time.sleep(0.5)
        settled = len(m.rig.sim_out.snapshot())
        time.sleep(0.5)
        self.assertEqual(len(m.rig.sim_out.snapshot()), settled)

    def test_a_frame_the_bus_cannot_carry_is_refused_where_it_was_sent(self):
        m = self.open()  # a classic bus
        m.fill("send-frame", "123##1AABB")
        m.click("send-button")
        status = wait_until(lambda: (lambda t: t if "not sent" in t else None)(m.text("send-status")))
        self.assertIsNotNone(status, m.text("send-status"))
        self.assertTrue(status.startswith("can0: "), status)
        self.assertIn("bad", m.browser.find_element(By.ID, "send-status").get_attribute("class"))

    def test_a_frame_sent_by_a_socketcand_client_appears_in_the_trace(self):
        m = self.open()
        client = m.rig.connect()
        self.addCleanup(client.close)
        client.sendall(b"< open can0 >< rawmode >< send 1AB 2 DE AD >")
        self.assertEqual(m.rig.on_bus(1), ["1AB#DEAD"])
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[4] == "1AB"])
        self.assertTrue(rows)
        local = client.getsockname()
        self.assertEqual(rows[0][2:4], ["can0", "Tx"])
        self.assertEqual(m.titles("trace", 3)[-1], f"Tx {local[0]}:{local[1]}")
        self.assertEqual(rows[0][8], "DE AD")

    def test_a_read_only_monitor_sends_nothing_and_resets_nothing(self):
        m = self.open(server_args=["--http-read-only"])
        self.assertFalse(m.browser.find_element(By.ID, "send-button").is_displayed())
        self.assertFalse(m.browser.find_element(By.ID, "reset").is_displayed())
        m.rig.type("123#11")
        self.assertTrue(wait_until(lambda: m.fixed_rows()))
        # A page's own script, past the hidden controls.
        answers = m.browser.execute_async_script("""
            const done = arguments[0];
            const commands = ['send can0 123#11', 'cyclic 1 10 can0 123#22', 'reset'];
            const answers = [];
            const ws = new WebSocket(`ws://${location.host}/feed`);
            ws.onopen = () => commands.forEach(c => ws.send(c));
            ws.onmessage = (e) => {
                const m = JSON.parse(e.data);
                if (m.t !== 'reply') return;
                answers.push(m);
                if (answers.length === commands.length) { ws.close(); done(answers); }
            };
        """)
        for answer, what in zip(answers, ["sends nothing", "sends nothing", "fixed view is not reset"]):
            self.assertFalse(answer["ok"], answer)
            self.assertIn("read-only", answer["text"])
            self.assertIn(what, answer["text"])
        time.sleep(0.5)
        self.assertEqual([row["count"] for row in m.fixed_rows()], [1], "the fixed view was reset")
        self.assertEqual(m.rig.sim_out.snapshot(), [])


class Download(MonitorTest):
    def test_the_session_downloads_as_a_candump_log(self):
        m = self.open()
        m.rig.type("123#11", "12345678#2233")
        self.assertTrue(wait_until(lambda: len(m.trace_rows()) >= 2))
        connection = http.client.HTTPConnection("127.0.0.1", m.http_port, timeout=LIMIT)
        connection.request("GET", m.with_token("/candump.log"))
        response = connection.getresponse()
        body = response.read().decode()
        connection.close()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("X-Frames-Let-Go"), "0")
        lines = body.splitlines()
        self.assertEqual(len(lines), 2, body)
        for line, frame in zip(lines, ["123#11", "12345678#2233"]):
            self.assertRegex(line, r"^\(\d+\.\d{6}\) can0 " + frame + "$")


class Gone(MonitorTest):
    def test_the_page_says_when_the_converter_went_away(self):
        m = self.open(status=1)
        m.rig.sim.kill()
        banner = wait_until(lambda: m.text("banner"))
        self.assertIsNotNone(banner)
        self.assertIn("the converter went away", banner)
        self.assertTrue(wait_until(lambda: m.text("connection") == "disconnected"))
        self.assertTrue(m.browser.execute_script("return document.getElementById('send-button').matches(':disabled');"),
                        "the send panel is left enabled")
        self.assertEqual(m.rig.server.wait(timeout=LIMIT), 1)

    def test_the_page_says_when_the_server_stopped(self):
        m = self.open()
        m.rig.close()
        banner = wait_until(lambda: "stopped" in m.text("banner") and m.text("banner"))
        self.assertIsNotNone(banner, m.text("banner"))
        self.assertIn("the server is shutting down", banner)


class TwoBuses(MonitorTest):
    """The page over two buses, from the monitor alone (the server's own
    rig starts one converter)."""

    def test_each_view_tells_the_buses_apart(self):
        m = self.open_buses()
        self.assertEqual(m.text("bus-name"), "can0 on SIM1, 115200 baud · can1 on SIM2, 115200 baud")
        # Apart in time: frames of two buses stamped in the same microsecond
        # have no order between them.
        for line in ("can0 123#11", "can1 123#22", "can1 456#33", "can0 123#44"):
            m.type(line)
            time.sleep(0.002)
        rows = wait_until(lambda: (lambda r: r if len(r) >= 4 else None)(m.trace_rows()))
        self.assertIsNotNone(rows, m.trace_rows())
        self.assertEqual([(row[2], row[4], row[8]) for row in rows],
                         [("can0", "123", "11"), ("can1", "123", "22"), ("can1", "456", "33"), ("can0", "123", "44")])
        fixed = wait_until(lambda: (lambda r: r if len(r) == 3 and r[0]["count"] == 2 else None)(m.fixed_rows()))
        self.assertIsNotNone(fixed, m.fixed_rows())
        self.assertEqual([(row["cells"][0], row["id"], row["count"]) for row in fixed],
                         [("can0", "123", 2), ("can1", "123", 1), ("can1", "456", 1)])
        # One bus chosen: both views show only its frames, and then all again.
        m.choose("bus-filter", "can1")
        self.assertTrue(wait_until(lambda: m.text("reply") == "no filter: every frame of can1 shows"), m.text("reply"))
        m.type("can0 789#01", "can1 78A#02")
        self.assertTrue(wait_until(lambda: [r[4] for r in m.trace_rows()] == ["78A"]), m.trace_rows())
        self.assertTrue(wait_until(lambda: {(r["cells"][0], r["id"]) for r in m.fixed_rows()} ==
                                   {("can1", "123"), ("can1", "456"), ("can1", "78A")}), m.fixed_rows())
        m.choose("bus-filter", "all")
        self.assertTrue(wait_until(lambda: m.text("reply") == "no filter: every frame shows"), m.text("reply"))
        self.assertTrue(wait_until(lambda: len(m.fixed_rows()) == 5), m.fixed_rows())
        # The statistics of the bus chosen: the rig's counters tell them apart.
        counter = "return document.querySelector('#counters tbody tr:nth-child(2) td.num')?.textContent;"
        self.assertTrue(wait_until(lambda: m.browser.execute_script(counter) == "111"))
        m.choose("stats-bus", "can1")
        self.assertTrue(wait_until(lambda: m.browser.execute_script(counter) == "222"))

    def test_the_send_panel_sends_on_the_bus_chosen(self):
        m = self.open_buses()
        m.choose("send-bus", "can1")
        m.fill("send-frame", "321#CAFE")
        m.click("send-button")
        self.assertTrue(m.submitted.wait_for(lambda lines: lines == ["can1 321#CAFE"]), m.submitted.snapshot())
        self.assertTrue(wait_until(lambda: m.text("send-status") == "sent 321#CAFE on can1"), m.text("send-status"))
        m.choose("send-bus", "can0")
        m.click("send-button")
        self.assertTrue(m.submitted.wait_for(lambda lines: lines[1:] == ["can0 321#CAFE"]), m.submitted.snapshot())

    def test_a_bus_whose_converter_is_gone_has_its_banner_until_it_is_back(self):
        m = self.open_buses()
        banners = "return [...document.querySelectorAll('.gone-banner')].map(b => b.textContent);"
        m.type("gone can1 the port went away")
        self.assertTrue(wait_until(lambda: m.browser.execute_script(banners) == [
            "can1: converter gone (the port went away); the server waits for it to come back"]))
        m.type("can0 123#11")  # the other bus carries on
        self.assertTrue(wait_until(lambda: [r[2] for r in m.trace_rows()] == ["can0"]))
        self.assertEqual(m.text("connection"), "live")
        m.type("back can1")
        self.assertTrue(wait_until(lambda: m.browser.execute_script(banners) == []))

    def test_the_download_is_one_log_of_both_buses_in_time_order(self):
        m = self.open_buses()
        for line in ("can1 100#01", "can0 200#02", "can1 300#03"):
            m.type(line)
            time.sleep(0.002)
        self.assertTrue(wait_until(lambda: len(m.trace_rows()) == 3))
        status, body = get(m.http_port, m.with_token("/candump.log"), m.own_host())
        self.assertEqual(status, 200)
        lines = body.decode().splitlines()
        self.assertEqual([line.split(" ", 1)[1] for line in lines], ["can1 100#01", "can0 200#02", "can1 300#03"])
        times = [float(re.match(r"^\((\d+\.\d{6})\) ", line).group(1)) for line in lines]
        self.assertEqual(times, sorted(times))


class TwoConverters(MonitorTest):
    """The page over two buses of the server itself, a simulated converter each."""

    BANNERS = "return [...document.querySelectorAll('.gone-banner')].map(b => b.textContent);"

    def open_two(self):
        return self.open(buses=[("can0", ini_text(20)), ("can1", ini_text(20))])

    @staticmethod
    def type_apart(m, *typed):
        """(simulator, frame) pairs typed in turn, apart by far more than
        the line's own time and the stamps' jitter, so that they keep their order."""
        for k, frame in typed:
            m.rig.sims[k].type(frame)
            time.sleep(0.05)

    def test_buses_apart_in_the_trace_the_filter_the_send_panel_and_the_download(self):
        m = self.open_two()
        self.type_apart(m, (0, "123#11"), (1, "123#22"), (1, "456#33"), (0, "123#44"))
        rows = wait_until(lambda: (lambda r: r if len(r) >= 4 else None)(m.trace_rows()))
        self.assertIsNotNone(rows, m.trace_rows())
        self.assertEqual([(row[2], row[3], row[4], row[8]) for row in rows], [
            ("can0", "Rx", "123", "11"), ("can1", "Rx", "123", "22"), ("can1", "Rx", "456", "33"),
            ("can0", "Rx", "123", "44")])
        # One bus chosen: both views show only its frames.
        m.choose("bus-filter", "can1")
        self.assertTrue(wait_until(lambda: m.text("reply") == "no filter: every frame of can1 shows"), m.text("reply"))
        self.type_apart(m, (0, "789#01"), (1, "78A#02"))
        self.assertTrue(wait_until(lambda: [r[2:5] for r in m.trace_rows()] == [["can1", "Rx", "78A"]]),
                        m.trace_rows())
        self.assertTrue(wait_until(lambda: {(r["cells"][0], r["id"]) for r in m.fixed_rows()} ==
                                   {("can1", "123"), ("can1", "456"), ("can1", "78A")}), m.fixed_rows())
        # Sent with can1 chosen: on simulator 1's line only.
        m.choose("send-bus", "can1")
        m.fill("send-frame", "321#CAFE")
        m.click("send-button")
        self.assertEqual(m.rig.sims[1].on_bus(1), ["321#CAFE"])
        self.assertTrue(wait_until(lambda: m.text("send-status") == "sent 321#CAFE on can1"), m.text("send-status"))
        self.assertTrue(wait_until(lambda: [(r[2], r[3].split()[0], r[4]) for r in m.trace_rows()][-1:] ==
                                   [("can1", "Tx", "321")]), m.trace_rows())
        time.sleep(0.5)  # what went astray has had its chance
        self.assertEqual(m.rig.sims[0].out.snapshot(), [], "can0's line carried the frame")
        # The download: one log of both buses, in time order.
        status, body = get(m.http_port, m.with_token("/candump.log"), m.own_host())
        self.assertEqual(status, 200)
        lines = body.decode().splitlines()
        self.assertEqual([line.split(" ", 1)[1] for line in lines], [
            "can0 123#11", "can1 123#22", "can1 456#33", "can0 123#44", "can0 789#01", "can1 78A#02",
            "can1 321#CAFE"])
        times = [float(re.match(r"^\((\d+\.\d{6})\) ", line).group(1)) for line in lines]
        self.assertEqual(times, sorted(times))

    def test_a_converter_gone_has_its_banner_while_the_other_bus_goes_on(self):
        m = self.open_two()
        m.rig.sims[1].stop()
        banners = wait_until(lambda: m.browser.execute_script(self.BANNERS))
        self.assertIsNotNone(banners)
        self.assertEqual(len(banners), 1, banners)
        self.assertRegex(banners[0], r"^can1: converter gone \(.+\); the server waits for it to come back$")
        self.type_apart(m, (0, "123#01"), (0, "123#02"))
        self.assertTrue(wait_until(lambda: [(r[2], r[8]) for r in m.trace_rows()] == [("can0", "01"), ("can0", "02")]),
                        m.trace_rows())
        self.assertEqual(m.text("connection"), "live")
        # Back on the same link: the banner goes and its frames come again.
        m.rig.sims[1].start()
        self.assertTrue(wait_until(lambda: m.browser.execute_script(self.BANNERS) == []),
                        m.browser.execute_script(self.BANNERS))
        m.rig.sims[1].type("456#03")
        self.assertTrue(wait_until(lambda: [(r[2], r[4]) for r in m.trace_rows()][-1:] == [("can1", "456")]),
                        m.trace_rows())


def upgrade(m, headers, keep=None):
    """The status of a WebSocket upgrade of /feed with the token; the
    connection goes to `keep` (a list) to stay open, unread, or is closed."""
    feed = Feed(m.http_port, m.with_token("/feed"), headers)
    if keep is None:
        feed.close()
    else:
        keep.append(feed)
    return feed.status


class Access(MonitorTest):
    """Who gets in: every kind of request against a table of Host, Origin
    and token cases."""

    NAME = "monitor.lab.example"

    def rows(self, m):
        """(case, headers, how the token comes, served)."""
        own, port, machine = f"127.0.0.1:{m.http_port}", m.http_port, socket.gethostname()
        return [
            ("by address", {"Host": own}, "query", True),
            ("the page's own origin", {"Host": own, "Origin": f"http://{own}"}, "query", True),
            ("the cookie", {"Host": own, "Origin": f"http://{own}"}, "cookie", True),
            ("localhost", {"Host": f"localhost:{port}"}, "query", True),
            ("localhost in capitals with its dot", {"Host": f"LOCALHOST.:{port}"}, "query", True),
            ("the machine's name", {"Host": f"{machine}:{port}"}, "query", True),
            ("a name given with --http-host", {"Host": f"{self.NAME}:{port}"}, "query", True),
            ("a tunnel's other port", {"Host": "127.0.0.1:2222", "Origin": "http://127.0.0.1:2222"}, "query", True),
            ("no token", {"Host": own}, "none", False),
            ("a wrong token", {"Host": own}, "wrong", False),
            ("a wrong cookie", {"Host": own}, "wrong cookie", False),
            ("the machine's name in a foreign domain", {"Host": f"{machine}.evil.example:{port}"}, "query", False),
            ("a rebound name", {"Host": f"evil.example:{port}", "Origin": f"http://evil.example:{port}"}, "query",
             False),
            ("a foreign origin", {"Host": own, "Origin": "http://evil.example"}, "query", False),
            ("another port's origin", {"Host": own, "Origin": "http://127.0.0.1:1"}, "query", False),
        ]

    @staticmethod
    def credentials(m, path, headers, how):
        wrong = "0" * 32
        if how == "query":
            return f"{path}?token={m.token}", headers
        if how == "wrong":
            return f"{path}?token={wrong}", headers
        cookie = {"cookie": m.token, "wrong cookie": wrong}.get(how)
        return path, ({**headers, "Cookie": f"taverlin-monitor-{m.http_port}={cookie}"} if cookie else headers)

    def test_only_the_right_host_origin_and_token_get_in(self):
        m = self.open(server_args=["--http-host", self.NAME])
        m.rig.type("100#01")  # a frame for the fixed view and the download
        self.assertTrue(wait_until(lambda: m.fixed_rows()))
        sent = []
        for number, (case, headers, how, served) in enumerate(self.rows(m)):
            for kind, path in (("page", "/"), ("script", "/main.js"), ("download", "/candump.log")):
                with self.subTest(case=case, kind=kind):
                    status, body = get(m.http_port, *self.credentials(m, path, headers, how))
                    self.assertEqual(status, 200 if served else 403, body[:200])
                    if kind == "download" and served:
                        self.assertIn(b" can0 100#01\n", body)
                    if not served:
                        self.assertLess(len(body), 300, "a short text, never the page")
                        self.assertNotIn(b"<html", body)
            commands = [("feed", None), ("send", f"send can0 {0x300 + number:X}#01"),
                        ("cyclic", f"cyclic 1 1000 can0 {0x400 + number:X}#02"), ("reset", "reset")]
            for kind, command in commands:
                with self.subTest(case=case, kind=kind):
                    feed = Feed(m.http_port, *self.credentials(m, "/feed", headers, how))
                    self.addCleanup(feed.close)
                    self.assertEqual(feed.status, 101 if served else 403)
                    if not served or command is None:
                        feed.close()
                        continue
                    feed.send(command)
                    reply = feed.reply()
                    self.assertTrue(reply and reply["ok"], reply)
                    if kind == "cyclic":
                        # Stopped once its first frame is out (the first tick
                        # may come a timer's resolution later).
                        frame = command.split()[-1]
                        self.assertTrue(m.rig.sim_out.wait_for(lambda lines: [l for l in lines if l.endswith(frame)]))
                        feed.send("stop 1")
                        self.assertTrue(feed.reply()["ok"])
                    if kind in ("send", "cyclic"):
                        sent.append(command.split()[-1])
                    feed.close()
        # What the bus carried: the frames of the rows let in, and nothing else.
        self.assertTrue(m.rig.on_bus(len(sent)))
        time.sleep(1.5)
        self.assertEqual({line.split()[-1] for line in m.rig.sim_out.snapshot()}, set(sent))

    def test_a_rebound_name_gets_nothing_in_the_browser(self):
        # The attacker's name resolves to this machine, as after a rebinding.
        browser = start_browser("--host-resolver-rules=MAP *.evil.example 127.0.0.1, MAP evil.example 127.0.0.1")
        self.addCleanup(browser.quit)
        m = self.open(open_page=False)
        m.rig.type("100#01")
        for name in (f"{socket.gethostname()}.evil.example", "evil.example"):
            with self.subTest(name=name):
                # Even with the token the name alone keeps the page out.
                browser.get(f"http://{name}:{m.http_port}/?token={m.token}")
                self.assertIn("open the monitor by this machine's address", browser.page_source)
                self.assertEqual(browser.find_elements(By.ID, "connection"), [])
                outcome = browser.execute_async_script("""
                    const [token, done] = arguments;  // the callback comes last
                    const log = fetch(`/candump.log?token=${token}`).then(r => r.status, () => 'failed');
                    const ws = new WebSocket(`ws://${location.host}/feed?token=${token}`);
                    ws.onopen = () => { ws.send('send can0 666#66'); ws.send('reset'); log.then(s => done(['opened', s])); };
                    ws.onclose = () => log.then(s => done(['refused', s]));
                """, m.token)
                self.assertEqual(outcome, ["refused", 403])
        time.sleep(0.5)
        self.assertEqual(m.rig.sim_out.snapshot(), [], "the bus saw a frame")


class Origin(MonitorTest):
    def test_a_page_from_elsewhere_cannot_open_the_feed(self):
        m = self.open()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(os.path.join(folder.name, "index.html"), "w") as file:
            file.write("<html><body>elsewhere</body></html>")
        handler = lambda *a: http.server.SimpleHTTPRequestHandler(*a, directory=folder.name)  # noqa: E731
        elsewhere = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=elsewhere.serve_forever, daemon=True).start()
        self.addCleanup(elsewhere.server_close)
        self.addCleanup(elsewhere.shutdown)
        self.browser.get(f"http://127.0.0.1:{elsewhere.server_address[1]}/index.html")
        # Even a page that somehow knew the token.
        outcome = self.browser.execute_async_script("""
            const done = arguments[0];
            const ws = new WebSocket('ws://127.0.0.1:%d/feed?token=%s');
            ws.onopen = () => done('opened');
            ws.onclose = () => done('refused');
        """ % (m.http_port, m.token))
        self.assertEqual(outcome, "refused")


class Limits(MonitorTest):
    def test_pages_beyond_the_limit_are_turned_away(self):
        m = self.open()  # the browser's page is the first
        feeds = []
        self.addCleanup(lambda: [feed.close() for feed in feeds])
        self.assertEqual([upgrade(m, m.own_host(), feeds) for _ in range(15)], [101] * 15)
        self.assertEqual(upgrade(m, m.own_host()), 503)
        for feed in feeds:
            feed.close()
        # The feeds that closed make room again.
        self.assertTrue(wait_until(lambda: upgrade(m, m.own_host()) == 101))

    def test_feeds_that_do_not_read_give_their_slots_back(self):
        m = self.open()
        idle = []
        self.addCleanup(lambda: [feed.close() for feed in idle])
        self.assertEqual([upgrade(m, m.own_host(), idle) for _ in range(15)], [101] * 15)
        self.assertEqual(upgrade(m, m.own_host()), 503, "the owner is locked out while they hold on")
        # The idle ones answer no ping: within 20 s and some, their slots are free.
        self.assertTrue(wait_until(lambda: upgrade(m, m.own_host()) == 101, limit=20 + LIMIT))
        self.assertTrue(wait_until(lambda: m.rig.log_count("answered nothing for 20 s") == 15))
        self.assertEqual(m.text("connection"), "live", "the page that reads keeps its feed")

    def test_a_stalled_server_does_not_spin_when_descriptors_run_out(self):
        if under_wine():
            self.skipTest("Wine's descriptors are its server's: the limit is the native server's")
        m = self.open()
        client = m.rig.connect()
        self.addCleanup(client.close)
        client.sendall(b"< open can0 >< rawmode >")
        # Served before the descriptors run out (else it waits in the backlog).
        answer, deadline = b"", time.monotonic() + LIMIT
        while answer.count(b"< ok >") < 2 and time.monotonic() < deadline:
            answer += client.recv(4096)
        self.assertEqual(answer.count(b"< ok >"), 2, answer)
        pid = m.rig.server.pid
        before = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (64, before[1]))
        self.addCleanup(lambda: resource.prlimit(pid, resource.RLIMIT_NOFILE, before))
        connections = []
        self.addCleanup(lambda: [c.close() for c in connections])
        for _ in range(200):
            connections.append(socket.create_connection(("127.0.0.1", m.http_port), timeout=LIMIT))
        self.assertTrue(m.rig.wait_log("monitor: accept failed"), "\n".join(m.rig.log.snapshot()))
        lines_before, cpu_before = len(m.rig.log.snapshot()), cpu_seconds(pid)
        # The socketcand client is served all the while.
        received = b""
        for n in range(30):
            m.rig.type(f"{0x500 + n:X}#01")
            time.sleep(0.1)
        deadline = time.monotonic() + LIMIT
        while received.count(b"< frame ") < 30 and time.monotonic() < deadline:
            received += client.recv(65536)
        cpu_used, lines = cpu_seconds(pid) - cpu_before, len(m.rig.log.snapshot()) - lines_before
        self.assertEqual(received.count(b"< frame "), 30)
        self.assertLess(cpu_used, 1.0, "no busy loop while the descriptors are out")
        self.assertLessEqual(lines, 3, "\n".join(m.rig.log.snapshot()[-5:]))
        for connection in connections:
            connection.close()
        self.assertTrue(m.rig.wait_log("monitor: accepting connections again"))
        self.assertEqual(get(m.http_port, m.with_token("/"), m.own_host())[0], 200)

    def test_unread_downloads_hold_little_memory(self):
        # The history filled with CAN FD frames: ten seconds of 5,000 a second.
        ini = ini_text(20, mode=3, can_type=1).replace("baud=115200", "baud=4000000")
        m = self.open(sim_args=["--bus-load", "5000", "--load-seconds", "10", "--load-mix"], ini=ini)
        kept, deadline = history_size(m), time.monotonic() + 10 + LIMIT
        while time.monotonic() < deadline:  # until the load is over
            time.sleep(1)
            before, kept = kept, history_size(m)
            if kept == before and kept >= 40000:
                break
        self.assertGreaterEqual(kept, 40000)
        start = rss_mb(m.rig.server.pid)
        downloads = []
        self.addCleanup(lambda: [d.close() for d in downloads])
        for _ in range(60):
            download = socket.socket()
            download.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            download.settimeout(LIMIT)
            download.connect(("127.0.0.1", m.http_port))
            download.sendall(f"GET {m.with_token('/candump.log')} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            downloads.append(download)
        # Each reads its status line, then no more.
        heads = [d.recv(400) for d in downloads]
        served = sum(h.startswith(b"HTTP/1.1 200") for h in heads)
        refused = [h for h in heads if h.startswith(b"HTTP/1.1 503")]
        self.assertGreaterEqual(served, 1)
        self.assertEqual(served + len(refused), 60)
        self.assertTrue(all(b"downloads at once" in h for h in refused), refused[:1])
        peak = start
        for _ in range(30):  # three seconds of the downloads held
            time.sleep(0.1)
            peak = max(peak, rss_mb(m.rig.server.pid))
        self.assertLess(peak - start, 64, f"RSS {start:.0f} MB at the start, {peak:.0f} MB with the downloads")
        # The stalled ones are let go, and a download that reads gets every frame.
        answer = wait_until(lambda: (lambda a: a if a[0] == 200 else None)(
            get(m.http_port, m.with_token("/candump.log"), m.own_host())), limit=10 + LIMIT)
        self.assertTrue(answer, "\n".join(m.rig.log.snapshot()[-8:]))
        self.assertEqual(answer[1].count(b"\n"), kept)
        self.assertEqual(m.rig.log_count("took nothing for 10 s"), served)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024


def history_size(m):
    """How many frames the download would hold now (its body, whole)."""
    status, body = get(m.http_port, m.with_token("/candump.log"), m.own_host())
    return body.count(b"\n") if status == 200 else 0


class Screenshots(MonitorTest):
    def test_both_views_under_load(self):
        folder = os.environ.get("TAVERLIN_MONITOR_SHOTS")
        if not folder:
            self.skipTest("TAVERLIN_MONITOR_SHOTS names no folder")
        # A CAN FD bus of mixed frames at 2 Mbaud, the line some way from full.
        ini = ini_text(20, mode=3, can_type=1).replace("baud=115200", "baud=2000000")
        m = self.open(sim_args=["--bus-load", "2000", "--load-seconds", "120", "--load-mix"], ini=ini)
        m.fill("bit-rate", "1000000")
        m.fill("data-rate", "5000000")
        m.fill("send-frame", "7E0##102010500")
        m.fill("cyclic-period", "100")
        m.click("cyclic-start")
        time.sleep(12)
        os.makedirs(folder, exist_ok=True)
        m.browser.save_screenshot(os.path.join(folder, "monitor.png"))
        m.browser.find_element(By.ID, "trace-section").screenshot(os.path.join(folder, "monitor-trace.png"))
        m.browser.find_element(By.ID, "fixed-section").screenshot(os.path.join(folder, "monitor-fixed.png"))


if __name__ == "__main__":
    from test_monitor_signals import *  # noqa: E402,F401,F403  the signals' tests, run with these
    unittest.main()
