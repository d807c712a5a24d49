#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The scanning page at "/" of `korval serve`, driven in a real browser:
Debian's headless Chromium through chromedriver and selenium, against a
server on 127.0.0.1 and a free port. Pages are compared pixel for pixel with
what `korval scan` writes for the same settings; screenshots at desktop and
phone width are written to ARTEFACT_DIR (kept, not compared).

    web_test.py KORVAL_BINARY ARTEFACT_DIR DS1_INI SF2_INI SF2_IPM

Chromium and chromedriver are taken from $KORVAL_CHROMIUM and
$KORVAL_CHROMEDRIVER, else from PATH; without them (or selenium) the test is
skipped (exit status 77) with the reason.
"""
import glob
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import device_file  # noqa: E402
from fleet_support import Fleet  # noqa: E402
from serve_support import NS, Server, korval_scan  # noqa: E402

SKIP = 77
KORVAL = None
ARTEFACTS = None
DS1_INI = SF2_INI = SF2_IPM = None
# The paper sizes the page offers (width x height in mm), in its order.
PAPERS = [("A3", 297, 420), ("B4", 250, 353), ("Legal", 215.9, 355.6), ("A4", 210, 297), ("Letter", 215.9, 279.4),
          ("B5", 176, 250), ("A5", 148, 210), ("A6", 105, 148), ("Photo 10 × 15 cm", 101.6, 152.4)]
# The page's name of each eSCL source of a device file.
SOURCE_LABELS = {"platen": "Flatbed", "adf": "Feeder", "duplex": "Feeder, both sides"}
FEEDER_PAGES = 3
# Generous for sanitized builds of the server on a loaded machine.
PATIENCE = 60
REBOUND_NAME = "rebound.example"
# What a page of another site asks the browser to send to the scanner.
ATTACK_PAGE = """<!DOCTYPE html><html><body><script>
const base = "http://127.0.0.1:%d";
const settings = '<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"/>';
Promise.allSettled([
  fetch(base + "/eSCL/ScanJobs", {method: "POST", mode: "no-cors", body: settings}),
  fetch(base + "/eSCL/ScanJobs", {method: "POST", mode: "no-cors", body: new Blob([settings])}),
  fetch(base + "/korval/control", {method: "POST", mode: "no-cors", body: "cover-open"}),
]).then(() => { document.body.dataset.done = "true"; });
</script></body></html>"""
# Follows the page while a job runs: every change of the page is recorded
# with whether the progress and the arriving page are in the window.
RECORDER = """
const inView = (element) => {
  if (!element) return null;
  const box = element.getBoundingClientRect();
  return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 &&
         box.right <= window.innerWidth;
};
const $ = (id) => document.getElementById(id);
// How much of an element shows in the window, beside the buttons' bar.
const visibleHeight = (element) => {
  const box = element.getBoundingClientRect();
  const bar = $("status-bar").getBoundingClientRect();
  const top = Math.max(box.top, 0);
  const bottom = Math.min(box.bottom, window.innerHeight);
  const covered = Math.max(0, Math.min(bottom, bar.bottom) - Math.max(top, bar.top));
  return Math.max(0, bottom - top) - (box.left < bar.right && box.right > bar.left ? covered : 0);
};
window.korvalRecord = [];
const record = () => {
  const bar = $("progress");
  const arriving = document.querySelector("#page-list li.arriving");
  window.korvalRecord.push({
    page: $("progress-page").textContent, bytes: $("progress-bytes").textContent,
    max: bar.max, value: bar.hasAttribute("value") ? bar.value : null, shown: !$("progress-box").hidden,
    barInView: inView($("progress-box")), items: document.querySelectorAll("#page-list li").length,
    arriving: arriving ? arriving.textContent : null,
    arrivingVisible: arriving ? visibleHeight(arriving) >= 40 : null,
    summary: $("pages-summary").textContent,
  });
};
new MutationObserver(record).observe(document.querySelector("main"),
                                     {subtree: true, childList: true, characterData: true, attributes: true});
"""
IN_VIEW = """
const box = arguments[0].getBoundingClientRect();
return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 &&
       box.right <= window.innerWidth;
