#!/usr/bin/python3
"""The page in headless Chromium, served from 127.0.0.1: whole runs typed
with the browser's own key events, the cells read back from the page against
the screens' layouts, the archive chosen through the file input and taken
back through the browser's download.

    page_test.py SITE_FOLDER [unittest arguments]

Exits 77 (skipped) when the page has not been built.
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True  # the source tree stays as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import Browser, Site  # noqa: E402

SITE = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Where each stage's screenshot goes, when set.
SHOTS = os.environ.get("OKQ_PAGE_SHOTS")


def setting(name):
    """A text setting of the screens (the banner's and the closing screen's numbers, the notice)."""
    with open(os.path.join(SOURCE, "src", "screens", "settings.hh"), encoding="utf-8") as f:
        return re.search(name + r' = "([^"]*)";', f.read()).group(1)


BLOCK = "\u2588"
# Leaving the page, and its New run button, as JavaScript.
LEAVE = "location.href = 'about:blank'"
NEW_RUN = "document.getElementById('new-run').click()"
PROMPT = "Path & Name of FILE to Modify [C:\\FILE\\FILENAME.ZIP]"
CAPTION = "   Enter Description to Add  [up to 8 lines] "


def blanks(n):
    return " " * n


def framed_row(row, content):
    """A row of the title region between the frame's two blocks on each side, blank elsewhere in 0 on 11."""
    spans = [(row, 1, BLOCK * 2, 1, 11), (row, 79, BLOCK * 2, 1, 11)]
    next_column = 3
    for span in content:
        if span[1] > next_column:
            spans.append((row, next_column, blanks(span[1] - next_column), 0, 11))
        next_column = span[1] + len(span[2])
        spans.append(span)
    if next_column < 79:
        spans.append((row, next_column, blanks(79 - next_column), 0, 11))
    return spans


def banner_spans():
    """The finished banner, rows 2 to 10, and the help bar on row 11."""
    spans = []
    for row in (2, 5, 9):
        spans += framed_row(row, [])
    spans += framed_row(3, [(3, 7, "ZEPHYRA SOFTWARE'S ", 15, 11), (3, 26, "* OKQUILL 2.0 * ", 5, 11),
                            (3, 42, "FILE_ID.DIZ DESCRIPTION CREATOR", 15, 11)])
    spans += framed_row(4, [(4, 12, "The ZEPHYRA PROJECT...the Next GeneratioN", 1, 11),
                            (4, 53, setting("bannerPhoneNumber"), 14, 11)])
    line = "\u2500" * 11
    spans += framed_row(6, [(6, 33, " ", 0, 7), (6, 34, "\u250c", 8, 7), (6, 35, line + "\u2510", 15, 7),
                            (6, 47, " ", 0, 7)])
    spans += framed_row(7, [(7, 33, " ", 0, 7), (7, 34, "\u2502", 8, 7), (7, 35, " O-K QUILL ", 1, 7),
                            (7, 46, "\u2502", 15, 7), (7, 47, " ", 0, 7)])
    spans += framed_row(8, [(8, 33, " ", 0, 7), (8, 34, "\u2514" + line, 8, 7), (8, 46, "\u2518", 15, 7),
                            (8, 47, " ", 0, 7)])
    spans += framed_row(10, [(10, 12, setting("noticeLine"), 8, 11)])
    spans += [(11, 1, BLOCK * 9, 1, 11),
              (11, 10, "PRESS F1 TO RE-DO A LINE    ***    PRESS <TAB> TO END AND SAVE ", 15, 1),
              (11, 73, BLOCK * 8, 1, 11)]
    return spans


def closing_spans():
    """The finished closing screen, rows 11 to 25."""
    spans = [(11, 1, blanks(80), 15, 1)]
    for row in (12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25):
        spans.append((row, 1, blanks(80), 0, 7))
    spans += [(16, 1, blanks(12), 15, 7), (16, 13, "THANK YOU FOR USING ZEPHYRA SOFTWARE'S ", 15, 7),
              (16, 52, "*", 0, 7), (16, 53, " OKQUILL 2.0 ", 5, 7), (16, 66, "*", 0, 7),
              (16, 67, blanks(14), 0, 7), (18, 1, blanks(9), 15, 7),
              (18, 10, "DON'T FORGET TO CALL THE ", 15, 7), (18, 35, "ZEPHYRA PROJECT BBS ", 1, 7),
              (18, 55, "* ", 0, 7), (18, 57, setting("closingPhoneNumber"), 14, 7),
              (18, 69, blanks(12), 14, 7)]
    return spans


