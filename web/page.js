// The page around the program (built into okquill.js ahead of emscripten's
// own code): the 80x25 screen on a canvas in Unifont's 8x16 glyphs, the same
// cells kept as elements (#cells: a row per div, a cell per span, with its
// colours and blink as data attributes) for the page and its tests, the
// keys (a keyboard's, and the text a soft keyboard or an input method
// enters, taken by a hidden text area over the screen), the archive chosen or dropped before a run (put in the run's folder
// under a name the prompt can be given, which the page shows during the run)
// and offered for download after it, and FILE_ID.DIZ beside it where the run
// left it in the current directory. What the run made is kept until it has
// been downloaded: a new run or leaving the page asks first. The archive
// never leaves the page: it lives in the page's in-memory file system.
Module.okqPage = (function () {
  "use strict";
  const kRows = 25;
  const kColumns = 80;
  const kCellWidth = 8;
  const kCellHeight = 16;
  const kFullBlock = 0x2588;
  // The PC's sixteen colours.
  const kPalette = [
    [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
    [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
    [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
    [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
  ];
  // The run's directory in the page's file system.
  const kRunDirectory = "/run";
  // The description file, which the archiver moves into the archive.
  const kDescription = "FILE_ID.DIZ";
  // The closing panel's download links: the run's archive (or the chosen one,
  // unchanged), the chosen one beside another archive the run wrote, and
  // FILE_ID.DIZ left over.
  const kLinks = ["download", "download-chosen", "download-description"];

  const byId = (id) => document.getElementById(id);
  const canvas = byId("screen-canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(kColumns * kCellWidth, kRows * kCellHeight);
  const screenBox = byId("screen");
  const typing = byId("typing");
  const glyphs = new Map();
  const missingGlyphs = new Set();
  const waiters = [];
  const timing = { loadedMs: null, firstRunFrameMs: null };

  // loading, ready, reading (a chosen archive on its way to the run's
  // folder), running, ended
  let state = "loading";
  let runStartedAt = 0;
  // { name, folderName, typed, bytes }: the archive as chosen, its name in the
  // run's folder and the line that types that name at the prompt.
  let chosen = null;
  let choices = 0;  // the archives chosen so far: only the last one's read counts
  let archiveWritten = null;  // { path, made }: where the archiver put the archive in this run
  // The links of what this run made that have not been used yet, with what
  // each offers, in words.
  const untaken = new Map();
  let sleeping = null;  // { timer, resolve }
  let fontReady = false;
  let runtimeReady = false;

  // The cells as the program drew them (packed as page_cells.cc packs
  // them, the blink's phase left out), row by row.
  const cellWords = new Uint32Array(kRows * kColumns).fill(0x20 | (7 << 21));
  const cellText = byId("cells");
  let shownText = "";
  let cellsChanged = false;  // since the last flush, but for the blink's phase

  function paintCell(row, column, point, fg, bg, hidden) {
    const width = kColumns * kCellWidth;
    const glyph = glyphs.get(point);
    if (!glyph && point !== 0x20) missingGlyphs.add(point);
    const ink = kPalette[fg];
    const paper = kPalette[bg];
    // A full block is a blank on its colour, so that blocks side by side
    // and row on row leave no gap.
    const solid = point === kFullBlock && !hidden;
    for (let y = 0; y < kCellHeight; ++y) {
      const bits = glyph && !hidden ? glyph[y] : 0;
      let at = ((row * kCellHeight + y) * width + column * kCellWidth) * 4;
      for (let x = 0; x < kCellWidth; ++x, at += 4) {
        const colour = solid || bits & (0x80 >> x) ? ink : paper;
        image.data[at] = colour[0];
        image.data[at + 1] = colour[1];
        image.data[at + 2] = colour[2];
        image.data[at + 3] = 255;
      }
    }
  }

  // A run of cells of one row, from emscripten's heap (page_cells.cc packs them).
  function drawCells(row, column, words) {
    for (let i = 0; i < words.length; ++i) {
      const word = words[i];
      const point = word & 0x1fffff;
      const fg = (word >>> 21) & 15;
      const bg = (word >>> 25) & 7;
      const hidden = (word >>> 29) & 1;
      const r = row - 1;
      const c = column - 1 + i;
      if (r < 0 || r >= kRows || c < 0 || c >= kColumns) continue;
      paintCell(r, c, point, fg, bg, hidden);
      markDirty(r, c);
      const kept = word & ~(1 << 29);
      if (cellWords[r * kColumns + c] !== kept) {
        cellWords[r * kColumns + c] = kept;
        cellsChanged = true;
      }
    }
  }

  // The cells painted since the last flush, as the rectangle around them:
  // only it goes to the canvas (at a blink phase, the blinking cells alone).
  let dirtyTop = kRows;
  let dirtyBottom = -1;
  let dirtyLeft = kColumns;
  let dirtyRight = -1;

  function markDirty(r, c) {
    dirtyTop = Math.min(dirtyTop, r);
    dirtyBottom = Math.max(dirtyBottom, r);
    dirtyLeft = Math.min(dirtyLeft, c);
    dirtyRight = Math.max(dirtyRight, c);
  }

  function putDirty() {
    if (dirtyBottom >= dirtyTop) {
      context.putImageData(image, 0, 0, dirtyLeft * kCellWidth, dirtyTop * kCellHeight,
                           (dirtyRight - dirtyLeft + 1) * kCellWidth, (dirtyBottom - dirtyTop + 1) * kCellHeight);
    }
    dirtyTop = kRows;
    dirtyBottom = -1;
    dirtyLeft = kColumns;
    dirtyRight = -1;
  }

  function flush() {
    if (cursorAt !== null) paintCursor();
    putDirty();
    // The text copy: written only when the text changed (a blink phase
    // changes the canvas alone).
    const text = cellsChanged ? screenText() : shownText;
    cellsChanged = false;
    if (text !== shownText) {
      shownText = text;
      cellText.textContent = text;
      screenChanged();
    }
    if (state === "running" && timing.firstRunFrameMs === null) {
      timing.firstRunFrameMs = performance.now() - runStartedAt;
    }
    notify();
  }

  // The cursor: the bottom two pixel rows of its cell in the cell's
  // foreground, drawn into the canvas. It blinks in step with the blinking
  // cells (the presenter's phases of kBlinkHalfPeriodMicros on
  // performance.now()'s clock), shown when they are, so that one frame draws
  // both; the timer runs only while the cursor shows, and a phase repaints
  // the cursor's cell alone.
  const kBlinkHalfPeriodMs = 263;
  const kCursorTop = 14;
  let cursorAt = null;  // { r, c } while it shows
  let cursorTimer = null;

  function cursorShown() {
    return Math.floor(performance.now() / kBlinkHalfPeriodMs) % 2 === 0;
  }

  // The cursor's cell as the program drew it, with the cursor over it in
  // its shown phase.
  function paintCursor() {
    const r = cursorAt.r;
    const c = cursorAt.c;
    const word = cellWords[r * kColumns + c];
    const fg = (word >>> 21) & 15;
    paintCell(r, c, word & 0x1fffff, fg, (word >>> 25) & 7, 0);
    if (cursorShown()) {
      const ink = kPalette[fg];
      for (let y = kCursorTop; y < kCellHeight; ++y) {
        let at = ((r * kCellHeight + y) * kColumns * kCellWidth + c * kCellWidth) * 4;
        for (let x = 0; x < kCellWidth; ++x, at += 4) image.data.set(ink, at);
      }
    }
    markDirty(r, c);
  }

  function blinkCursor() {
    paintCursor();
    putDirty();
    const now = performance.now();
    cursorTimer = setTimeout(blinkCursor, kBlinkHalfPeriodMs - (now % kBlinkHalfPeriodMs) + 1);
  }

  // Off the canvas: its cell shows as the program drew it.
  function hideCursor() {
    if (cursorAt === null) return;
    const r = cursorAt.r;
    const c = cursorAt.c;
    const word = cellWords[r * kColumns + c];
    paintCell(r, c, word & 0x1fffff, (word >>> 21) & 15, (word >>> 25) & 7, 0);
    markDirty(r, c);
    cursorAt = null;
    clearTimeout(cursorTimer);
    cursorTimer = null;
  }

  // Placed at each flush of the program's; drawn by it.
  function placeCursor(visible, row, column) {
    const r = row - 1;
    const c = column - 1;
    const inside = visible && r >= 0 && r < kRows && c >= 0 && c < kColumns;
    if (cursorAt !== null && (!inside || cursorAt.r !== r || cursorAt.c !== c)) hideCursor();
    if (!inside || cursorAt !== null) return;
    cursorAt = { r, c };
    const now = performance.now();
    cursorTimer = setTimeout(blinkCursor, kBlinkHalfPeriodMs - (now % kBlinkHalfPeriodMs) + 1);
  }

  // What a screen reader is told (#said, a polite live region), as a
  // sighted user reads it: each row's text once it has settled (kSettleMs
  // without a change), or of a row that only grew, what it grew by; the
  // blocks, shades and lines of the frames left out. The row that the keys
  // type on (the first row a key changed) waits until a key ends the line
  // (Enter, Tab) or types on another row, so that the prompt is said when
  // it shows, and the name typed and each line of the description once
  // ended. The end line follows the run's last screen.
  const kSettleMs = 400;
  const kSaidLines = 40;
  const kLineEnds = new Set(["Enter", "Tab"]);
  const said = byId("said");
  const announced = new Array(kRows).fill("");
  let seen = new Array(kRows).fill("");  // each row as the last flush showed it
  let typedRow = -1;
  let keyPending = false;  // a key came that has not changed the screen yet
  let settleTimer = null;

  function screenChanged() {
    const rows = [];
    for (let r = 0; r < kRows; ++r) rows.push(spokenRow(r + 1));
    const first = rows.findIndex((text, r) => text !== seen[r]);
    seen = rows;
    if (state !== "running") return;
    if (keyPending && first >= 0) {
      keyPending = false;
      if (first !== typedRow) {
        endTyped();
        typedRow = first;
      }
    }
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => announceRows(false), kSettleMs);
  }

  // The line typed on is said as it shows, and the rows changed meanwhile.
  function endTyped() {
    if (typedRow < 0) return;
    const r = typedRow;
    typedRow = -1;
    sayGrowth(r, seen[r]);
    announceRows(false);
  }

  function keyTyped(name) {
    if (kLineEnds.has(name)) {
      endTyped();
      keyPending = false;
    } else {
      keyPending = true;
    }
  }

  function spokenRow(row) {
    return rowText(row).replace(/[\u2500-\u259f\s]+/g, " ").trim();
  }

  function announceRows(all) {
    clearTimeout(settleTimer);
    settleTimer = null;
    for (let r = 0; r < kRows; ++r) {
      if (!all && r === typedRow) continue;
      sayGrowth(r, spokenRow(r + 1));
    }
  }

  function sayGrowth(r, text) {
    const before = announced[r];
    if (text === before) return;
    announced[r] = text;
    say(before && text.startsWith(before) ? text.slice(before.length).trim() : text);
  }

  function say(text) {
    if (!text) return;
    const line = document.createElement("p");
    line.textContent = text;
    said.appendChild(line);
    while (said.childElementCount > kSaidLines) said.firstElementChild.remove();
  }

  // The tones: Web Audio, started by the Start button (the gesture browsers
  // ask for before sound). Each tone comes as its samples and its start on
  // the channel's clock, with that clock's now; the first of a run is placed
  // kToneLead ahead of the audio clock, and the ones after it at their
  // distance from it on the channel's clock, so that tones back to back stay
  // so. A tone that would fall behind the audio clock starts a new run.
  const kToneLead = 0.05;
  let audio = null;
  let toneAnchor = null;  // audio time minus the channel's time, in seconds
  const tones = [];  // what was scheduled, for the page's tests

  function startAudio() {
    if (audio === null) {
      try {
        audio = new AudioContext();
      } catch (error) {
        audio = null;
      }
    }
    if (audio !== null && audio.state === "suspended") audio.resume();
  }

  function sampleRate() {
    return audio === null ? 0 : audio.sampleRate;
  }

  function playTone(startsAt, now, samples, frequency) {
    if (audio === null) return;
    let at = toneAnchor === null ? -Infinity : startsAt + toneAnchor;
    if (at < audio.currentTime) {
      toneAnchor = audio.currentTime + kToneLead - Math.max(startsAt, now);
      at = startsAt + toneAnchor;
    }
    const buffer = audio.createBuffer(1, samples.length, audio.sampleRate);
    buffer.copyToChannel(samples, 0);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start(at);
    tones.push({ at, length: samples.length / audio.sampleRate, frequency });
  }

  let bells = 0;
  function ringBell() {
    ++bells;
  }

  // The console's waits: until the time has passed or a key came; with a
  // negative time, until a key came. setTimeout takes at most 2^31 - 1 ms.
  const kLongestTimeout = 2147483647;
  function sleep(ms) {
    return new Promise((resolve) => {
      const done = () => {
        sleeping = null;
        resolve();
      };
      const timer = ms < 0 ? null : setTimeout(done, Math.min(ms, kLongestTimeout));
      sleeping = { timer, done };
    });
  }

  function wake() {
    if (!sleeping) return;
    if (sleeping.timer !== null) clearTimeout(sleeping.timer);
    sleeping.done();
  }

  // For the page's tests: resolves once test() holds, looked at after each
  // frame, each change of the page's state and each archive chosen; rejects
  // after timeoutMs.
  function until(test, timeoutMs) {
    return new Promise((resolve, reject) => {
      if (test()) return resolve(true);
      const waiter = { test, resolve };
      waiter.timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(waiter), 1);
        reject(new Error("timed out waiting for " + test));
      }, timeoutMs);
      waiters.push(waiter);
    });
  }

  function notify() {
    for (const waiter of waiters.slice()) {
      if (!waiter.test()) continue;
      clearTimeout(waiter.timer);
      waiters.splice(waiters.indexOf(waiter), 1);
      waiter.resolve(true);
    }
  }

  function rowText(row) {
    let text = "";
    for (let c = 0; c < kColumns; ++c) {
      const point = cellWords[(row - 1) * kColumns + c] & 0x1fffff;
      text += String.fromCodePoint(point === 0 ? 0x20 : point);
    }
    return text;
  }

  function screenText() {
    const rows = [];
    for (let row = 1; row <= kRows; ++row) rows.push(rowText(row));
    return rows.join("\n");
  }

  function cell(row, column) {
    const word = cellWords[(row - 1) * kColumns + column - 1];
    return { glyph: String.fromCodePoint((word & 0x1fffff) || 0x20), fg: (word >>> 21) & 15,
             bg: (word >>> 25) & 7, blink: ((word >>> 28) & 1) === 1 };
  }

  function setState(next) {
    state = next;
    document.body.dataset.state = next;
    byId("start").disabled = next !== "ready";
    byId("archive-file").disabled = next !== "ready" && next !== "reading";
    byId("before-run").hidden = next !== "ready" && next !== "reading";
    byId("during-run").hidden = next !== "running";
    byId("after-run").hidden = next !== "ended";
    fitScreen();
    notify();
  }

  function parseFont(text) {
    for (const line of text.split("\n")) {
      const colon = line.indexOf(":");
      if (colon < 0) continue;
      const bitmap = line.slice(colon + 1).trim();
      if (bitmap.length !== 32) continue;
      const rows = new Uint8Array(kCellHeight);
      for (let y = 0; y < kCellHeight; ++y) rows[y] = parseInt(bitmap.substr(y * 2, 2), 16);
      glyphs.set(parseInt(line.slice(0, colon), 16), rows);
    }
  }

  function maybeReady() {
    if (!fontReady || !runtimeReady || state !== "loading") return;
    // A blank screen until the first run draws its own.
    for (let row = 1; row <= kRows; ++row) drawCells(row, 1, new Uint32Array(kColumns).fill(0x20 | (7 << 21)));
    flush();
    timing.loadedMs = performance.now();
    clearRunDirectory();
    setState("ready");
  }

  const kNoArchive = "No archive chosen: the run makes a new one.";

  // A file of the page that did not load: the page says which, and how to
  // open the page so that it does. Start stays off.
  function loadFailed(what, error) {
    console.error(what, error);
    if (state !== "loading") return;
    const shown = byId("load-error");
    const told = shown.hidden ? "" : shown.textContent + " ";
    const how = location.protocol === "file:"
      ? "Opened from disk, the browser does not let the page read its own files: serve its folder with a" +
        " web server (python3 -m http.server --bind 127.0.0.1 -d FOLDER) and open http://127.0.0.1:8000/."
      : "Reload the page; if it fails again, the page's folder on the server lacks that file.";
    shown.textContent = told + `The page could not load ${what} (${error && error.message ? error.message : error}). ${how}`;
    shown.hidden = false;
  }

  // The archive goes into the run's folder before Start is offered, so that
  // a run never starts without it. None (the chooser cancelled) empties the
  // folder: the run makes a new archive.
  function choose(file) {
    const choice = ++choices;
    chosen = null;
    clearRunDirectory();
    if (!file) {
      byId("chosen").textContent = kNoArchive;
      setState("ready");
      return;
    }
    byId("chosen").textContent = `Reading ${file.name}\u2026`;
    setState("reading");
    file.arrayBuffer().then((buffer) => {
      if (choice !== choices) return;
      const name = file.name;
      const folderName = Module.ccall("okq_page_folder_name", "string", ["string"], [name.normalize("NFC")]);
      const bytes = new Uint8Array(buffer);
      Module.FS.writeFile(kRunDirectory + "/" + folderName, bytes);
      chosen = { name, folderName, bytes,
                 typed: Module.ccall("okq_page_line_to_type", "string", ["string"], [folderName]) };
      const renamed = renamedInFolder() ? ` as ${folderName}` : "";
      byId("chosen").textContent = `${name} (${bytes.length} bytes) is put in the current directory${renamed}.`;
      setState("ready");
    }).catch((error) => {
      if (choice !== choices) return;
      console.error(error);
      clearRunDirectory();
      byId("archive-file").value = "";
      byId("chosen").textContent =
        `${file.name} could not be read into the page (${error.message || error}). ${kNoArchive}`;
      setState("ready");
    });
  }

  // Whether the chosen archive's name could not be given at the prompt, so
  // that the run's folder holds it under another.
  function renamedInFolder() {
    return chosen.folderName !== chosen.name.normalize("NFC");
  }

  // The line beside the screen during the run: what to type at the prompt,
  // with the letters whose case the archiver's lookup does not ignore (it
  // ignores that of a to z alone).
  function showNameToType() {
    const line = byId("name-to-type");
    const note = byId("name-note");
    if (!chosen) {
      line.hidden = true;
      note.textContent = "No archive chosen: the name you type at the prompt is the new archive's.";
      return;
    }
    line.hidden = false;
    byId("typed-name").textContent = chosen.typed;
    const cased = Array.from(new Set(Array.from(chosen.folderName).filter(
      (ch) => !/[A-Za-z]/.test(ch) && ch.toUpperCase() !== ch.toLowerCase())));
    const parts = [];
    if (chosen.typed !== chosen.folderName) parts.push("with the quotes");
    parts.push(cased.length === 0 ? "in either letter case" : `${listed(cased)} as shown, a to z in either case`);
    note.textContent = ` (${parts.join("; ")}).` + (renamedInFolder()
      ? ` ${chosen.name} has characters the prompt cannot take, so the current directory holds it under this` +
        " name; it is downloaded under its own."
      : "");
  }

  function listed(items) {
    return items.length === 1 ? items[0] : items.slice(0, -1).join(", ") + " and " + items[items.length - 1];
  }

  function clearRunDirectory() {
    const FS = Module.FS;
    if (!FS.analyzePath(kRunDirectory).exists) FS.mkdir(kRunDirectory);
    FS.chdir(kRunDirectory);
    for (const name of FS.readdir(kRunDirectory)) {
      if (name !== "." && name !== "..") FS.unlink(kRunDirectory + "/" + name);
    }
  }

  function start() {
    if (state !== "ready") return;
    Module.FS.chdir(kRunDirectory);
    archiveWritten = null;
    timing.firstRunFrameMs = null;
    runStartedAt = performance.now();
    startAudio();
    showNameToType();
    announced.fill("");
    typedRow = -1;
    keyPending = false;
    said.textContent = "";
    setState("running");
    // The line above the screen says what to type: it stays in sight.
    typing.focus({ preventScroll: true });
    byId("during-run").scrollIntoView({ block: "nearest" });
    Module.ccall("okq_page_run", "number", [], [], { async: true }).then(ended, (error) => {
      console.error(error);
      ended(-1);
    });
  }

  // Bytes of the page's file system, or null (logged) where they cannot be
  // read back.
  function readBack(path) {
    try {
      return Module.FS.readFile(path);
    } catch (error) {
      console.error(`cannot read ${path} back`, error);
      return null;
    }
  }

  // A download link of the closing panel: the bytes under that name, or
  // hidden where there are none; the previous run's blob is let go. A link
  // with its `result` in words offers what this run made, which the page
  // keeps until the link has been used.
  function offer(id, bytes, name, type, label, result) {
    const link = byId(id);
    if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
    link.removeAttribute("href");
    untaken.delete(id);
    link.hidden = bytes === null;
    if (bytes === null) return;
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    link.textContent = label;
    if (result) untaken.set(id, result);
  }

  // A path of the page's files as the end line names it: in the current
  // directory, by its name.
  function shownPath(path) {
    return path.startsWith(kRunDirectory + "/") ? path.slice(kRunDirectory.length + 1) : path;
  }

  function offerChosen(id) {
    offer(id, chosen.bytes, chosen.name, "application/zip", `Download ${chosen.name} (unchanged)`);
  }

  function ended(status) {
    const chosenPath = chosen ? kRunDirectory + "/" + chosen.folderName : null;
    let other = "";
    if (archiveWritten !== null) {
      // Written but not to be read back: nothing is offered rather than the
      // chosen archive as if it were this run's. The chosen one, written, keeps
      // its own name.
      const path = archiveWritten.path;
      const mine = path === chosenPath;
      const name = mine ? chosen.name : path.slice(path.lastIndexOf("/") + 1);
      offer("download", readBack(path), name, "application/zip", `Download ${name}`,
            `${name}, the archive as this run left it`);
      if (chosen && !mine) {
        other = (archiveWritten.made ? `The run made a new archive ${shownPath(path)}`
                                     : `The run changed another archive, ${shownPath(path)}`) +
                `; ${chosen.name}, the one you chose, was not changed.`;
      }
    } else if (chosen) {
      // Not written: the archive as it was chosen.
      offerChosen("download");
    } else {
      offer("download", null);
    }
    // Beside another archive written, the chosen one as it was.
    if (other) {
      offerChosen("download-chosen");
    } else {
      offer("download-chosen", null);
    }
    byId("run-other").textContent = other;
    byId("run-other").hidden = !other;
    // FILE_ID.DIZ still in the current directory at the end (the archiver
    // failed, was not found or was interrupted): the page's memory holds its
    // only copy, so it is offered as it was written. Moved into the archive,
    // it is no longer there and nothing is offered.
    const description = kRunDirectory + "/" + kDescription;
    offer("download-description", Module.FS.analyzePath(description).exists ? readBack(description) : null,
          kDescription, "application/octet-stream", `Download ${kDescription} (your description)`,
          `${kDescription}, your description`);
    hideCursor();
    putDirty();
    byId("run-status").textContent = `The run ended with exit status ${status}.`;
    byId("run-status").dataset.status = String(status);
    setState("ended");
    announceRows(true);
    say(other);
    say(byId("run-status").textContent);
    // The keys go on to what the run made: the first download offered.
    const next = kLinks.map(byId).find((link) => !link.hidden) || byId("new-run");
    next.focus({ preventScroll: true });
  }

  // What leaving or a new run would throw away, in words, or "".
  function untakenText() {
    const items = Array.from(untaken.values());
    if (items.length === 0) return "";
    return `Not downloaded yet: ${listed(items)}. A new run discards ${items.length === 1 ? "it" : "them"}.`;
  }

  function newRun() {
    if (state !== "ended") return;
    const lost = untakenText();
    if (lost && !window.confirm(`${lost}\n\nStart a new run anyway?`)) return;
    for (const id of kLinks) offer(id, null);
    chosen = null;
    ++choices;
    clearRunDirectory();
    byId("archive-file").value = "";
    byId("chosen").textContent = kNoArchive;
    setState("ready");
  }

  // Modifiers as okq_page_key takes them.
  function modifiersOf(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
           (event.getModifierState && event.getModifierState("AltGraph") ? 8 : 0);
  }

  function onKey(event) {
    if (state !== "running" || event.isComposing || event.metaKey || isPaste(event)) return;
    const key = stringOnHeap(event.key);
    const code = stringOnHeap(event.code);
    const taken = Module._okq_page_key(key, code, modifiersOf(event));
    Module._free(key);
    Module._free(code);
    if (taken) {
      keyTyped(event.key);
      event.preventDefault();
      event.stopPropagation();
    }
  }

  // Ctrl+V, Ctrl+Shift+V and Shift+Insert are the browser's paste, which
  // comes as a paste event with the text; the text is typed as keys.
  function isPaste(event) {
    return ((event.ctrlKey && !event.altKey && event.code === "KeyV") ||
            (event.shiftKey && !event.ctrlKey && !event.altKey && event.key === "Insert"));
  }

  function onPaste(event) {
    if (state !== "running") return;
    const text = stringOnHeap(event.clipboardData.getData("text/plain"));
    const taken = Module._okq_page_paste(text);
    Module._free(text);
    if (taken) {
      keyTyped("");
      event.preventDefault();
    }
  }

  // The run may be asleep in a wait: the key export is called directly, not
  // through ccall, which would wait for the run.
  function stringOnHeap(text) {
    const length = Module.lengthBytesUTF8(text) + 1;
    const at = Module._malloc(length);
    Module.stringToUTF8(text, at, length);
    return at;
  }


  // The screen's size: the largest whole number of device pixels per glyph
  // pixel for which the screen fits the window's width, and its height
  // below the panel, so that glyphs stay crisp at every zoom; on a window
  // narrower than kWideWindow CSS pixels (a phone) the size that fits,
  // drawn with the nearest pixel.
  // The screen's corner is then put on a device pixel.
  const kWideWindow = 1024;
  const kGlyphPixels = [kColumns * kCellWidth, kRows * kCellHeight];
  function fitScreen() {
    // Twice: the panel above wraps by the screen's width.
    fitScreenOnce();
    fitScreenOnce();
  }

  function fitScreenOnce() {
    const ratio = window.devicePixelRatio || 1;
    const body = getComputedStyle(document.body);
    screenBox.style.transform = "";
    const across = document.documentElement.clientWidth - parseFloat(body.marginLeft) -
                   parseFloat(body.marginRight);
    const down = window.innerHeight - (screenBox.getBoundingClientRect().top + window.scrollY) -
                 parseFloat(body.marginBottom);
    // On a narrow touch device (a phone) the width alone: the height
    // shrinks while its soft keyboard is open.
    const byWidth = !touchKeys.hidden && window.innerWidth < kWideWindow;
    const fits = Math.max(0, Math.min(across / kGlyphPixels[0], byWidth ? Infinity : down / kGlyphPixels[1]));
    // A little below a whole number is taken as it: the sizes are rounded.
    const whole = Math.floor(fits * ratio + 1e-3);
    const scale = whole >= 1 && (window.innerWidth >= kWideWindow || whole / ratio >= fits - 1e-3)
                  ? whole / ratio : Math.max(fits, 0.25);
    document.body.style.setProperty("--screen-width", `${kGlyphPixels[0] * scale}px`);
    const corner = byId("screen-canvas").getBoundingClientRect();
    const off = (at) => (at * ratio - Math.round(at * ratio)) / ratio;
    screenBox.style.transform = `translate(${-off(corner.left)}px, ${-off(corner.top)}px)`;
  }

  function watchPixelRatio() {
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener("change", () => {
      fitScreen();
      watchPixelRatio();
    }, { once: true });
  }

  // Text as a soft keyboard or an input method enters it, into the text
  // area over the screen: typed as a paste is, key by key. A keyboard's keys
  // come as keydown first, and those the page took enter nothing. A
  // composition enters its text once finished; till then it stays in the
  // text area, which is emptied after each entry.
  let composing = false;
  const kEditKeys = { deleteContentBackward: "Backspace", insertLineBreak: "Enter", insertParagraph: "Enter" };
  function typeText(text) {
    if (state !== "running" || !text) return;
    const at = stringOnHeap(text);
    Module._okq_page_paste(at);
    Module._free(at);
    keyTyped("");
  }

  function pressKey(name) {
    if (state !== "running") return;
    const key = stringOnHeap(name);
    const code = stringOnHeap(name);
    Module._okq_page_key(key, code, 0);
    Module._free(key);
    Module._free(code);
    keyTyped(name);
  }

  function onBeforeInput(event) {
    if (composing || event.isComposing || event.inputType === "insertCompositionText") return;
    event.preventDefault();
    if (event.inputType === "insertText" || event.inputType === "insertReplacementText") {
      typeText(event.data !== null ? event.data
                                   : event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
    } else if (kEditKeys[event.inputType]) {
      pressKey(kEditKeys[event.inputType]);
    }
  }

  function onCompositionEnd(event) {
    composing = false;
    typeText(event.data);
    typing.value = "";
  }

  const touchKeys = byId("touch-keys");
  function touchDevice() {
    return navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  }

  touchKeys.hidden = !touchDevice();
  setState("loading");
  byId("archive-file").addEventListener("change", (event) => choose(event.target.files[0]));
  const drop = byId("drop-zone");
  drop.addEventListener("dragover", (event) => event.preventDefault());
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    if ((state === "ready" || state === "reading") && event.dataTransfer.files.length > 0) {
      choose(event.dataTransfer.files[0]);
    }
  });
  byId("start").addEventListener("click", start);
  byId("new-run").addEventListener("click", newRun);
  // A link used is a result taken: the browser has it as a download.
  for (const id of kLinks) byId(id).addEventListener("click", () => untaken.delete(id));
  document.addEventListener("keydown", onKey, true);
  typing.addEventListener("beforeinput", onBeforeInput);
  typing.addEventListener("compositionstart", () => { composing = true; });
  typing.addEventListener("compositionend", onCompositionEnd);
  typing.addEventListener("input", () => { if (!composing) typing.value = ""; });
  // The touch keys: pressed without taking the focus from the text area, so
  // that the soft keyboard stays open.
  for (const button of touchKeys.querySelectorAll("button")) {
    button.addEventListener("pointerdown", (event) => event.preventDefault());
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", () => {
      pressKey(button.dataset.key);
      if (state === "running") typing.focus({ preventScroll: true });
    });
  }
  window.addEventListener("resize", fitScreen);
  watchPixelRatio();
  document.addEventListener("paste", onPaste, true);
  window.addEventListener("beforeunload", (event) => {
    if (state !== "running" && untaken.size === 0) return;
    event.preventDefault();
    event.returnValue = "";
  });
  fetch("unifont-cp437.hex")
    .then((response) => {
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      return response.text();
    })
    .then((text) => {
      parseFont(text);
      fontReady = true;
      maybeReady();
    })
    .catch((error) => loadFailed("the font, unifont-cp437.hex", error));
  // emscripten's runtime gives up (the program, okquill.wasm, not fetched
  // or not compiled): the page says so.
  Module.onAbort = (what) => loadFailed("the program, okquill.wasm", what);
  // Its fetch refused (from disk) is a promise of the runtime's left
  // unhandled: while the page loads, nothing else is.
  window.addEventListener("unhandledrejection", (event) => {
    if (state === "loading") loadFailed("the program, okquill.wasm", event.reason);
  });
  Module.onRuntimeInitialized = () => {
    runtimeReady = true;
    maybeReady();
  };

  return {
    drawCells, flush, placeCursor, ringBell, sleep, wake, until, rowText, cell, sampleRate, playTone, tones,
    // The path as the page's file system resolves it: one path for one file,
    // however it was typed ("./", "..").
    archiveWritten: (path, made) => { archiveWritten = { path: Module.FS.lookupPath(path).path, made }; },
    get state() { return state; },
    get bells() { return bells; },
    get missingGlyphs() { return Array.from(missingGlyphs); },
    glyphs: (point) => glyphs.has(point),
    timing,
  };
})();
