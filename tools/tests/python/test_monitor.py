"""The bus monitor page of taverlin-server (--http) in a real browser:
Debian's Chromium, headless, driven by Selenium through chromium-driver,
against the server in front of taverlin-sim. Everything stays on the
loopback address; the server picks its ports.

    TAVERLIN_SERVER=build/linux/tools/server/taverlin-server \
    TAVERLIN_SIM=build/linux/tools/taverlin-sim python3 test_monitor.py

TAVERLIN_MONITOR_SHOTS names a folder for the screenshots of both views
under load (none without it).
"""

import base64
import http.client
import http.server
import os
import re
import socket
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

from server_rig import LIMIT, Rig, ini_text, under_wine  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1600,1000", "--no-first-run", "--no-proxy-server"):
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


class MonitorRig:
    """A converter, taverlin-server with the monitor, and the page open in the browser."""

    def __init__(self, browser, sim_args=(), server_args=(), ini=None):
        self.rig = Rig(sim_args=sim_args, server_args=["--http", "127.0.0.1:0", *server_args], ini=ini)
        line = self.rig.log.wait_for(lambda lines: [l for l in lines if "monitor on http://" in l])
        match = re.search(r"monitor on http://127\.0\.0\.1:(\d+)/", line[0] if line else "")
        assert match, "no monitor: " + "\n".join(self.rig.log.snapshot())
        self.http_port = int(match.group(1))
        self.url = f"http://127.0.0.1:{self.http_port}/"
        self.browser = browser
        browser.get(self.url)
        assert wait_until(lambda: browser.find_element(By.ID, "connection").text == "live"), "the feed did not open"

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

    def click(self, element_id):
        self.browser.find_element(By.ID, element_id).click()

    def fill(self, element_id, text):
        element = self.browser.find_element(By.ID, element_id)
        element.clear()
        element.send_keys(text)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def close(self):
        return self.rig.close()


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


class Views(MonitorTest):
    def test_frames_typed_at_the_converter_appear_in_both_views(self):
        m = self.open()
        m.rig.type("123#1122334455667788", "12345678#AABB", "7FF#", "123#1122334455667799")
        rows = wait_until(lambda: (lambda r: r if len(r) >= 4 else None)(m.trace_rows()))
        self.assertIsNotNone(rows, m.trace_rows())
        # Time, delta, direction, identifier, type, DLC, length, data.
        self.assertEqual([row[2:] for row in rows[-4:]], [
            ["Rx", "123", "Std", "8", "8", "11 22 33 44 55 66 77 88"],
            ["Rx", "12345678", "Ext", "2", "2", "AA BB"],
            ["Rx", "7FF", "Std", "0", "0", ""],
            ["Rx", "123", "Std", "8", "8", "11 22 33 44 55 66 77 99"],
        ])
        self.assertRegex(rows[-1][0], r"^\d\d:\d\d:\d\d\.\d{6}$")
        fixed = wait_until(lambda: (lambda r: r if len(r) == 3 and r[0]["count"] == 2 else None)(m.fixed_rows()))
        self.assertIsNotNone(fixed, m.fixed_rows())
        self.assertEqual([(row["id"], row["dir"], row["count"]) for row in fixed],
                         [("123", "rx", 2), ("7FF", "rx", 1), ("12345678", "rx", 1)])
        # The byte that changed between the two frames of 123 is marked.
        changed = self.browser.execute_script(
            "return [...document.querySelectorAll('#fixed tbody tr[data-id=\"123\"] span.chg')].map(s => s.textContent);")
        self.assertEqual(changed, ["99"])

    def test_can_fd_frames_carry_their_marks(self):
        m = self.open(ini=ini_text(20, mode=3, can_type=1))
        m.rig.type("123##1AABBCCDDEEFF001122", "1ABCDEF0##0")
        rows = wait_until(lambda: (lambda r: r if len(r) >= 2 else None)(m.trace_rows()))
        self.assertIsNotNone(rows)
        self.assertEqual([row[2:] for row in rows[-2:]], [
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
                trace_ids = {row[3] for row in m.trace_rows()} - {"555"}
                fixed_ids = {row["id"] for row in m.fixed_rows()} - {"555"}
                self.assertEqual(trace_ids, shown)
                self.assertEqual(fixed_ids, shown)

    def test_pause_resume_and_clear(self):
        m = self.open()
        m.rig.type("101#01")
        self.assertTrue(wait_until(lambda: [r for r in m.trace_rows() if r[3] == "101"]))
        m.click("pause")
        self.assertTrue(wait_until(lambda: "paused" in m.text("trace-note")))
        m.rig.type("102#02")
        self.assertTrue(wait_until(lambda: [r for r in m.fixed_rows() if r["id"] == "102"]), "the table goes on")
        time.sleep(0.5)
        self.assertEqual([r[3] for r in m.trace_rows()], ["101"], "the trace holds still")
        m.click("pause")  # now Resume
        m.rig.type("103#03")
        self.assertTrue(wait_until(lambda: [r[3] for r in m.trace_rows()] == ["101", "103"]), m.trace_rows())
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


class Sending(MonitorTest):
    def test_a_frame_sent_from_the_page_reaches_the_bus_and_the_trace(self):
        m = self.open()
        m.fill("send-frame", "321#CAFE")
        m.click("send-button")
        self.assertEqual(m.rig.on_bus(1), ["321#CAFE"])
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[3] == "321"])
        self.assertTrue(rows)
        self.assertTrue(rows[0][2].startswith("Tx page 127.0.0.1:"), rows[0])
        self.assertEqual(rows[0][7], "CA FE")

    def test_the_fields_build_the_frame(self):
        m = self.open()
        m.fill("field-id", "1ABCDE")
        m.click("field-ext")
        m.fill("field-data", "01 02")
        m.click("fields-use")
        m.click("send-button")
        self.assertEqual(m.rig.on_bus(1), ["001ABCDE#0102"])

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
        self.assertIn("bad", m.browser.find_element(By.ID, "send-status").get_attribute("class"))

    def test_a_frame_sent_by_a_socketcand_client_appears_in_the_trace(self):
        m = self.open()
        client = m.rig.connect()
        self.addCleanup(client.close)
        client.sendall(b"< open can0 >< rawmode >< send 1AB 2 DE AD >")
        self.assertEqual(m.rig.on_bus(1), ["1AB#DEAD"])
        rows = wait_until(lambda: [r for r in m.trace_rows() if r[3] == "1AB"])
        self.assertTrue(rows)
        local = client.getsockname()
        self.assertEqual(rows[0][2], f"Tx {local[0]}:{local[1]}")
        self.assertEqual(rows[0][7], "DE AD")

    def test_a_read_only_monitor_sends_nothing(self):
        m = self.open(server_args=["--http-read-only"])
        self.assertFalse(m.browser.find_element(By.ID, "send-button").is_displayed())
        answer = m.browser.execute_async_script("""
            const done = arguments[0];
            const ws = new WebSocket(`ws://${location.host}/feed`);
            ws.onopen = () => ws.send('send 123#11');
            ws.onmessage = (e) => { const m = JSON.parse(e.data); if (m.t === 'reply') { ws.close(); done(m); } };
        """)
        self.assertFalse(answer["ok"])
        self.assertIn("read-only", answer["text"])
        time.sleep(0.3)
        self.assertEqual(m.rig.sim_out.snapshot(), [])


