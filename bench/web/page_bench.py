#!/usr/bin/python3
"""The page's figures beside their budgets, one line each (`make bench-web`,
part of `make bench`; not a test):

- size: the page's files gzipped together (budget: 400 KB);
- first frame: from the start of the page's load to its first frame, the
  blank screen drawn with the font loaded and the program ready (budget:
  300 ms in headless Chromium), the median of several loads; and from the
  Start button to the run's first frame;
- idle CPU: the time of the page's main thread in tasks (the DevTools
  protocol's TaskDuration), the CPU time of the renderer processes and of all
  of Chromium's processes, while the page waits at the archive name prompt
  with the heading and the cursor blinking, beside the same browser on a blank
  page (measured once the browser has settled after its start), and the
  ratio of the two for all of Chromium's processes (budget: 3 times).

    page_bench.py SITE_FOLDER
"""
import gzip
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # the source tree stays as it is
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from page_driver import Browser, Site  # noqa: E402

LOADS = 7
IDLE_SECONDS = 10
# A browser just started is still busy with its own start for a few seconds:
# the blank page's figure is taken after that.
SETTLE_SECONDS = 5


def sizes(site):
    total_raw = total_gzipped = 0
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        gzipped = len(gzip.compress(data, 9))
        total_raw += len(data)
        total_gzipped += gzipped
        print(f"  {name}: {len(data)} bytes, {gzipped} gzipped")
    return total_raw, total_gzipped


def process_tree(root):
    """The process and all its descendants, with their command lines."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def is_renderer(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"--type=renderer" in f.read()
    except OSError:
        return False


def task_seconds(browser):
    """The page's main thread: seconds it has spent in tasks so far."""
    metrics = browser.send("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def idle_cpu(browser):
    """Per cent of one core over IDLE_SECONDS: the page's main thread, the renderers, every process of the browser."""
    browser.send("Performance.enable")
    pids = process_tree(browser.process.pid)
    renderers = [pid for pid in pids if is_renderer(pid)]
    before_task = task_seconds(browser)
    before_all = sum(cpu_seconds(pid) for pid in pids)
    before_renderers = sum(cpu_seconds(pid) for pid in renderers)
    time.sleep(IDLE_SECONDS)
    after_task = task_seconds(browser)
    after_all = sum(cpu_seconds(pid) for pid in pids)
    after_renderers = sum(cpu_seconds(pid) for pid in renderers)
    return (100 * (after_task - before_task) / IDLE_SECONDS,
            100 * (after_renderers - before_renderers) / IDLE_SECONDS,
            100 * (after_all - before_all) / IDLE_SECONDS)


def main(site_folder):
    raw, gzipped = sizes(site_folder)
    print(f"size: {raw} bytes, {gzipped / 1000:.1f} KB gzipped together (budget 400 KB)"
          f" {'ok' if gzipped <= 400_000 else 'OVER'}")

    site = Site(site_folder)
    try:
        loads, runs = [], []
        for _ in range(LOADS):
            browser = Browser()
            try:
                browser.open(site.url)
                browser.until("Module.okqPage.state === 'ready'")
                loads.append(browser.evaluate("Module.okqPage.timing.loadedMs"))
                browser.click("#start")
                browser.until("Module.okqPage.timing.firstRunFrameMs !== null")
                runs.append(browser.evaluate("Module.okqPage.timing.firstRunFrameMs"))
            finally:
                browser.close()
        first = statistics.median(loads)
        print(f"first frame: {first:.0f} ms from the start of the load (median of {LOADS}: "
              f"{min(loads):.0f} to {max(loads):.0f}; budget 300 ms) {'ok' if first <= 300 else 'OVER'}")
        print(f"first frame of a run: {statistics.median(runs):.1f} ms after Start (median of {LOADS})")

        browser = Browser()
        try:
            browser.open("about:blank")
            time.sleep(SETTLE_SECONDS)
            blank = idle_cpu(browser)
            browser.open(site.url)
            browser.until("Module.okqPage.state === 'ready'")
            browser.click("#start")
            browser.until("Module.okqPage.rowText(15).includes('Path & Name of FILE to Modify')")
            browser.until("Module.okqPage.cell(1, 32).blink")
            page = idle_cpu(browser)
        finally:
            browser.close()
        print(f"idle CPU at the prompt, over {IDLE_SECONDS} s: {page[0]:.2f}% of a core in the page's main thread, "
              f"{page[1]:.2f}% in its renderer process, {page[2]:.2f}% in all of Chromium's processes "
              f"(a blank page: {blank[0]:.2f}%, {blank[1]:.2f}%, {blank[2]:.2f}%)")
        ratio = page[2] / blank[2] if blank[2] > 0 else float("inf")
        print(f"idle ratio, all of Chromium's processes: {ratio:.1f} times a blank page's (budget 3)"
              f" {'ok' if ratio <= 3 else 'OVER'}")
    finally:
        site.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