"""
DESKTOP = (1280, 900)
PHONE = (390, 844)

try:
    from PIL import Image
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as missing:
    print(f"skipped: {missing} (install python3-selenium and python3-pil)")
    sys.exit(SKIP)


def find_program(variable, name):
    return os.environ.get(variable) or shutil.which(name)


def start_browser(download_dir, profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("KORVAL_CHROMIUM", "chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile_dir}",
                 "--window-size=1280,1000",
                 # A name of another site that resolves to this machine, as
                 # DNS rebinding makes it.
                 f"--host-resolver-rules=MAP {REBOUND_NAME} 127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=find_program("KORVAL_CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(options=options, service=service)


def same_pixels(test, ours, theirs):
    a, b = Image.open(ours), Image.open(theirs)
    test.assertEqual((a.size, a.mode), (b.size, b.mode), f"{ours} vs {theirs}")
    test.assertTrue(a.tobytes() == b.tobytes(), f"{ours} and {theirs} differ")


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(KORVAL, "--pages", str(FEEDER_PAGES), time_limit=150).__enter__()
        cls.work = tempfile.TemporaryDirectory(prefix="korval-web-")
        cls.downloads = os.path.join(cls.work.name, "downloads")
        os.mkdir(cls.downloads)
        cls.browser = start_browser(cls.downloads, os.path.join(cls.work.name, "profile"))
        caps = ET.fromstring(cls.server.request("GET", "/eSCL/ScannerCapabilities")[2])
        platen = caps.find("scan:Platen/scan:PlatenInputCaps", NS)
        cls.platen = (int(platen.find("scan:MaxWidth", NS).text), int(platen.find("scan:MaxHeight", NS).text))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        try:
            cls.server.stop_and_check()
        finally:
            cls.work.cleanup()

    def set_viewport(self, size):
        """Makes the page's own area (the window less its frame) `size`.
        The browser applies a new window size a moment after it answers, so
        each step waits (bounded) until the page has seen it."""
        def inner():
            return self.browser.execute_script("return [window.innerWidth, window.innerHeight]")

        def resized_to(outer):
            self.browser.set_window_size(*outer)
            seen = []

            def settled(_):
                now = inner()
                if self.browser.get_window_size() == {"width": outer[0], "height": outer[1]} and seen == [now]:
                    return now
                seen[:] = [now]
                return None
            return WebDriverWait(self.browser, PATIENCE, poll_frequency=0.05).until(settled)

        first = resized_to(size)
        resized_to((2 * size[0] - first[0], 2 * size[1] - first[1]))
        self.wait_for(lambda _: inner() == list(size))

    def setUp(self):
        self.set_viewport(DESKTOP)
        self.browser.get(f"http://127.0.0.1:{self.server.port}/")
        self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        self.browser.get_log("browser")  # only what this test causes counts

    def wait_for(self, condition, timeout=PATIENCE):
        try:
            return WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(condition)
        except TimeoutException:
            message = self.browser.find_element(By.ID, "message").text
            raise AssertionError(f"timed out; the page says: {message!r}; console: {self.browser.get_log('browser')}")

    def element(self, id_):
        return self.browser.find_element(By.ID, id_)

    def choose(self, **values):
        for field, value in values.items():
            Select(self.element(field)).select_by_value(value)

    def scan_and_wait(self, button="scan"):
        """Presses the button and waits for the job's closing message."""
        self.element(button).click()
        self.wait_for(lambda b: "scanned" in b.find_element(By.ID, "message").text)
        return self.element("message").text

    def pages(self):
        return self.browser.find_elements(By.CSS_SELECTOR, "#page-list li")

    def in_view(self, id_):
        return self.browser.execute_script(IN_VIEW, self.element(id_))

    def download(self, element):
        """Clicks a download link or button; the downloaded file's path."""
        before = set(os.listdir(self.downloads))
        element.click()

        def finished(_):
            # Chromium writes into hidden and .crdownload files first.
            new = [name for name in set(os.listdir(self.downloads)) - before
                   if not name.startswith(".") and not name.endswith(".crdownload")]
            return new[0] if len(new) == 1 and not glob.glob(os.path.join(self.downloads, "*.crdownload")) else False
        return os.path.join(self.downloads, self.wait_for(finished))

    def control(self, command):
        self.assertEqual(self.server.request("POST", "/korval/control", command.encode())[0], 200, command)

    def errors(self):
        # A finished job's last NextDocument is 404 by design of the protocol;
        # Chromium reports every 4xx answer as a failed resource.
        return [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"
                and not ("/NextDocument" in entry["message"] and "404" in entry["message"])]

    def test_page_loads_with_the_devices_own_choices_and_no_console_error(self):
        self.browser.get(f"http://127.0.0.1:{self.server.port}/")
        self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        self.assertEqual([e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"], [])
        self.assertEqual(self.element("device-name").text, "KORVAL DS-1")
        self.wait_for(lambda b: b.find_element(By.ID, "device-state").text.startswith("Ready"))
        self.assertIn("paper in the feeder", self.element("device-state").text)
        self.assertEqual([o.text for o in Select(self.element("source")).options],
                         ["Flatbed", "Feeder", "Feeder, both sides"])
        self.assertIn("150", [o.get_attribute("value") for o in Select(self.element("resolution")).options])
        self.assertIn("image/png", [o.get_attribute("value") for o in Select(self.element("format")).options])
        # The feeder's page count is offered only for the feeder.
        self.assertFalse(self.element("pages").is_displayed())
        self.choose(source="1")
        self.assertTrue(self.element("pages").is_displayed())

    def test_every_source_of_both_devices_offers_the_papers_it_fits(self):
        # A paper is offered where it fits the source (A4 on a 297 mm
        # platen too), and choosing it gives its own size in the fields.
        with Server(KORVAL, "--device", SF2_IPM, "--pages", "1", time_limit=60) as sheetfed:
            for ini, port in [(DS1_INI, self.server.port), (SF2_INI, sheetfed.port)]:
                self.browser.get(f"http://127.0.0.1:{port}/")
                self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
                sources = [s for s in device_file.sources(ini) if s.name in SOURCE_LABELS]
                self.assertEqual([o.text for o in Select(self.element("source")).options],
                                 [SOURCE_LABELS[s.name] for s in sources])
                for index, source in enumerate(sources):
                    with self.subTest(device=ini, source=source.name):
                        self.choose(source=str(index))
                        offered = [o.text for o in Select(self.element("paper")).options][1:-1]
                        fits = [f"{name} ({width:g} × {height:g} mm)" for name, width, height in PAPERS
                                if width <= source.width_mm and height <= source.height_mm]
                        self.assertEqual(offered, fits)
                        self.assertEqual(float(self.element("area-height").get_attribute("max")),
                                         round(source.height_mm, 1))
                        for name, width, height in PAPERS:
                            if name not in ("A4", "Letter"):
                                continue
                            Select(self.element("paper")).select_by_visible_text(f"{name} ({width:g} × {height:g} mm)")
                            shown = [float(self.element("area-" + key).get_attribute("value"))
                                     for key in ("x", "y", "width", "height")]
                            self.assertEqual(shown, [0, 0, round(width, 1), round(height, 1)], name)
            self.assertEqual(sheetfed.stop(), 0, sheetfed.output)

    def test_a4_on_the_platen_scans_the_whole_a4(self):
        self.choose(source="0", mode="Grayscale8", resolution="75", format="image/png")
        Select(self.element("paper")).select_by_visible_text("A4 (210 × 297 mm)")
        self.assertEqual(self.scan_and_wait(), "1 page scanned.")
        image = self.pages()[0].find_element(By.TAG_NAME, "img")
        self.wait_for(lambda b: b.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", image))
        # 2480 x 3508 (1/300 inch) at 75 dpi; the last 0.01 mm past the platen is cut.
        self.assertEqual((int(image.get_attribute("naturalWidth")), int(image.get_attribute("naturalHeight"))),
                         (620, 877))
        self.assertEqual(self.errors(), [])

    def test_colour_150_dpi_png_download_equals_korval_scan(self):
        self.choose(source="0", mode="RGB24", resolution="150", format="image/png", paper="whole")
        self.assertEqual(self.scan_and_wait(), "1 page scanned.")
        self.assertEqual(len(self.pages()), 1)
        link = self.pages()[0].find_element(By.TAG_NAME, "a")
        link.click()
        name = link.get_attribute("download")
        path = os.path.join(self.downloads, name)
        self.wait_for(lambda b: os.path.exists(path) and not glob.glob(path + "*.crdownload"))
        # The whole area announced (3508 high, rounded) is cut at the platen's 297 mm.
        theirs = korval_scan(KORVAL, os.path.join(self.work.name, "tool-150"), 1, 150, "color", self.platen[0],
                             297 / 25.4 * 300)
        same_pixels(self, path, theirs[0])
        self.assertEqual(self.errors(), [])

    def test_feeder_jobs_show_their_pages_as_previews(self):
        # (pages asked for, pages shown): 0 is every sheet in the feeder; a
        # smaller number ends the job early.
        for asked, shown in [(0, FEEDER_PAGES), (2, 2)]:
            with self.subTest(asked=asked):
                self.setUp()
                self.choose(source="1", mode="Grayscale8", resolution="100", format="image/png")
                pages = self.element("pages")
                pages.clear()
                pages.send_keys(str(asked))
                self.assertEqual(self.scan_and_wait(), f"{shown} pages scanned.")
                images = [page.find_element(By.TAG_NAME, "img") for page in self.pages()]
                self.assertEqual(len(images), shown)
                for image in images:
                    self.wait_for(lambda b: b.execute_script("return arguments[0].complete", image))
                    self.assertGreater(int(image.get_attribute("naturalWidth")), 0)
                self.server.wait_idle()
                self.assertEqual(self.errors(), [])

    def test_cancel_mid_page_leaves_the_server_idle_and_ready(self):
        # A paced scanner takes half a minute or more for a colour page at
        # 600 dpi, so the cancel lands in the middle of it however fast the
        # machine is.
        with Server(KORVAL, "--pacing", "6ppm@300", time_limit=120) as server:
            self.browser.get(f"http://127.0.0.1:{server.port}/")
            self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            self.browser.get_log("browser")
            self.choose(source="0", mode="RGB24", resolution="600", format="image/png", paper="whole")
            self.element("scan").click()
            self.wait_for(lambda b: "received" in b.find_element(By.ID, "progress-text").text)
            self.wait_for(lambda b: b.find_element(By.ID, "device-state").text.startswith("Scanning"))
            self.element("cancel").click()
            self.wait_for(lambda b: b.find_element(By.ID, "message").text.startswith("Cancelled"))
            self.assertEqual(self.element("message").text, "Cancelled after 0 pages.")
            self.assertEqual(self.pages(), [])
            server.wait_idle()
            status = ET.fromstring(server.request("GET", "/eSCL/ScannerStatus")[2])
            self.assertEqual(status.find("scan:Jobs/scan:JobInfo/pwg:JobState", NS).text, "Canceled")
            # Ready: the next scan runs.
            self.choose(resolution="75")
            self.assertEqual(self.scan_and_wait(), "1 page scanned.")
            self.assertEqual(self.errors(), [])
            self.assertEqual(server.stop(), 0, server.output)
            self.assertEqual(server.temp_files(), [])

    def test_preview_lets_the_area_be_dragged_then_scans_it(self):
        self.choose(source="0", mode="RGB24", resolution="75", format="image/png", paper="whole")
        self.element("preview").click()
        preview = self.element("preview-image")
        self.wait_for(lambda b: preview.is_displayed() and b.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth > 0", preview))
        # The platen's preview resolution is its lowest, 75 dpi.
        self.assertEqual(int(preview.get_attribute("naturalWidth")), round(self.platen[0] * 75 / 300))
        self.assertEqual(self.pages(), [])
        width, height = preview.size["width"], preview.size["height"]
        (ActionChains(self.browser)
         .move_to_element_with_offset(preview, -width // 2 + width // 10, -height // 2 + height // 10)
         .click_and_hold().move_by_offset(width * 4 // 10, height * 3 // 10).release().perform())
        self.assertEqual(Select(self.element("paper")).first_selected_option.get_attribute("value"), "custom")
        area = {key: float(self.element("area-" + key).get_attribute("value")) for key in ("x", "y", "width", "height")}
        platen_mm = (self.platen[0] * 25.4 / 300, self.platen[1] * 25.4 / 300)
        for key, expected in [("x", platen_mm[0] / 10), ("y", platen_mm[1] / 10), ("width", platen_mm[0] * 0.4),
                              ("height", platen_mm[1] * 0.3)]:
            self.assertAlmostEqual(area[key], expected, delta=platen_mm[0] / 50, msg=key)
        self.assertEqual(self.scan_and_wait(), "1 page scanned.")
        image = self.pages()[0].find_element(By.TAG_NAME, "img")
        self.wait_for(lambda b: b.execute_script("return arguments[0].complete", image))
        self.assertEqual(int(image.get_attribute("naturalWidth")),
                         round(round(area["width"] / 25.4 * 300) * 75 / 300))
        self.assertEqual(self.errors(), [])

    def test_keyboard_reaches_every_control_in_order_with_a_visible_focus(self):
        self.choose(source="0")
        self.browser.find_element(By.TAG_NAME, "body").click()
        order = []
        for _ in range(11):
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            focused = self.browser.switch_to.active_element
            order.append(focused.get_attribute("id"))
            self.assertNotEqual(focused.value_of_css_property("outline-style"), "none", order[-1])
        self.assertEqual(order, ["source", "mode", "resolution", "format", "paper", "area-x", "area-y", "area-width",
                                 "area-height", "scan", "preview"])
        # Every control has a label.
        for control in self.browser.find_elements(By.CSS_SELECTOR, "select, input"):
            labels = self.browser.find_elements(By.CSS_SELECTOR, f"label[for='{control.get_attribute('id')}']")
            self.assertEqual(len(labels), 1, control.get_attribute("id"))
        # Enter on Scan scans.
        self.choose(resolution="75")
        self.element("scan").send_keys(Keys.ENTER)
        self.wait_for(lambda b: "scanned" in b.find_element(By.ID, "message").text)
        self.assertEqual(len(self.pages()), 1)

    def test_markup_in_the_devices_name_is_shown_as_text(self):
        name = '<img src=x id=injected onerror="document.title=1"> & Co'
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "devices", "korval_ds1.ini")) as f:
            text = f.read()
        self.assertIn('ProductName=T_STR_:"KORVAL DS-1"', text)
        ini = os.path.join(self.work.name, "hostile.ini")
        ipm = os.path.join(self.work.name, "hostile.ipm")
        with open(ini, "w") as f:
            f.write(text.replace('ProductName=T_STR_:"KORVAL DS-1"', f'ProductName=T_STR_:"{name}"'))
        subprocess.run([KORVAL, "ipm", "encode", ini, ipm], check=True, capture_output=True)
        with Server(KORVAL, "--device", ipm, time_limit=60) as server:
            self.browser.get(f"http://127.0.0.1:{server.port}/")
            self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            self.assertEqual(self.element("device-name").text, name)
            self.assertEqual(self.browser.title, name)
            self.assertEqual(self.browser.find_elements(By.ID, "injected"), [])
            self.assertEqual([e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"], [])
            self.assertEqual(server.stop(), 0, server.output)

    def test_pages_of_other_sites_start_nothing_and_rebinding_reads_nothing(self):
        jobs_before = len(ET.fromstring(self.server.request("GET", "/eSCL/ScannerStatus")[2])
                          .findall("scan:Jobs/scan:JobInfo", NS))
        page = ATTACK_PAGE % self.server.port

        class AttackSite(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AttackSite)
        threading.Thread(target=site.serve_forever, daemon=True).start()
        try:
            self.browser.get(f"http://127.0.0.1:{site.server_address[1]}/")
            self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-done") == "true")
        finally:
            site.shutdown()
            site.server_close()
        status = ET.fromstring(self.server.request("GET", "/eSCL/ScannerStatus")[2])
        self.assertEqual(len(status.findall("scan:Jobs/scan:JobInfo", NS)), jobs_before)
        self.assertIn(b"cover closed", self.server.request("GET", "/korval/control")[2])
        log = self.server.log()
        self.assertGreaterEqual(log.count("POST /eSCL/ScanJobs 403 "), 2, log)
        self.assertIn("POST /korval/control 403 ", log)
        # The server's page under a name that was pointed at this machine.
        self.browser.get(f"http://{REBOUND_NAME}:{self.server.port}/eSCL/ScannerStatus")
        self.assertIn("does not answer to the name", self.browser.find_element(By.TAG_NAME, "body").text)
        self.assertIn(f"127.0.0.1 GET /eSCL/ScannerStatus 421 ", self.server.log())

    def test_feeder_pages_are_counted_as_they_arrive_with_progress_in_view(self):
        # At each width the page's progress and its arriving page stay in
        # the window while the job runs.
        for name, size in [("desktop", DESKTOP), ("phone", PHONE)]:
            with self.subTest(name):
                self.setUp()
                self.set_viewport(size)
                self.choose(source="1", mode="Grayscale8", resolution="100", format="image/png")
                self.browser.execute_script(RECORDER)
                self.assertEqual(self.scan_and_wait(), f"{FEEDER_PAGES} pages scanned.")
                record = self.browser.execute_script("return window.korvalRecord")
                during = [r for r in record if r["shown"]]
                # "Page 1 of 3" ... "Page 3 of 3", in order, with a bar that
                # knows its end and never goes back.
                said = [r["page"] for r in during if r["page"].startswith("Page")]
                self.assertEqual(sorted(set(said), key=said.index),
                                 [f"Page {n} of {FEEDER_PAGES}" for n in range(1, FEEDER_PAGES + 1)])
                values = [r["value"] for r in during if r["value"] is not None]
                self.assertTrue(values and all(r["max"] == FEEDER_PAGES for r in during if r["value"] is not None))
                self.assertEqual(values, sorted(values))
                self.assertTrue(all(r["barInView"] for r in during), [r for r in during if not r["barInView"]])
                # The pane shows a page as soon as its bytes come, never
                # "No pages scanned yet" while one does.
                receiving = [r for r in during if r["arriving"] and "received" in r["arriving"]]
                self.assertTrue(receiving, record)
                self.assertTrue(all(r["summary"] != "No pages scanned yet." for r in receiving))
                self.assertTrue(all(r["arrivingVisible"] for r in receiving), [r for r in receiving if not r["arrivingVisible"]])
                self.assertIn("Page 1: ", receiving[0]["arriving"])
                self.assertIn(f"Page {FEEDER_PAGES}: ", receiving[-1]["arriving"])
                self.assertTrue(self.in_view("message"), name)
                self.assertEqual(self.element("pages-summary").text, f"{FEEDER_PAGES} pages scanned.")
                links = [page.find_element(By.TAG_NAME, "a").text for page in self.pages()]
                self.assertEqual([link.split(" (")[0] for link in links],
                                 [f"Download page {n}" for n in range(1, FEEDER_PAGES + 1)])
                self.server.wait_idle()
                self.assertEqual(self.errors(), [])

    def test_pdf_preview_and_download_all_count_pages_truthfully(self):
        self.choose(source="1", mode="Grayscale8", resolution="100", format="image/png")
        self.scan_and_wait()
        # One PDF of the feeder's pages: numbered after the pages held.
        self.choose(format="application/pdf")
        self.assertEqual(self.scan_and_wait(), f"{FEEDER_PAGES} pages scanned into one PDF.")
        link = self.pages()[-1].find_element(By.TAG_NAME, "a")
        self.assertRegex(link.text, rf"^Download pages {FEEDER_PAGES + 1}–{2 * FEEDER_PAGES} "
                                    rf"\(one PDF, {FEEDER_PAGES} pages, \d+ kB\)$")
        pdf = self.download(link)
        info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
        self.assertIn(f"Pages:           {FEEDER_PAGES}\n", info)
        summary = f"{2 * FEEDER_PAGES} pages scanned in {FEEDER_PAGES + 1} files."
        self.assertEqual(self.element("pages-summary").text, summary)
        # A preview is not a page.
        self.choose(source="0")
        self.element("preview").click()
        self.wait_for(lambda b: b.find_element(By.ID, "message").text == "Preview ready.")
        self.assertEqual(self.element("pages-summary").text, summary)
        self.assertEqual(len(self.pages()), FEEDER_PAGES + 1)
        # Download all: every file of the pane, byte for byte, in one ZIP.
        first = self.download(self.pages()[0].find_element(By.TAG_NAME, "a"))
        everything = self.element("download-all")
        self.assertEqual(everything.text, f"Download all ({2 * FEEDER_PAGES} pages, ZIP)")
        archive = self.download(everything)
        self.assertTrue(archive.endswith(".zip"), archive)
        with zipfile.ZipFile(archive) as zip_file:
            self.assertIsNone(zip_file.testzip())  # every CRC matches
            names = zip_file.namelist()
            self.assertEqual(names, [f"scan-{n:03d}.png" for n in range(1, FEEDER_PAGES + 1)]
                             + [f"scan-{FEEDER_PAGES + 1:03d}.pdf"])
            with open(first, "rb") as f:
                self.assertEqual(zip_file.read(names[0]), f.read())
            with open(pdf, "rb") as f:
                self.assertEqual(zip_file.read(names[-1]), f.read())
            for name in names[:-1]:
                with zip_file.open(name) as member:
                    self.assertEqual(Image.open(member).mode, "L")
        self.assertEqual(self.errors(), [])

    def test_thumbnail_opens_the_page_at_full_size(self):
        self.choose(source="1", mode="RGB24", resolution="100", format="image/png")
        self.scan_and_wait()
        thumbnail = self.pages()[1].find_element(By.CSS_SELECTOR, "button img")
        natural = int(thumbnail.get_attribute("naturalWidth"))
        self.assertLess(thumbnail.size["width"], natural)
        thumbnail.click()
        viewer = self.element("viewer")
        self.wait_for(lambda b: viewer.is_displayed())
        self.assertEqual(self.element("viewer-title").text, "Page 2")
        image = self.element("viewer-image")
        self.wait_for(lambda b: b.execute_script("return arguments[0].complete", image))
        self.assertEqual((image.size["width"], int(image.get_attribute("naturalWidth"))), (natural, natural))
        ActionChains(self.browser).send_keys(Keys.ESCAPE).perform()
        self.wait_for(lambda b: not viewer.is_displayed())
        self.assertEqual(self.errors(), [])

    def test_default_area_is_the_common_paper_of_the_browsers_locale(self):
        agent = self.browser.execute_script("return navigator.userAgent")
        fits = lambda w, h, limits: round(w * 300 / 25.4) <= limits[0] and round(h * 300 / 25.4) <= limits[1]
        caps = ET.fromstring(self.server.request("GET", "/eSCL/ScannerCapabilities")[2])
        feeder = caps.find("scan:Adf/scan:AdfSimplexInputCaps", NS)
        limits = {"0": self.platen, "1": (int(feeder.find("scan:MaxWidth", NS).text),
                                          int(feeder.find("scan:MaxHeight", NS).text))}
        a4, letter = ("A4", 210, 297), ("Letter", 215.9, 279.4)
        try:
            for language, preferred in [("en-US", letter), ("en-CA", letter), ("es-MX", letter), ("en", letter),
                                        ("de-DE", a4), ("en-GB", a4), ("fr", a4), ("ja-JP", a4)]:
                for source in ["0", "1"]:
                    with self.subTest(language=language, source=source):
                        self.browser.execute_cdp_cmd("Emulation.setUserAgentOverride",
                                                     {"userAgent": agent, "acceptLanguage": language})
                        self.setUp()
                        self.choose(source=source)
                        other = a4 if preferred is letter else letter
                        name, width, height = next(p for p in (preferred, other) if fits(p[1], p[2], limits[source]))
                        chosen = Select(self.element("paper")).first_selected_option.text
                        self.assertTrue(chosen.startswith(name + " ("), chosen)
                        self.assertEqual(float(self.element("area-width").get_attribute("value")), round(width, 1))
                        self.assertEqual(float(self.element("area-height").get_attribute("value")), round(height, 1))
            # A paper the person chose stays when the source changes.
            self.choose(source="1", paper="6")
            self.choose(source="0")
            self.assertTrue(Select(self.element("paper")).first_selected_option.text.startswith("A5"))
        finally:
            self.browser.execute_cdp_cmd("Emulation.setUserAgentOverride", {"userAgent": agent, "acceptLanguage": "en-US,en"})

    def test_errors_show_beside_the_buttons_in_view_and_name_the_cover(self):
        os.makedirs(ARTEFACTS, exist_ok=True)
        self.control("cover-open")
        try:
            for name, size in [("desktop", DESKTOP), ("phone", PHONE)]:
                with self.subTest(name):
                    self.setUp()
                    self.set_viewport(size)
                    self.choose(source="0")
                    self.wait_for(lambda b: "cover open" in b.find_element(By.ID, "device-state").text)
                    self.assertNotIn("feeder", self.element("device-state").text)
                    self.browser.execute_script("window.scrollTo(0, 0)")
                    self.element("scan").click()
                    self.wait_for(lambda b: "failed" in b.find_element(By.ID, "message").text)
                    message = self.element("message")
                    self.assertIn("cover", message.text)
                    self.assertEqual(message.get_attribute("role"), "alert")
                    self.assertIn("error", message.get_attribute("class"))
                    self.assertTrue(self.in_view("message"), name)
                    self.assertTrue(self.in_view("scan"), name)
                    self.assertTrue(self.browser.save_screenshot(os.path.join(ARTEFACTS, f"web-{name}-error.png")))
                    self.choose(source="1")
                    self.wait_for(lambda b: "feeder cover open" in b.find_element(By.ID, "device-state").text)
        finally:
            self.control("cover-close")

    def test_screenshots_in_the_middle_of_a_feeder_scan(self):
        # A paced scanner holds the job on its second page while both
        # widths are photographed (the phone's first: the scan started
        # there), then the job is cancelled.
        os.makedirs(ARTEFACTS, exist_ok=True)
        with Server(KORVAL, "--pages", str(FEEDER_PAGES), "--pacing", "6ppm@300", time_limit=120) as server:
            self.browser.get(f"http://127.0.0.1:{server.port}/")
            self.wait_for(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
            self.set_viewport(PHONE)
            self.choose(source="1", mode="RGB24", resolution="200", format="image/png")
            self.element("scan").click()
            self.wait_for(lambda b: b.find_element(By.ID, "progress-page").text == f"Page 2 of {FEEDER_PAGES}"
                          and "received" in b.find_element(By.ID, "progress-bytes").text)
            for name, size in [("phone", PHONE), ("desktop", DESKTOP)]:
                self.set_viewport(size)
                self.assertTrue(self.in_view("progress-box"), name)
                self.assertTrue(self.browser.save_screenshot(os.path.join(ARTEFACTS, f"web-{name}-scanning.png")))
            self.element("cancel").click()
            self.wait_for(lambda b: b.find_element(By.ID, "message").text.startswith("Cancelled"))
            self.assertEqual(self.element("message").text, "Cancelled after 1 page.")
            self.assertEqual(self.element("pages-summary").text, "1 page scanned.")
            server.wait_idle()
            self.assertEqual(server.stop(), 0, server.output)

    def test_screenshots_at_desktop_and_phone_width(self):
        os.makedirs(ARTEFACTS, exist_ok=True)
        for name, size in [("desktop", DESKTOP), ("phone", PHONE)]:
            self.setUp()
            self.set_viewport(size)
            self.choose(source="1", mode="RGB24", resolution="100", format="image/png")
            self.scan_and_wait()
            # On a phone the page fits its width: nothing scrolls sideways.
            self.assertLessEqual(self.browser.execute_script("return document.documentElement.scrollWidth"),
                                 self.browser.execute_script("return window.innerWidth"), name)
            self.assertTrue(self.in_view("message"), name)
            path = os.path.join(ARTEFACTS, f"web-{name}.png")
            self.assertTrue(self.browser.save_screenshot(path), path)


class FleetPageTest(unittest.TestCase):
    """The page on the front of `korval serve --config`: it lists the
    scanners, and each scans from its own page."""

    def test_the_front_lists_the_scanners_and_each_scans(self):
        with tempfile.TemporaryDirectory(prefix="korval-web-fleet-") as work, \
                Fleet(KORVAL, "[scanner office]\n[scanner letters]\nname = Letters\n") as fleet:
            browser = start_browser(work, os.path.join(work, "profile"))
            try:
                wait = WebDriverWait(browser, PATIENCE, poll_frequency=0.02)
                browser.get(f"http://127.0.0.1:{fleet.port}/")
                wait.until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
                links = browser.find_elements(By.CSS_SELECTOR, "#scanner-list a")
                self.assertEqual([link.text for link in links],
                                 ["office: KORVAL DS-1 (idle)", "letters: KORVAL DS-1 (idle)"])
                self.assertFalse(browser.find_element(By.ID, "settings").is_displayed())
                listed = fleet.scanners()
                expected = [entry["escl"][:-len("eSCL")] for entry in listed]
                self.assertEqual([link.get_attribute("href") for link in links], expected)
                # Each with the addresses network clients are given.
                addresses = [f"eSCL {entry['escl']} · WSD {entry['wsd']}" for entry in listed]
                self.assertEqual([item.text for item in browser.find_elements(By.CSS_SELECTOR, "#scanner-list li")],
                                 [f"{link.text} {words}" for link, words in zip(links, addresses)])
                links[1].click()
                wait.until(lambda b: b.current_url == expected[1] and
                           b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
                self.assertEqual(browser.find_element(By.ID, "device-name").text, "KORVAL DS-1")
                self.assertEqual(browser.find_element(By.ID, "device-addresses").text, addresses[1])
                self.assertFalse(browser.find_element(By.ID, "scanners").is_displayed())
                browser.find_element(By.ID, "scan").click()
                wait.until(lambda b: "scanned" in b.find_element(By.ID, "message").text)
                self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#page-list li")), 1)
                # The job's last NextDocument is 404 by design of the protocol.
                self.assertEqual([e for e in browser.get_log("browser") if e["level"] == "SEVERE" and
                                  not ("/NextDocument" in e["message"] and "404" in e["message"])], [])
            finally:
                browser.quit()
            self.assertEqual(fleet.stop(), 0, fleet.output)
            self.assertEqual(fleet.temp_files(), [])


if __name__ == "__main__":
    KORVAL, ARTEFACTS, DS1_INI, SF2_INI, SF2_IPM = sys.argv[1:6]
    missing = [name for variable, name in [("KORVAL_CHROMIUM", "chromium"), ("KORVAL_CHROMEDRIVER", "chromedriver")]
               if not find_program(variable, name)]
    if missing:
        print(f"skipped: {' and '.join(missing)} not found (install Debian's chromium and chromium-driver)")
        sys.exit(SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)
