#!/usr/bin/env python3
"""Checks page templates in a real browser.

For every template in a folder, builds a sample site full of demanding content
(a long title, a long unbroken word, a long address, a wide table, a pre block
with a long line, a picture wider than a phone, a menu of several pages, a
form), generates it with the real program, and opens every page in headless
Chromium at a phone's width and at a desktop's. It fails, naming the template,
the page, the width and the figures, when

  - a page is wider than the window (document.documentElement.scrollWidth
    against window.innerWidth; on the phone the browser also widens its
    viewport to fit a page too wide for it, so innerWidth must stay the
    phone's width),
  - an element hides what sticks out of it sideways (overflow-x hidden or
    clip), which would make the first figure lie,
  - the sample paragraph is hard to read: its type outside 16-19 px, its
    line height outside 1.4-1.8 times that, or other than 45-75 characters
    to a line on the desktop,
  - a field marker is left unfilled in a generated page.

The sample site has a diary too, a folder of dated posts with tags, listed by
date two to a page and with a feed, so that the pages of its list, the tags'
pages and a post with its date, tags and neighbours are checked as well.

With --screens it saves a screenshot of every page at both widths there for a
person to look at. Everything else it makes, the browser's profile included,
lives in a temporary folder that goes when it ends, and the browser it starts
is ended with it.

  check_templates.py --program QUILLMARK --templates DIR [--screens DIR]
"""

import argparse
import base64
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

PHONE = 375
DESKTOP = 1280
WIDTHS = (PHONE, DESKTOP)
# The tallest screenshot saved; a longer page is cut there.
SCREEN_HEIGHT_LIMIT = 8000
# Seconds the browser may take over one answer (a page load included).
ANSWER_TIMEOUT = 30

LONG_WORD = "Donaudampfschifffahrtselektrizitaetenhauptbetriebswerkbauunterbeamtengesellschaft"
LONG_URL = ("https://www.example.com/archive/2024/03/02/"
            "an-address-that-goes-on-far-past-the-width-of-any-phone-screen-without-a-single-break"
            "?utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=spring-opening-hours")
LONG_CODE = ("for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) "
             "{ if (entry.is_regular_file() && entry.path().extension() == \".html\") "
             "pages.push_back(entry.path().lexically_relative(root).generic_string()); }")

# Ordinary prose: the check measures the type and the length of its lines.
SAMPLE_TEXT = (
    "The bakery opens at seven every morning except Mondays. The first loaves come out of "
    "the oven just before the doors open, and by nine the shelves are usually full. We bake "
    "in small batches through the day, so if the bread you came for is gone, ask at the "
    "counter when the next tray is due; it is rarely more than an hour away. On Saturdays "
    "there is a queue by half past seven, but it moves quickly and there is coffee.")

HOME_HTML = f"""<p class="lede">Fresh news from the shop, set in a template checked at a phone's width and a desktop's.</p>
<p><time datetime="2024-03-02">2 March 2024</time></p>
<p id="sample-text">{SAMPLE_TEXT}</p>
<p>One word that never breaks by itself: {LONG_WORD}, and it sits in the middle of a sentence.</p>
<p>The long address of the spring notice: <a href="{LONG_URL}">{LONG_URL}</a></p>
<h2>Opening hours by branch and by day of the week</h2>
<table>
<thead><tr><th>Branch</th><th>Monday</th><th>Tuesday</th><th>Wednesday</th><th>Thursday</th><th>Friday</th><th>Saturday</th><th>Sunday</th><th>Telephone</th></tr></thead>
<tbody>
<tr><td>Harbour Lane</td><td>closed</td><td>07:00-14:00</td><td>07:00-14:00</td><td>07:00-14:00</td><td>07:00-18:00</td><td>07:00-18:00</td><td>08:00-12:00</td><td>+44&nbsp;1234&nbsp;567890</td></tr>
<tr><td>Market Square</td><td>closed</td><td>08:00-15:00</td><td>08:00-15:00</td><td>08:00-15:00</td><td>08:00-19:00</td><td>07:30-19:00</td><td>closed</td><td>+44&nbsp;1234&nbsp;567891</td></tr>
</tbody>
</table>
<pre>{LONG_CODE}
second line</pre>
<figure><img src="[siteroot]wide.svg" width="1400" height="350" alt="A picture wider than any phone"><figcaption>A picture 1400 pixels wide.</figcaption></figure>
<blockquote><p>The best bread in town, and the longest queue: {LONG_WORD}.</p></blockquote>
<ul><li>A list item with a <code>{LONG_WORD}</code> in code.</li><li>Another item.</li></ul>
"""

