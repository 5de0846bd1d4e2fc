#!/usr/bin/python3
"""The picker page of `vmfs-browse serve`, driven in headless Chromium.

Usage: picker_test.py VMFS_BROWSE SCREENSHOT_DIR

Starts the server on the bundled sample (any free port), then opens a
datastore and a VM folder, ticks two files and a folder, protects them,
filters, opens the 6000-file folder and sends the API a bad key. Exits 77
(skipped) when Chromium, chromedriver or Selenium are missing.
"""

import json
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
CHROMEDRIVER = "/usr/bin/chromedriver"


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("selenium is not installed; skipped")
    sys.exit(SKIP)


def start_server(tool):
    server = subprocess.Popen([tool, "serve", "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline().strip()
    prefix = "Serving on "
    if not line.startswith(prefix):
        server.kill()
        raise SystemExit("unexpected first line: %r; stderr: %s" % (line, server.stderr.read()))
    return server, line[len(prefix):]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    tool, shots = sys.argv[1], sys.argv[2]
    chromium = find_chromium()
    if not chromium or not os.access(CHROMEDRIVER, os.X_OK):
        print("chromium or chromedriver is not installed; skipped")
        return SKIP
    os.makedirs(shots, exist_ok=True)

    server, url = start_server(tool)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1440,900", "--lang=en-US"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    wait = WebDriverWait(driver, 20)
    try:
        driver.get(url)

        def tree_item(name):
            return wait.until(EC.element_to_be_clickable(
                (By.CSS_SELECTOR, '#tree [data-name="%s"] > .node' % name)))

        def row(name):
            return wait.until(EC.presence_of_element_located(
                (By.CSS_SELECTOR, '#rows tr[data-name="%s"]' % name)))

        def listing_done():
            wait.until(lambda d: not d.find_element(By.ID, "status").text.startswith("Loading"))

        # Open a datastore from the tree; its folders show in the table.
        tree_item("datastore1").click()
        listing_done()
        folder = row("Build Server #2 (50%)")
        folder.find_element(By.CSS_SELECTOR, "input.pick").click()

        # Open a VM folder from the table, with the keyboard.
        opener = row("web01").find_element(By.CSS_SELECTOR, "button.open")
        opener.send_keys(Keys.ENTER)
        wait.until(EC.text_to_be_present_in_element((By.ID, "crumbs"), "web01"))
        listing_done()
        vmx = row("web01.vmx")
        assert "configuration" in vmx.text, vmx.text
        assert "flat disk" in row("web01-flat.vmdk").text
        for name in ("web01.vmx", "web01-flat.vmdk"):
            box = row(name).find_element(By.CSS_SELECTOR, "input.pick")
            box.send_keys(Keys.SPACE)
            assert box.is_selected(), name
        summary = driver.find_element(By.ID, "summary").text
        assert summary.startswith("3 selected: 2 files, 1 folder"), summary
        assert "GiB" in summary, summary

        # Protect: one outcome per item, each protected by its type's protector.
        driver.find_element(By.ID, "protect").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#outcomes li[data-outcome]")) == 3)
        outcomes = driver.find_elements(By.CSS_SELECTOR, "#outcomes li[data-outcome]")
        assert all(o.get_attribute("data-outcome") == "protected" for o in outcomes), \
            [o.text for o in outcomes]
        text = driver.find_element(By.ID, "outcomes").text
        for protector in ("VmfsDirProtector", "VmfsFileProtector"):
            assert protector in text, text
        driver.save_screenshot(os.path.join(shots, "picker.png"))

        # Filter the folder.
        driver.find_element(By.ID, "filter").send_keys("vmdk")
        wait.until(lambda d: "of" in d.find_element(By.ID, "status").text)
        names = [r.get_attribute("data-name") for r in driver.find_elements(By.CSS_SELECTOR, "#rows tr")]
        assert names and all("vmdk" in n for n in names), names
        driver.find_element(By.ID, "filter").send_keys(Keys.CONTROL, "a", Keys.DELETE)
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#rows tr")) == 12)

        # The 6000-file folder: 5000 rows and the notice.
        tree_item("datastore2").click()
        listing_done()
        row("many-files").find_element(By.CSS_SELECTOR, "button.open").click()
        wait.until(EC.visibility_of_element_located((By.ID, "notice")))
        listing_done()
        rows = driver.execute_script("return document.querySelectorAll('#rows tr').length")
        assert rows == 5000, rows
        assert "5000" in driver.find_element(By.ID, "notice").text

        # A key the module never made is refused with a 4xx and its message.
        answer = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/children?key=' + encodeURIComponent('zvfs:/vmfile?file://no-such/x') +
                  '&type=mms::vm::dir')
              .then(async (r) => done({status: r.status, body: await r.text()}));
        """)
        assert 400 <= answer["status"] < 500, answer
        assert json.loads(answer["body"])["error"]["message"], answer

        # German: the page's texts and the module's messages.
        driver.find_element(By.CSS_SELECTOR, '.lang button[data-lang="de"]').click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "protect"), "Auswahl schützen"))
        driver.set_window_size(420, 900)
        driver.save_screenshot(os.path.join(shots, "picker-narrow.png"))
    finally:
        driver.quit()
        server.terminate()
        try:
            status = server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            status = "killed"
    if status != 0:
        raise SystemExit("the server ended with %s on SIGTERM" % status)
    print("picker page: all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
