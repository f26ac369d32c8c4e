#!/usr/bin/env python3
"""The --html-report page in a real headless browser: it renders with no console message
(a script error or a Content-Security-Policy violation shows as one) and requests nothing
over the network, even when documents and queries carry markup. The checker is first shown
pages with an injected script and an external image, which it must reject.

    audit_page_test.py KORVANE_BINARY

Skips (status 77) when Debian's chromium is not installed."""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HOSTILE = "<script>console.error('from a title')</script>"


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return "/usr/bin/chromium" if os.path.exists("/usr/bin/chromium") else None


class PageParts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags = {}
        self.ids = set()

    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        for name, value in attrs:
            if name == "id":
                self.ids.add(value)


def page_requests(net_log):
    """URLs the pages asked for: requests with an initiator (the browser's own background
    requests have none, "not an origin")."""
    log = json.load(open(net_log))
    start_job = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    return [event["params"]["url"] for event in log["events"]
            if event["type"] == start_job and "url" in event.get("params", {})
            and event["params"].get("initiator") != "not an origin"]


def open_in_browser(chromium, pages, work):
    """What the browser reports while it shows `pages`, each in a frame of one page: its
    console lines (script errors and policy violations land there) and the network
    requests of the pages. One browser start for all of them keeps the test short."""
    frame = os.path.join(work, "frames.html")
    write(frame, "<!doctype html><html><head><meta charset=\"utf-8\"><title>pages</title>"
          "</head><body>" + "".join(f"<iframe src=\"{os.path.basename(page)}\"></iframe>"
                                     for page in pages) + "</body></html>")
    profile = tempfile.mkdtemp(dir=work)
    net_log = os.path.join(work, "net.json")
    run = subprocess.run(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0",
         f"--log-net-log={net_log}", "--dump-dom", "file://" + frame],
        capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit(f"FAIL: chromium exited with {run.returncode}:\n{run.stderr}")
    problems = [line for line in run.stderr.splitlines() if ":CONSOLE" in line]
    problems += [f"network request: {url}" for url in page_requests(net_log)]
    shutil.rmtree(profile, ignore_errors=True)
    return problems


def korvane(binary, args, cwd):
    run = subprocess.run([binary] + args, cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"FAIL: korvane {' '.join(args)} exited with {run.returncode}:\n{run.stderr}")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    binary = os.path.abspath(sys.argv[1])
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: chromium is not installed")
        return SKIP
    work = tempfile.mkdtemp()
    try:
        # Markup in a file name, a title, a heading, a query and a query id.
        write(f"{work}/docs/<b>bold</b>.md",
              f"---\ntitle: \"{HOSTILE}\"\n---\n# {HOSTILE}\n\nRefunds take five days. "
              "Contact support for a refund.\n")
        write(f"{work}/docs/shipping.md", "# Shipping\n\nParcels ship in two days.\n")
        write(f"{work}/queries.yaml",
              "queries:\n"
              f"  - id: \"<img src=x onerror=alert(1)>\"\n    query: \"{HOSTILE} refund\"\n"
              "    expect_docs: [\"<b>bold</b>.md\"]\n"
              "  - id: ship\n    query: when do parcels ship\n    expect_docs: [missing.md]\n")
        runs = {"simulate": ["--queries", "queries.yaml", "--details"],
                "readiness": ["--queries", "queries.yaml"],
                "chunks": [],
                "coverage": []}
        pages = []
        for command, options in runs.items():
            page = f"{work}/{command}.html"
            korvane(binary, [command, "docs", "--html-report", page] + options, work)
            pages.append(page)
            parts = PageParts()
            parts.feed(open(page).read())
            if parts.tags.get("script") or parts.tags.get("img"):
                sys.exit(f"FAIL: the {command} page has a script or img element")
            if not {"summary", "findings"} <= parts.ids:
                sys.exit(f"FAIL: the {command} page lacks its summary or findings")

        # The checker must see an inline script, an image the policy blocks, and the request
        # of a page without the policy.
        source = open(pages[0]).read()
        image = "<img src=\"http://example.invalid/x.png\">"
        injected = {
            "script.html": source.replace("</body>", "<script>console.error('x')</script></body>"),
            "image.html": source.replace("</body>", image + "</body>"),
            "request.html": source.replace("http-equiv=\"Content-Security-Policy\"", "name=\"x\"")
                                  .replace("</body>", image + "</body>"),
        }
        for name, text in injected.items():
            write(f"{work}/{name}", text)
        seen = "\n".join(open_in_browser(chromium, [f"{work}/{n}" for n in injected], work))
        for name, sign in {"script": "inline script", "blocked image": "Loading the image",
                           "request": "network request: http://example.invalid/x.png"}.items():
            if sign not in seen:
                sys.exit(f"FAIL: the checker missed the injected {name}:\n{seen}")

        problems = open_in_browser(chromium, pages, work)
        if problems:
            sys.exit("FAIL: the pages made the browser report:\n" + "\n".join(problems))
        print("ok: pages render without console messages or network requests")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