POST_MARKDOWN = f"""*Posted on <time datetime="2024-03-02">2 March 2024</time>*

{SAMPLE_TEXT}

A long address written as it is: <{LONG_URL.replace('&amp;', '&')}>

| Loaf | Flour | Water | Salt | Starter | Proof | Bake | Oven | Notes on the crust and the crumb |
|------|-------|-------|------|---------|-------|------|------|----------------------------------|
| Sourdough | 1000 g | 750 g | 20 g | 200 g | 14 h | 45 min | 250 C | open, glossy, chewy |
| Rye | 800 g | 700 g | 18 g | 300 g | 3 h | 60 min | 230 C | dense, dark, keeps a week |

```
{LONG_CODE}
```

The word of the day: **{LONG_WORD}**.
"""

MENU = ["index", "about", "first-post", "contact", "events", "photos", "archive"]

FIELD_NAMES = ("page.title", "content", "links", "bullets", "notes", "form", "formresults",
               "menuclass", "siteroot", "date", "date.iso", "lang", "breadcrumb", "previous",
               "next", "tags", "feedlink", "pagelist", "newer", "older", "item.title",
               "item.link", "item.date", "item.date.iso", "item.summary")


def cdata(text):
    return "<![CDATA[" + text.replace("]]>", "]]]]><![CDATA[>") + "]]>"


def links_xml(kind, item, ids):
    return f"<{kind}>" + "".join(f"<{item} href='{i}'/>" for i in ids) + f"</{kind}>"


def sample_site(template_text):
    """The text of the sample site file, with template_text as its template."""
    menu = links_xml("links", "link", MENU)
    pages = [
        ("index", "A home page whose title goes on and on, with " + LONG_WORD + " in it", "",
         cdata(HOME_HTML),
         f"<notes>Notes with a long address: {LONG_URL}</notes>" +
         links_xml("bullets", "bullet", ["first-post", "events", "photos"])),
        ("about", "About the bakery, the people in it, and everything else there is to say", "",
         cdata(f"<p id=\"sample-text\">{SAMPLE_TEXT}</p>"), ""),
        ("contact", "Order a cake", " process='yes'",
         cdata("<p>Tell us what you would like and when.</p>"),
         "<notes>Orders are confirmed by phone.</notes>"
         "<form><fields>"
         "<field name='Your name' type='text'/>"
         "<field name='A label that is rather long for a form field' type='text'/>"
         "<field name='Password' type='password'/>"
         "<field name='Cake' type='select' options='Chocolate;A cake with a name far too "
         "long to fit the narrow screen of any phone at all;Lemon'/>"
         "<field name='Size' type='radio' options='Small;Medium;Large;Enormous;Wedding'/>"
         "<field name='Delivery' type='checkbox'/>"
         "<field name='Message' type='textarea'/>"
         "</fields><buttons><button href='index'/><button href='about'/>"
         "<button href='first-post'/></buttons></form>"),
        ("events", "Events", "", cdata("<p>Baking classes on the first Sunday of the month.</p>"), ""),
        ("photos", "Photos", "",
         cdata("<p><img src=\"[siteroot]wide.svg\" alt=\"Wide\"></p>"), ""),
    ]
    diary = [
        ("first-loaf", "The first loaf", " date='2024-01-05' tags='Bread'",
         cdata(f"<p>{SAMPLE_TEXT}</p>"), ""),
        ("new-oven", "A new oven", " date='2024-02-01T07:30' tags='Bread, Kitchen' "
         "summary='It is bigger, hotter and came through the window.'",
         cdata("<p>The old one retires to the garden.</p>"), ""),
        ("spring-market", "At the spring market: " + LONG_WORD,
         f" date='2024-03-09T10:00' tags='Markets, {LONG_WORD}'",
         cdata(f"<p>A stall by the fountain, and a word for it: {LONG_WORD}.</p>"), ""),
    ]
    news = [
        ("first-post", "Spring opening hours: " + LONG_WORD, " format='markdown'",
         cdata(POST_MARKDOWN), links_xml("bullets", "bullet", ["archive", "index"])),
        ("archive", "Archive", "",
         cdata("<ul><li><time datetime=\"2024-03-02\">2 March 2024</time> "
               "<a href=\"first-post.html\">Spring opening hours</a></li></ul>"), ""),
    ]

    def page_xml(page):
        pid, title, attrs, description, rest = page
        return (f"<page id='{pid}' title='{title}'{attrs}><description>{description}"
                f"</description>{menu}{rest}</page>")

    return ("<?xml version='1.0' encoding='UTF-8'?>\n<quillmark>\n"
            "<config assets='assets' webroot='yes' menulabels='title' "
            "url='https://bakery.example/' dateformat='d MMMM yyyy' pagesize='2'>"
            f"<template>{cdata(template_text)}</template></config>\n"
            "<site><folder id='site' homepage='index'>" +
            "".join(page_xml(p) for p in pages) +
            "<folder id='news'>" + "".join(page_xml(p) for p in news) + "</folder>"
            "<folder id='diary' list='date' feed='yes'>" + "".join(page_xml(p) for p in diary) +
            "</folder>"
            "</folder></site>\n</quillmark>\n")