class Download(MonitorTest):
    def test_the_session_downloads_as_a_candump_log(self):
        m = self.open()
        m.rig.type("123#11", "12345678#2233")
        self.assertTrue(wait_until(lambda: len(m.trace_rows()) >= 2))
        connection = http.client.HTTPConnection("127.0.0.1", m.http_port, timeout=LIMIT)
        connection.request("GET", "/candump.log")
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
        self.assertEqual(m.rig.server.wait(timeout=LIMIT), 1)

    def test_the_page_says_when_the_server_stopped(self):
        m = self.open()
        m.rig.close()
        banner = wait_until(lambda: "stopped" in m.text("banner") and m.text("banner"))
        self.assertIsNotNone(banner, m.text("banner"))
        self.assertIn("the server is shutting down", banner)


def upgrade(port, headers, keep=None):
    """The status of a WebSocket upgrade of /feed; the connection goes to
    `keep` (a list) to stay open, or is closed."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=LIMIT)
    key = base64.b64encode(os.urandom(16)).decode()
    connection.request("GET", "/feed", headers={"Connection": "Upgrade", "Upgrade": "websocket",
                                               "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": key,
                                               **headers})
    status = connection.getresponse().status
    if keep is None:
        connection.close()
    else:
        keep.append(connection)
    return status


class Origin(MonitorTest):
    def test_the_feed_refuses_a_foreign_origin(self):
        m = self.open()
        own = f"127.0.0.1:{m.http_port}"
        cases = [
            ({"Host": own, "Origin": f"http://{own}"}, 101),
            ({"Host": own}, 101),
            ({"Host": own, "Origin": "http://evil.example"}, 403),
            ({"Host": own, "Origin": "http://127.0.0.1:1"}, 403),
            ({"Host": f"evil.example:{m.http_port}", "Origin": f"http://evil.example:{m.http_port}"}, 403),
        ]
        for headers, status in cases:
            with self.subTest(headers=headers):
                self.assertEqual(upgrade(m.http_port, headers), status)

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
        outcome = self.browser.execute_async_script("""
            const done = arguments[0];
            const ws = new WebSocket('ws://127.0.0.1:%d/feed');
            ws.onopen = () => done('opened');
            ws.onclose = () => done('refused');
        """ % m.http_port)
        self.assertEqual(outcome, "refused")


class Limits(MonitorTest):
    def test_pages_beyond_the_limit_are_turned_away(self):
        m = self.open()  # the browser's page is the first
        own = {"Host": f"127.0.0.1:{m.http_port}"}
        feeds = []
        self.addCleanup(lambda: [feed.close() for feed in feeds])
        self.assertEqual([upgrade(m.http_port, own, feeds) for _ in range(15)], [101] * 15)
        self.assertEqual(upgrade(m.http_port, own), 503)
        for feed in feeds:
            feed.close()
        # The feeds that closed make room again.
        self.assertTrue(wait_until(lambda: upgrade(m.http_port, own) == 101))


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
    unittest.main()
