#!/usr/bin/env python3
"""The example page in a real browser: Debian's chromium, driven by Selenium through
chromium-driver, opens examples/web/ served from a loopback origin; the station runs on the
virtual devices with that origin listed; a card is placed with vdev and reading started
from the page, which must show the holder's name, number and photo, then the fingerprint
result after the holder's finger is placed and lifted.

    browser_test.py <source dir> <build dir> [screenshot.png]

Runs under Xvfb (xvfb-run) when no display is set. Exits 77 (skipped), saying why, when
chromium, chromium-driver, python3-selenium or Xvfb is missing."""
import functools
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def skip(why):
    print(f"browser test: {why}; skipped")
    sys.exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    source, build = sys.argv[1], sys.argv[2]
    shot = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "browser-page.png")
    if not os.environ.get("DISPLAY"):
        if shutil.which("xvfb-run") is None:
            skip("no display and no xvfb-run (package xvfb)")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                               sys.executable] + sys.argv)
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if chromium is None or driver_path is None:
        skip("no chromium or chromedriver (packages chromium, chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        # Debian's Selenium is for Debian's Python, which another python3 on the path hides.
        if sys.executable != "/usr/bin/python3" and os.access("/usr/bin/python3", os.X_OK):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        skip("no Selenium (package python3-selenium)")

    program = os.path.join(build, "bin", "ReaderDesk")
    vdev = os.path.join(build, "devices", "lib", "vdev")
    for needed in (program, vdev):
        if not os.access(needed, os.X_OK):
            sys.exit(f"browser test: {needed} is not built")

    tmp = tempfile.mkdtemp(prefix="readerdesk-browser-")
    work = os.path.join(tmp, "work")
    vdevdir = os.path.join(tmp, "vdev")
    os.mkdir(work, 0o700)
    os.mkdir(vdevdir, 0o700)

    # The page, from a loopback origin.
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=os.path.join(source, "examples", "web"))
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{web.server_address[1]}"
    port = free_port()

    env = dict(os.environ)
    env.update({
        "LD_LIBRARY_PATH": os.path.join(build, "devices", "lib"),
        "READERDESK_VDEV_DIR": vdevdir,
        "READERDESK_SERVICE_ORIGINS": origin,
        "READERDESK_SERVICE_PORT": str(port),
        "FONTCONFIG_FILE": os.path.join(build, "fonts", "fonts.conf"),
    })
    # A cross-built tree's programs run through the emulator its tests name (no binfmt).
    emulator = os.environ.get("READERDESK_TEST_EMULATOR", "").split()
    factor = max(1.0, float(os.environ.get("READERDESK_TEST_TIME_FACTOR", "1") or 1))
    station = subprocess.Popen(emulator + [program], cwd=work, env=env)
    driver = None

    def vdev_do(*args):
        subprocess.run(emulator + [vdev] + list(args), env=env, check=True,
                       stdout=subprocess.DEVNULL)

    try:
        log_dir = os.path.join(work, "Log")
        deadline = time.time() + 60 * factor
        while time.time() < deadline:
            logs = [os.path.join(log_dir, f) for f in os.listdir(log_dir)] \
                if os.path.isdir(log_dir) else []
            if any("Service listening" in open(f, encoding="utf-8").read() for f in logs):
                break
            if station.poll() is not None:
                sys.exit("browser test: the station ended at start-up")
            time.sleep(0.2)
        else:
            sys.exit("browser test: the station's service did not listen")

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for arg in ("--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1000,800", "--no-first-run",
                    f"--user-data-dir={os.path.join(tmp, 'chromium')}"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        version = driver.capabilities.get("browserVersion", "?")
        print(f"browser test: Chromium {version}, page {origin}, service port {port}")
        driver.get(f"{origin}/index.html?port={port}")
        wait = WebDriverWait(driver, 30 * factor)
        text = lambda id_: driver.find_element(By.ID, id_).text

        wait.until(lambda d: text("connection") == "已连接")
        driver.find_element(By.ID, "start").click()
        wait.until(lambda d: text("reading") == "进行中")
        vdev_do("card", "place", "resident-two-fingers")
        wait.until(lambda d: text("field-name") == "林晓雯")
        assert text("field-id_number") == "110101198803140028", text("field-id_number")
        photo = driver.find_element(By.ID, "photo")
        wait.until(lambda d: photo.get_attribute("naturalWidth") == "102")
        assert photo.get_attribute("src").startswith("data:image/png;base64,")
        assert photo.get_attribute("naturalHeight") == "126"
        print(f"browser test: the page shows {text('field-name')} {text('field-id_number')}"
              " and a 102 x 126 photo")

        # The holder's first finger, pressed until it has settled on the scanner (as
        # `vdev demo` waits for it), then lifted: the station compares.
        vdev_do("finger", "place", "holder", "1")
        settled = 5 + 2  # VSCANNER_SETTLE_CAPTURES, and two good captures after it
        deadline = time.time() + 60 * factor
        while time.time() < deadline:
            status = subprocess.run(emulator + [vdev, "status"], env=env, check=True,
                                    capture_output=True, text=True).stdout
            found = re.search(r"(\d+) captures since the last place or lift", status)
            if found and int(found.group(1)) >= settled:
                break
            time.sleep(0.2)
        else:
            sys.exit("browser test: the station took no pictures of the finger")
        vdev_do("finger", "lift")
        result = driver.find_element(By.ID, "fingerprint")
        wait.until(lambda d: result.get_attribute("class"))
        print(f"browser test: fingerprint {result.get_attribute('class')}: {result.text}")
        assert result.get_attribute("class") == "match", result.text
        driver.save_screenshot(shot)
        print(f"browser test: screenshot {shot}")
        print("browser test: passed")
    finally:
        if driver is not None:
            driver.quit()
        station.terminate()
        try:
            station.wait(20)
        except subprocess.TimeoutExpired:
            station.kill()
        web.shutdown()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