WIDE_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="1400" height="350" viewBox="0 0 1400 350">
<rect width="1400" height="350" fill="#d8cbb3"/>
<circle cx="175" cy="175" r="140" fill="#6b3f1d"/>
<circle cx="1225" cy="175" r="140" fill="#2563a8"/>
</svg>
"""


def generate(program, template, work):
    """Generates the sample site made with template into work/out; returns the pages."""
    site_dir = work / "site"
    (site_dir / "assets").mkdir(parents=True)
    (site_dir / "assets" / "wide.svg").write_text(WIDE_SVG)
    # The sample site is UTF-8, and so is the template of a site made with
    # it, as New Site makes it.
    text = re.sub(r'(<meta\s+charset=")[^"]*(")', r"\1utf-8\2",
                  template.read_bytes().decode("latin-1"), count=1, flags=re.IGNORECASE)
    (site_dir / "site.xml").write_bytes(sample_site(text).encode("utf-8"))
    out = work / "out"
    run = subprocess.run([program, "--generate", str(site_dir / "site.xml"), "--output", str(out)],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise CheckError(f"{template.name}: the program could not generate the sample site: "
                         f"{(run.stdout + run.stderr).strip()}")
    return sorted(p for p in out.rglob("*.html"))


class CheckError(Exception):
    pass


class Browser:
    """Headless Chromium driven over its DevTools pipe (file descriptors 3 and 4)."""

    def __init__(self, chromium, home):
        self.next_id = 0
        self.buffer = b""
        self.events = []
        profile = home / "profile"
        profile.mkdir()
        # The browser's own files (profile, caches, certificate store) go
        # into the temporary folder too.
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_CACHE_HOME=str(home / "cache"))
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def wire_pipe():
            os.dup2(commands_read, 3)
            os.dup2(answers_write, 4)

        self.log = open(home / "chromium.log", "wb")
        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--hide-scrollbars",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"],
            pass_fds=(3, 4), preexec_fn=wire_pipe, start_new_session=True, env=env,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(commands_read)
        os.close(answers_write)
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.send("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.send("Page.enable", session=True)

    def read_message(self):
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.answers], [], [], ANSWER_TIMEOUT)
            if not ready:
                raise CheckError(f"chromium gave no answer within {ANSWER_TIMEOUT} s")
            chunk = os.read(self.answers, 1 << 16)
            if not chunk:
                raise CheckError("chromium ended unexpectedly")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise CheckError(f"chromium refused {method}: {answer['error']}")
                return answer["result"]
            self.events.append(answer)

    def wait_for_event(self, method):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[:i + 1]
                    return
            self.events.append(self.read_message())

    def open(self, url, width):
        """Loads url in a window width pixels wide, as a phone's below the desktop's."""
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": 800, "deviceScaleFactor": 1,
                   "mobile": width < DESKTOP}, session=True)
        self.events.clear()
        self.send("Page.navigate", {"url": url}, session=True)
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise CheckError(f"the measuring script failed: {result['exceptionDetails']}")
        return result["result"]["value"]

    def screenshot(self, path, width):
        height = self.evaluate("document.documentElement.scrollHeight")
        height = max(1, min(height, SCREEN_HEIGHT_LIMIT))
        shot = self.send("Page.captureScreenshot",
                         {"format": "png", "captureBeyondViewport": True,
                          "clip": {"x": 0, "y": 0, "width": width, "height": height,
                                   "scale": 1}}, session=True)
        path.write_bytes(base64.b64decode(shot["data"]))

    def close(self):
        try:
            self.send("Browser.close")
        except (CheckError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        # Its helper processes share the process group it leads.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        for fd in (self.commands, self.answers):
            os.close(fd)
        self.log.close()


# Measured in the page: its width against the window's, the elements that
# clip what sticks out sideways, and the sample paragraph's type.
MEASURE = r"""
(async () => {
  await document.fonts.ready;
  const root = document.documentElement;
  const result = { scrollWidth: root.scrollWidth, innerWidth: window.innerWidth, clipped: [] };
  for (const element of document.querySelectorAll('*')) {
    const overflow = getComputedStyle(element).overflowX;
    if ((overflow === 'hidden' || overflow === 'clip') &&
        element.scrollWidth > element.clientWidth + 1) {
      result.clipped.push(element.tagName.toLowerCase() +
                          (element.className ? '.' + element.className : '') +
                          ' (' + element.scrollWidth + ' px in ' + element.clientWidth + ')');
    }
  }
  const sample = document.getElementById('sample-text');
  if (sample) {
    const style = getComputedStyle(sample);
    const size = parseFloat(style.fontSize);
    let line = parseFloat(style.lineHeight);
    if (isNaN(line)) line = size * 1.2;  // "normal"
    // The width of the paragraph's own text set on one line gives the width
    // of an average character in its font.
    const text = sample.textContent;
    const probe = document.createElement('span');
    probe.style.whiteSpace = 'nowrap';
    probe.textContent = text;
    sample.appendChild(probe);
    const perCharacter = probe.getBoundingClientRect().width / text.length;
    probe.remove();
    result.fontSize = size;
    result.lineHeight = line / size;
    result.characters = Math.round(sample.clientWidth / perCharacter);
  }
  return result;
})()
"""


def check_page(browser, template, page, out, width, screens):
    """The faults of one page at one width, as messages."""
    browser.open(page.as_uri(), width)
    m = browser.evaluate(MEASURE)
    name = page.relative_to(out).as_posix()
    where = f"{template.name}, page {name}, at {width} px"
    faults = []
    if m["scrollWidth"] > m["innerWidth"] or m["innerWidth"] > width:
        wide = max(m["scrollWidth"], m["innerWidth"])
        faults.append(f"{where}: the page is {wide} px wide in a window of {width} px "
                      f"(scrollWidth {m['scrollWidth']}, innerWidth {m['innerWidth']})")
    for element in m["clipped"]:
        faults.append(f"{where}: {element} hides what sticks out of it sideways")
    if "fontSize" in m:
        if not 16 <= m["fontSize"] <= 19:
            faults.append(f"{where}: the body text is {m['fontSize']:.1f} px, not 16-19 px")
        if not 1.4 <= m["lineHeight"] <= 1.8:
            faults.append(f"{where}: the line height is {m['lineHeight']:.2f} times the type, "
                          "not 1.4-1.8")
        if width == DESKTOP and not 45 <= m["characters"] <= 75:
            faults.append(f"{where}: a line of text holds about {m['characters']} characters, "
                          "not 45-75")
    if screens:
        stem = f"{template.stem}-{name[:-len('.html')].replace('/', '-')}-{width}.png"
        browser.screenshot(screens / stem, width)
    figures = f"{template.name}, {name}, {width}: scrollWidth {m['scrollWidth']}, " \
              f"innerWidth {m['innerWidth']}"
    if "fontSize" in m:
        figures += (f"; text {m['fontSize']:.1f} px, line height {m['lineHeight']:.2f}, "
                    f"about {m['characters']} characters to a line")
    print(figures)
    return faults


def unfilled_fields(template, page, out):
    text = page.read_bytes().decode("utf-8", "replace")
    return [f"{template.name}, page {page.relative_to(out).as_posix()}: the field [{field}] "
            "is left unfilled"
            for field in FIELD_NAMES if f"[{field}]" in text]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("--templates", required=True, type=Path)
    parser.add_argument("--screens", type=Path)
    args = parser.parse_args()

    chromium = shutil.which("chromium")
    if not chromium:
        print("template check: chromium is not installed; scripts/setup.sh installs Debian's "
              "chromium package", file=sys.stderr)
        return 1
    templates = sorted(args.templates.glob("*.html"))
    if not templates:
        print(f"template check: no templates in {args.templates}", file=sys.stderr)
        return 1
    if args.screens:
        args.screens.mkdir(parents=True, exist_ok=True)

    faults = []
    with tempfile.TemporaryDirectory(prefix="quillmark-templates-") as temp:
        temp = Path(temp)
        home = temp / "browser"
        home.mkdir()
        browser = Browser(chromium, home)
        try:
            for template in templates:
                work = temp / template.stem
                pages = generate(args.program, template, work)
                for page in pages:
                    faults += unfilled_fields(template, page, work / "out")
                    for width in WIDTHS:
                        faults += check_page(browser, template, page, work / "out", width,
                                             args.screens)
        except CheckError as error:
            faults.append(str(error))
        finally:
            browser.close()
            if faults:
                log = (home / "chromium.log").read_text(errors="replace").strip().splitlines()
                if any("chromium" in f for f in faults) and log:
                    faults.append("chromium's last words: " + " | ".join(log[-5:]))
    if args.screens:
        print(f"Screenshots are in {args.screens}")
    for fault in faults:
        print("FAIL " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
