#!/usr/bin/env python3
"""The site's board without a display: headless Chromium (through WebDriver) opens the page that
`tagwatch serve --http` serves, waits for the board's tiles, saves a picture of it, then prints
the places as text from the same service's API.

Usage: site_picture.py BASE_URL PICTURE.png     (BASE_URL like http://127.0.0.1:8080)
Run it with /usr/bin/python3: Debian's Selenium lives there.
"""
import json
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def api(base, path):
    with urllib.request.urlopen(base + path, timeout=5) as answer:
        return json.load(answer)


def picture(base, out):
    options = webdriver.ChromeOptions()
    for word in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,720",
                 "--hide-scrollbars", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"]:
        options.add_argument(word)
    options.binary_location = "/usr/bin/chromium"
    browser = webdriver.Chrome(options=options,
                               service=Service("/usr/bin/chromedriver"))
    try:
        browser.get(base + "/#board")
        deadline = time.time() + 15
        while time.time() < deadline and not browser.find_elements(By.CSS_SELECTOR, ".tile"):
            time.sleep(0.2)
        time.sleep(1)  # the counts of the first events
        browser.save_screenshot(out)
    finally:
        browser.quit()


def places_text(base):
    readers = api(base, "/api/readers")["readers"]
    places = api(base, "/api/places")["places"]
    lines = []
    for reader in sorted(readers, key=lambda r: r["name"]):
        state = "logged in" if reader["logged_in"] else "LINK DOWN"
        lines.append(f"{reader['name']} ({reader['address']}): {state}")
        own = sorted((p for p in places if p["reader"] == reader["name"] and p["tags"] > 0),
                     key=lambda p: p["station"])
        for place in own:
            lines.append(f"    station {place['station']:>2}: {place['tags']} tags")
        if not own:
            lines.append("    no tags")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    base, out = sys.argv[1].rstrip("/"), sys.argv[2]
    picture(base, out)
    print(places_text(base))


if __name__ == "__main__":
    main()