# The page's cells against spans of a layout: the glyph, the background as
# shown (8 to 15 show as 8 lower) and, but for blanks, the foreground.
MISMATCHES_JS = """
window.okqMismatches = (spans) => {
  const out = [];
  for (const [row, column, text, fg, bg] of spans) {
    const chars = Array.from(text);
    chars.forEach((ch, i) => {
      const cell = Module.okqPage.cell(row, column + i);
      const wantBg = bg % 8;
      const ok = cell.glyph === ch && cell.bg === wantBg && (ch === " " || cell.fg === fg % 16) &&
                 cell.blink === (fg >= 16);
      if (!ok) out.push(`row ${row} col ${column + i}: shows '${cell.glyph}' ${cell.fg} on ${cell.bg}` +
                        `${cell.blink ? " blinking" : ""}, layout wants '${ch}' ${fg} on ${bg}`);
    });
  }
  return out;
};
"""


class PageTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(SITE)
        self.browser = Browser()
        self.addCleanup(self.site.close)
        self.addCleanup(self.browser.close)
        self.scratch = tempfile.mkdtemp(prefix="okq-page-test-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.browser.open(self.site.url)
        self.browser.until("Module.okqPage.state === 'ready'")
        self.browser.evaluate(MISMATCHES_JS)
        self.requests_at_load = self.network_requests()

    def network_requests(self):
        return [e["params"]["request"]["url"] for e in self.browser.events
                if e["method"] == "Network.requestWillBeSent"
                and not e["params"]["request"]["url"].startswith(("blob:", "data:"))]

    def assert_no_request_since_load(self):
        self.assertEqual(self.network_requests(), self.requests_at_load)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name + ".png"))

    def await_spans(self, spans, timeout_ms=15000):
        """Waits until the page shows the spans; fails naming the cells that differ."""
        spans_json = json.dumps(spans)
        try:
            self.browser.until(f"okqMismatches({spans_json}).length === 0", timeout_ms)
        except Exception:
            self.fail("\n".join(self.browser.evaluate(f"okqMismatches({spans_json})")[:12]) + "\n" + self.screen())

    def await_text(self, row, column, text, timeout_ms=15000):
        condition = f"Module.okqPage.rowText({row}).substr({column - 1}, {len(text)}) === {json.dumps(text)}"
        try:
            self.browser.until(condition, timeout_ms)
        except Exception:
            self.fail(f"row {row} col {column} never showed {text!r}\n" + self.screen())

    def await_end(self, timeout_ms=15000):
        self.browser.until("Module.okqPage.state === 'ended'", timeout_ms)
        return int(self.browser.evaluate("document.getElementById('run-status').dataset.status"))

    def screen(self):
        return "\n".join(self.browser.evaluate(f"Module.okqPage.rowText({row})") for row in range(1, 26))

    def start(self):
        self.browser.click("#start")
        self.await_text(15, 14, PROMPT)

    def choose(self, path):
        """Chooses an archive through the file input; returns once the page has it in the run's folder."""
        self.browser.choose_file("#archive-file", path)
        name = json.dumps(os.path.basename(path))
        self.browser.until(f"Module.okqPage.state === 'ready' && "
                           f"document.getElementById('chosen').textContent.startsWith({name})")

    def run_with(self, name, description):
        """Types the archive's name and a line of description, and waits for the end: the exit status."""
        self.browser.type_text(name)
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_text(23, 15, CAPTION)
        self.browser.type_text(description)
        self.browser.press("Tab", "Tab", key_code=9)
        return self.end_closing_wait()

    def download_archive(self):
        """The archive that the Download link offers: its name and its members' bytes."""
        self.browser.click("#download")
        name, data = self.browser.downloaded()
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            return name, {info.filename: z.read(info) for info in z.infolist()}

    def text_of(self, element_id):
        """An element's text as it reads, blanks run together."""
        return " ".join(self.browser.evaluate(f"document.getElementById('{element_id}').textContent").split())

    def dismissed_dialog(self, action):
        """The dialog that a JavaScript action opens (in a task of its own, so that it can), dismissed."""
        since = len(self.browser.events)
        self.browser.evaluate(f"setTimeout(() => {{ {action}; }}, 0)")
        dialog = self.browser.wait_event("Page.javascriptDialogOpening", since=since, timeout=10)
        self.browser.send("Page.handleJavaScriptDialog", accept=False)
        return dialog

    def end_closing_wait(self):
        """The closing screen's 4-second wait ends at a key once its message is typed out."""
        self.await_text(18, 57, setting("closingPhoneNumber"), 20000)
        self.await_spans(closing_spans())
        # Only a key pressed once the final wait has begun ends it: a key
        # again and again, until the run has ended or 3 s of its 4 are gone.
        for _ in range(20):
            self.browser.type_text("x")
            try:
                return self.await_end(150)
            except Exception:
                continue
        return self.await_end(0)

    def info_zip_archive(self):
        """tools.zip made by Info-ZIP zip, with a deflated text member and a stored binary one."""
        folder = os.path.join(self.scratch, "fixture")
        os.mkdir(folder)
        readme = "".join(f"line {i} of the tools\r\n" for i in range(200)).encode() + b"\0\x01\xff"
        binary = bytes(range(256)) * 8
        with open(os.path.join(folder, "readme.txt"), "wb") as f:
            f.write(readme)
        with open(os.path.join(folder, "data.bin"), "wb") as f:
            f.write(binary)
        subprocess.run(["zip", "-q", "-X", "tools.zip", "readme.txt"], cwd=folder, check=True)
        subprocess.run(["zip", "-q", "-X", "-0", "tools.zip", "data.bin"], cwd=folder, check=True)
        return os.path.join(folder, "tools.zip"), {"readme.txt": readme, "data.bin": binary}

    def test_whole_run_adds_the_description_to_the_chosen_archive_and_offers_it_for_download(self):
        archive, members = self.info_zip_archive()
        with open(archive, "rb") as f:
            before = f.read()
        self.shot("1-ready")
        self.choose(archive)
        self.start()
        self.await_spans(banner_spans())
        self.browser.until("Module.okqPage.cell(1, 32).blink")
        self.shot("2-prompt")
        self.assert_banner_tones()

        # Typed in lower case, TOOLS.ZIP finds tools.zip.
        self.browser.type_text("tools.zip")
        self.await_spans([(16, 36, "tools.zip", 0, 11)])
        self.browser.press("Enter", "Enter", key_code=13)
        # Nine characters centred from 35.5, which goes to 36.
        self.await_spans([(12, 36, "TOOLS.ZIP", 5, 7), (23, 15, CAPTION, 0, 7)])

        # The V is the 41st character: the line wraps at its last blank.
        ended = "PACKED WITH UTILITIES FOR EVERY DISK "
        self.browser.type_text(ended + "DRIV")
        self.await_spans([(14, 17, blanks(2), 0, 1), (14, 19, ended, 8, 11), (14, 56, blanks(3), 8, 11),
                          (14, 59, blanks(2), 0, 1), (15, 19, "DRIV", 8, 11), (15, 23, blanks(36), 8, 11)])
        self.shot("3-editor")
        self.browser.press("F1", "F1", key_code=112)
        self.await_spans([(15, 19, blanks(40), 0, 11)])
        self.browser.type_text("2.0")
        self.await_spans([(15, 19, "2.0", 0, 11)])
        self.browser.press("Tab", "Tab", key_code=9)
        # The page kept Tab: the focus has not left the screen's input.
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "typing")
        self.assertEqual(self.end_closing_wait(), 0)
        self.shot("4-closing")

        self.browser.click("#download")
        name, data = self.browser.downloaded()
        self.assertEqual(name, "tools.zip")
        saved = os.path.join(self.scratch, name)
        with open(saved, "wb") as f:
            f.write(data)
        self.assertNotEqual(data, before)
        test = subprocess.run(["unzip", "-t", saved], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            read = {info.filename: z.read(info) for info in z.infolist()}
        self.assertEqual(read, {**members, "FILE_ID.DIZ": ended.encode("cp437") + b"\r\n2.0\r\n"})
        # Moved into the archive, FILE_ID.DIZ is not offered on its own.
        self.assertTrue(self.browser.evaluate("document.getElementById('download-description').hidden"))
        self.assertEqual(self.browser.evaluate("Module.okqPage.missingGlyphs"), [])
        self.assert_no_request_since_load()

    def assert_banner_tones(self):
        """The banner's nine letter steps (O - K, a space, Q U I L L), one tone of 37 Hz
        and one tick each, on Web Audio, one after another."""
        tones = self.browser.evaluate("Module.okqPage.tones")
        rate = self.browser.evaluate("Module.okqPage.sampleRate()")
        self.assertEqual(len(tones), 9)
        tick = 10 / 182
        for tone in tones:
            self.assertEqual(tone["frequency"], 37)
            self.assertAlmostEqual(tone["length"], tick, delta=1 / rate)
        for before, after in zip(tones, tones[1:]):
            self.assertGreaterEqual(after["at"], before["at"] + before["length"] - 1 / rate)

    def test_a_paste_is_typed_as_keys_and_an_f1_among_them_takes_effect_at_its_place(self):
        self.start()
        self.browser.type_text("pasted")
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_text(23, 15, CAPTION)
        # One burst, in one task of the page: text, F1, text; the run reads
        # them only after all three have come.
        self.browser.evaluate(r"""(() => {
          const paste = (text) => {
            const data = new DataTransfer();
            data.setData("text/plain", text);
            document.dispatchEvent(new ClipboardEvent("paste", {clipboardData: data, bubbles: true}));
          };
          paste("LINE ONE\r\nPARTIAL");
          document.dispatchEvent(new KeyboardEvent("keydown", {key: "F1", code: "F1", bubbles: true}));
          paste("REDONE\tLEFT OVER");
        })()""")
        self.assertEqual(self.end_closing_wait(), 0)
        self.browser.click("#download")
        name, data = self.browser.downloaded()
        self.assertEqual(name, "PASTED.ZIP")
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertEqual(z.namelist(), ["FILE_ID.DIZ"])
            self.assertEqual(z.read("FILE_ID.DIZ"), b"LINE ONE\r\nREDONE\r\n")
            # Made in the page with the usual umask: readable by all, as on Linux.
            self.assertEqual(z.getinfo("FILE_ID.DIZ").external_attr >> 16 & 0o777, 0o644)

    def test_font_has_a_glyph_for_every_code(self):
        missing = self.browser.evaluate(
            "Array.from({length: 256}, (_, code) => Module._okq_page_glyph(code))"
            ".filter((point) => point !== 0 && point !== 32 && !Module.okqPage.glyphs(point))")
        self.assertEqual(missing, [])

    def test_leaving_asks_first_ctrl_c_at_the_prompt_breaks_and_a_new_run_ends_at_an_empty_name(self):
        self.start()
        # Leaving the page during a run asks first; staying keeps the run.
        self.browser.type_text("a")
        self.assertEqual(self.dismissed_dialog(LEAVE)["type"], "beforeunload")
        self.await_spans([(16, 36, "a", 0, 11)])
        self.browser.press("c", "KeyC", ("Control",), key_code=67)
        self.await_text(17, 1, "*Break*")
        self.await_text(18, 1, "Hit any key to return to system")
        self.shot("5-break")
        self.browser.type_text("x")
        self.assertEqual(self.await_end(), 130)
        self.assertTrue(self.browser.evaluate("document.getElementById('download').hidden"))

        self.browser.click("#new-run")
        self.browser.until("Module.okqPage.state === 'ready'")
        self.start()
        self.browser.press("Enter", "Enter", key_code=13)
        self.assertEqual(self.await_end(), 0)
        self.assertTrue(self.browser.evaluate("document.getElementById('download').hidden"))
        self.assert_no_request_since_load()

    def download_description(self):
        """FILE_ID.DIZ as the page offers it for download beside the archive."""
        self.assertEqual(self.browser.evaluate("document.getElementById('download-description').textContent"),
                         "Download FILE_ID.DIZ (your description)")
        self.browser.click("#download-description")
        name, data = self.browser.downloaded()
        self.assertEqual(name, "FILE_ID.DIZ")
        return data

    def test_an_archiver_failure_is_reported_and_the_archive_offered_is_the_unchanged_one_with_the_description(self):
        archive, _ = self.info_zip_archive()
        with open(archive, "rb") as f:
            before = f.read()
        self.choose(archive)
        self.start()
        self.browser.type_text("nosuchdir\\tools.zip")
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_text(23, 15, CAPTION)
        # The description wraps, and holds a character CP437 codes above 127.
        first = "NOT ADDED TO THE ARCHIVE: THE FOLDER IS "
        self.browser.type_text(first + "MISSING \u00a35")
        self.await_text(15, 19, "MISSING \u00a35")
        self.browser.press("Tab", "Tab", key_code=9)
        self.assertEqual(self.end_closing_wait(), 1)
        # The report's lines are the terminal's: the file line takes two rows.
        self.await_text(20, 1, "FILE_ID.DIZ was not added to NOSUCHDIR\\TOOLS.ZIP; it is left in the current ")
        self.await_text(21, 1, "directory. ")
        self.assertIn("PKZIP:", self.screen())
        self.shot("6-archiver-failed")
        self.browser.click("#download")
        name, data = self.browser.downloaded()
        self.assertEqual((name, data), ("tools.zip", before))
        # The description's only copy is the page's: it is offered as written.
        self.assertEqual(self.download_description(), first.encode("cp437") + b"\r\nMISSING \x9c5\r\n")

        # A drive letter names nothing in the page's files: PKZIP's refusal, as on Linux.
        self.browser.click("#new-run")
        self.browser.until("Module.okqPage.state === 'ready'")
        self.start()
        self.browser.type_text("c:\\tools.zip")
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_text(23, 15, CAPTION)
        self.browser.type_text("SECOND RUN")
        self.browser.press("Tab", "Tab", key_code=9)
        self.assertEqual(self.end_closing_wait(), 1)
        self.assertIn("PKZIP: C:\\TOOLS.ZIP has a drive letter, but archive names here are Linux path", self.screen())
        self.assertTrue(self.browser.evaluate("document.getElementById('download').hidden"))
        # This run's description, not the one before.
        self.assertEqual(self.download_description(), b"SECOND RUN\r\n")
        self.assert_no_request_since_load()


    def test_start_is_offered_only_once_the_chosen_archive_is_in_the_run_folder(self):
        archive, members = self.info_zip_archive()
        # The browser's read of a chosen file waits until the test lets it go.
        self.browser.evaluate("""(() => {
          const read = Blob.prototype.arrayBuffer;
          window.okqHeldReads = [];
          File.prototype.arrayBuffer = function () {
            return new Promise((resolve) => okqHeldReads.push(() => resolve(read.call(this))));
          };
        })()""")
        self.browser.choose_file("#archive-file", archive)
        self.browser.until("okqHeldReads.length === 1")
        self.assertTrue(self.browser.evaluate("document.getElementById('start').disabled"))
        self.assertEqual(self.text_of("chosen"), "Reading tools.zip\u2026")
        self.browser.click("#start")
        self.assertEqual(self.browser.evaluate("Module.okqPage.state"), "reading")

        self.browser.evaluate("okqHeldReads[0]()")
        self.browser.until("!document.getElementById('start').disabled")
        self.assertEqual(self.text_of("chosen"),
                         f"tools.zip ({os.path.getsize(archive)} bytes) is put in the current directory.")
        self.start()
        # Typed as a path in the current directory, the name finds the chosen archive all the same.
        self.assertEqual(self.run_with(".\\tools", "HELD"), 0)
        self.assertTrue(self.browser.evaluate("document.getElementById('run-other').hidden"))
        self.assertEqual(self.download_archive(), ("tools.zip", {**members, "FILE_ID.DIZ": b"HELD\r\n"}))

    def test_the_name_to_type_is_shown_beside_the_screen_and_a_run_that_misses_the_chosen_archive_says_so(self):
        archive, members = self.info_zip_archive()
        folder = os.path.dirname(archive)
        with open(archive, "rb") as f:
            before = f.read()

        # The lookup ignores the case of a to z alone: typed as \u00fc, \u00dc is missed.
        cafe = os.path.join(folder, "Caf\u00e9 \u00dc.zip")
        shutil.copy(archive, cafe)
        self.choose(cafe)
        self.start()
        self.assertEqual(self.text_of("during-run"), "At the prompt, type Caf\u00e9 \u00dc.zip "
                                                      "(\u00e9 and \u00dc as shown, a to z in either case).")
        self.shot("7-name-to-type")
        self.assertEqual(self.run_with("caf\u00e9 \u00fc.zip", "MISSED"), 0)
        self.assertEqual(self.text_of("run-other"), "The run made a new archive CAF\u00e9 \u00fc.ZIP; "
                                                     "Caf\u00e9 \u00dc.zip, the one you chose, was not changed.")
        self.assertEqual(self.download_archive(), ("CAF\u00e9 \u00fc.ZIP", {"FILE_ID.DIZ": b"MISSED\r\n"}))
        self.assertEqual(self.text_of("download-chosen"), "Download Caf\u00e9 \u00dc.zip (unchanged)")
        self.browser.click("#download-chosen")
        self.assertEqual(self.browser.downloaded(), ("Caf\u00e9 \u00dc.zip", before))

        # \u20ac has no CP437 form: the run's folder holds the archive under a name that can be typed.
        self.browser.click("#new-run")
        self.browser.until("Module.okqPage.state === 'ready'")
        prix = os.path.join(folder, "prix\u20ac.zip")
        shutil.copy(archive, prix)
        self.choose(prix)
        self.assertEqual(self.text_of("chosen"),
                         f"prix\u20ac.zip ({len(before)} bytes) is put in the current directory as prix_.zip.")
        self.start()
        self.assertEqual(self.text_of("during-run"),
                         "At the prompt, type prix_.zip (in either letter case). prix\u20ac.zip has characters the "
                         "prompt cannot take, so the current directory holds it under this name; it is downloaded "
                         "under its own.")
        self.assertEqual(self.run_with("prix_.zip", "EURO"), 0)
        self.assertTrue(self.browser.evaluate("document.getElementById('run-other').hidden"))
        self.assertTrue(self.browser.evaluate("document.getElementById('download-chosen').hidden"))
        self.assertEqual(self.download_archive(), ("prix\u20ac.zip", {**members, "FILE_ID.DIZ": b"EURO\r\n"}))
        self.assert_no_request_since_load()

    def test_what_the_run_made_is_kept_until_downloaded_and_leaving_or_a_new_run_asks_until_then(self):
        # A new archive; then, after the archiver failed, the description left over.
        for name, status, link, kept in (
                ("kept", 0, "download", "KEPT.ZIP, the archive as this run left it"),
                ("nosuchdir\\kept", 1, "download-description", "FILE_ID.DIZ, your description")):
            with self.subTest(name=name):
                self.start()
                self.assertEqual(self.run_with(name, "KEPT"), status)
                dialog = self.dismissed_dialog(NEW_RUN)
                self.assertEqual(dialog["type"], "confirm")
                self.assertEqual(dialog["message"], f"Not downloaded yet: {kept}. A new run discards it.\n\n"
                                                    "Start a new run anyway?")
                self.assertEqual(self.dismissed_dialog(LEAVE)["type"], "beforeunload")
                self.assertEqual(self.browser.evaluate("Module.okqPage.state"), "ended")
                self.assertFalse(self.browser.evaluate(f"document.getElementById('{link}').hidden"))
                self.browser.click("#" + link)
                self.browser.downloaded()
                # Taken: a new run starts without a question.
                self.browser.click("#new-run")
                self.assertEqual(self.browser.evaluate("Module.okqPage.state"), "ready")
        # Nothing left to take: the page is left without a question.
        self.browser.open("about:blank")

    def test_ctrl_c_is_the_key_the_layout_types_c_with_on_dvorak_it_breaks(self):
        self.start()
        # Dvorak's c is on QWERTY's I: by its place alone it would be Ctrl+I, a Tab.
        self.browser.press("c", "KeyI", ("Control",), key_code=67)
        self.await_text(17, 1, "*Break*")
        self.browser.type_text("x")
        self.assertEqual(self.await_end(), 130)

    def screen_box(self):
        """The screen's box on the window, in device pixels, with the window's and the panel's."""
        return self.browser.evaluate("""new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
          const ratio = devicePixelRatio;
          const box = (id) => {
            const r = document.getElementById(id).getBoundingClientRect();
            return [r.left * ratio, r.top * ratio, r.right * ratio, r.bottom * ratio];
          };
          resolve({screen: box("screen-canvas"), panel: box("panel"),
                   window: [innerWidth * ratio, innerHeight * ratio]});
        })))""")

    def assert_in_window(self, box, what):
        left, top, right, bottom = box[what]
        width, height = box["window"]
        self.assertTrue(left >= 0 and top >= 0 and right <= width + 0.01 and bottom <= height + 0.01,
                        f"{what} at {box[what]} is not all in the window of {box['window']}")

    def test_the_screen_fits_the_window_at_a_whole_number_of_device_pixels_per_glyph_pixel(self):
        # The window in CSS pixels, device pixels to one, and the device pixels
        # per glyph pixel of the largest screen that fits under the page's
        # heading and panel. A zoom of 125% makes a window of 1366x657 device
        # pixels 1093x526 CSS pixels.
        cases = ((1366, 657, 1, 1), (1093, 526, 1.25, 1), (1366, 768, 1.25, 2), (1024, 600, 1, 1),
                 (1280, 800, 1.5, 2), (1920, 1080, 1, 2), (2560, 1440, 1, 3), (1366, 657, 1, 1))
        self.start()
        for width, height, scale, glyph_pixel in cases:
            with self.subTest(window=(width, height), scale=scale):
                # One page through every change: it follows resizes and zooms.
                self.browser.emulate(width, height, scale)
                box = self.screen_box()
                self.assert_in_window(box, "screen")
                self.assert_in_window(box, "panel")
                left, top, right, bottom = box["screen"]
                self.assertAlmostEqual(right - left, 640 * glyph_pixel, delta=0.01)
                self.assertAlmostEqual(bottom - top, 400 * glyph_pixel, delta=0.01)
                # On whole device pixels: no glyph pixel is split between two.
                self.assertAlmostEqual(left, round(left), delta=0.01)
                self.assertAlmostEqual(top, round(top), delta=0.01)
                self.shot(f"8-window-{width}x{height}-{int(scale * 100)}")
        # The end line: the run's status and its links above the screen.
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_end()
        for width, height, scale in ((1366, 657, 1), (1093, 526, 1.25)):
            with self.subTest(ended=scale):
                self.browser.emulate(width, height, scale)
                box = self.screen_box()
                self.assert_in_window(box, "screen")
                self.assert_in_window(box, "panel")

    def test_on_a_phone_the_screen_fits_its_width_a_tap_takes_soft_keyboard_text_and_the_key_row(self):
        # Opened again on the phone: the page looks for a touch screen as it loads.
        self.browser.emulate(375, 667, 2, phone=True)
        self.browser.open(self.site.url)
        self.browser.until("Module.okqPage.state === 'ready'")
        self.browser.evaluate(MISMATCHES_JS)
        self.requests_at_load = self.network_requests()
        self.assertFalse(self.browser.evaluate("document.getElementById('touch-keys').hidden"))
        self.start()
        box = self.screen_box()
        self.assert_in_window(box, "screen")
        self.shot("9-phone")
        # A tap on the screen puts the focus where a soft keyboard types.
        self.browser.evaluate("document.activeElement.blur()")
        self.browser.tap("#screen-canvas")
        self.assertTrue(self.browser.evaluate(
            "document.activeElement.matches('textarea, input') || document.activeElement.isContentEditable"))
        # Text as a soft keyboard commits it, and a composition once finished.
        for text in ("A", "b", "cde"):
            self.browser.send("Input.insertText", text=text)
        self.browser.send("Input.imeSetComposition", text="fg", selectionStart=2, selectionEnd=2)
        self.browser.send("Input.insertText", text="fg")
        self.browser.send("Input.insertText", text="Z")
        self.await_spans([(16, 36, "AbcdefgZ", 0, 11)])
        self.browser.tap("#touch-keys [data-key=Enter]")
        self.await_text(23, 15, CAPTION)
        # The key row types without taking the focus: the soft keyboard stays.
        self.browser.send("Input.insertText", text="WRONG")
        self.browser.tap("#touch-keys [data-key=F1]")
        self.browser.send("Input.insertText", text="ON")
        self.browser.send("Input.imeSetComposition", text="E", selectionStart=1, selectionEnd=1)
        self.browser.send("Input.insertText", text="E")
        self.browser.send("Input.insertText", text="X")
        self.browser.tap("#touch-keys [data-key=Backspace]")
        self.await_spans([(14, 19, "ONE ", 0, 11)])
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "typing")
        self.browser.tap("#touch-keys [data-key=Tab]")
        self.assertEqual(self.end_closing_wait(), 0)
        self.assertEqual(self.download_archive(), ("ABCDEFGZ.ZIP", {"FILE_ID.DIZ": b"ONE\r\n"}))
        self.assert_no_request_since_load()

    def said(self):
        """What the page's polite live region holds: what a screen reader has been told."""
        return self.browser.evaluate("""Array.from(document.querySelectorAll('[aria-live=polite]'))
                                        .map((region) => region.innerText).join('\\n')""")

    def accessible_names(self):
        """The names of the accessibility tree's nodes, as Chromium gives it to a screen reader."""
        self.browser.send("Accessibility.enable")
        nodes = self.browser.send("Accessibility.getFullAXTree")["nodes"]
        return [(n.get("role", {}).get("value"), n.get("name", {}).get("value", "")) for n in nodes
                if not n.get("ignored")]

    def test_a_screen_reader_hears_the_prompt_the_name_each_line_and_the_end_and_the_keys_go_on_to_download(self):
        archive, _ = self.info_zip_archive()
        self.choose(archive)
        self.start()
        self.browser.until("Module.okqPage.cell(1, 32).blink")
        names = self.accessible_names()
        # The focused input is the screen, by its name; the screen's text is
        # in the tree as lines, and the prompt has been said.
        self.assertIn(self.browser.evaluate("document.activeElement.getAttribute('aria-label')") or "",
                      [name for role, name in names if role == "textbox"])
        self.assertIn("screen", self.browser.evaluate("document.activeElement.getAttribute('aria-label')") or "")
        self.assertTrue(any(PROMPT in name for _, name in names), "the prompt is not in the accessibility tree")
        self.browser.until(f"document.querySelector('[aria-live=polite]') !== null && "
                           f"document.querySelector('[aria-live=polite]').innerText.includes({json.dumps(PROMPT)})")
        # The name is said once typed, not letter by letter.
        self.browser.type_text("tools.zip")
        self.await_spans([(16, 36, "tools.zip", 0, 11)])
        self.assertNotIn("tools", self.said())
        self.browser.press("Enter", "Enter", key_code=13)
        self.await_text(23, 15, CAPTION)
        self.browser.type_text("FIRST LINE")
        self.browser.press("Enter", "Enter", key_code=13)
        self.browser.type_text("SECOND")
        self.browser.press("Tab", "Tab", key_code=9)
        self.assertEqual(self.end_closing_wait(), 0)
        said = self.said()
        for heard in ("tools.zip", "FIRST LINE", "SECOND", "THANK YOU FOR USING ZEPHYRA SOFTWARE'S * OKQUILL 2.0 *",
                      "The run ended with exit status 0."):
            self.assertIn(heard, said)
        self.assertLess(said.index("FIRST LINE"), said.index("SECOND"))
        self.assertTrue(said.rstrip().endswith("The run ended with exit status 0."), said)
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "download")

    # Each text of the page against what it lies on (its nearest opaque
    # background), with the file chooser's button and its text too: WCAG's
    # contrast ratio, the text's colour blended onto the background.
    LOW_CONTRAST_JS = """(() => {
      const rgba = (colour) => {
        const parts = colour.match(/[\\d.]+/g).map(Number);
        return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
      };
      const luminance = (rgb) => {
        const [r, g, b] = rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const backdrop = (element, own) => {
        if (own && rgba(own)[3] > 0) return rgba(own);
        for (let e = element; e; e = e.parentElement) {
          const colour = rgba(getComputedStyle(e).backgroundColor);
          if (colour[3] > 0) return colour;
        }
        return [255, 255, 255, 1];
      };
      const ratio = (ink, paper) => {
        const mixed = [0, 1, 2].map((i) => ink[i] * ink[3] + paper[i] * (1 - ink[3]));
        const [a, b] = [luminance(mixed), luminance(paper.slice(0, 3))];
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      };
      const low = [];
      const check = (what, style, element, own) => {
        const r = ratio(rgba(style.color), backdrop(element, own));
        if (r < 4.5) low.push(`${what}: ${style.color} at ${r.toFixed(2)}:1`);
      };
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!node.textContent.trim() || element.closest("script, style") || element.getClientRects().length === 0) continue;
        check(JSON.stringify(node.textContent.trim().slice(0, 40)), getComputedStyle(element), element);
      }
      for (const input of document.querySelectorAll("input[type=file]")) {
        check("the file chooser's text", getComputedStyle(input), input);
        const button = getComputedStyle(input, "::file-selector-button");
        check("the file chooser's button", button, input, button.backgroundColor);
      }
      return low;
    })()"""

    def test_every_text_of_the_page_has_a_contrast_of_at_least_4_5_to_1_before_during_and_after_a_run(self):
        archive, _ = self.info_zip_archive()
        self.choose(archive)
        self.assertEqual(self.browser.evaluate(self.LOW_CONTRAST_JS), [], "before the run")
        self.start()
        self.assertEqual(self.browser.evaluate(self.LOW_CONTRAST_JS), [], "during the run")
        self.assertEqual(self.run_with("tools.zip", "ONE"), 0)
        self.assertFalse(self.browser.evaluate("document.getElementById('download').hidden"))
        self.assertEqual(self.browser.evaluate(self.LOW_CONTRAST_JS), [], "after the run")

    def test_opened_from_disk_the_page_says_what_did_not_load_and_how_to_open_it(self):
        folder = os.path.join(self.scratch, "site")
        shutil.copytree(SITE, folder)
        self.browser.open("file://" + os.path.join(folder, "index.html"))
        self.browser.until("!document.getElementById('load-error').hidden")
        told = self.text_of("load-error")
        self.assertIn("unifont-cp437.hex", told)
        self.assertIn("http.server", told)
        self.assertTrue(self.browser.evaluate("document.getElementById('start').disabled"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = sys.argv.pop(1)
    if not os.path.exists(os.path.join(SITE, "okquill.wasm")):
        print(f"page_test: no page built in {SITE} (make web)")
        sys.exit(77)
    unittest.main()
