"""Headless Chromium driven over its DevTools protocol, and the page served
from 127.0.0.1, for the page's tests and its benchmark.

Debian's Chromium and Debian's python3-websocket are all it needs: no browser
of its own is downloaded and no package of npm's registry is installed, so
the tests run from a fresh clone on Debian's packages alone.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


class Site:
    """A static server of one folder on 127.0.0.1, counting its requests."""

    def __init__(self, folder):
        self.requests = []
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def log_message(self, *args):
                site.requests.append(self.path)

        handler = functools.partial(Handler, directory=folder)
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ProtocolError(Exception):
    pass


class Browser:
    """One headless Chromium with one page, spoken to over the protocol."""

    def __init__(self, width=1400, height=1100):
        self.profile = tempfile.mkdtemp(prefix="okq-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        args = [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--mute-audio",
                f"--window-size={width},{height}", f"--user-data-dir={self.profile}",
                "--remote-debugging-port=0", "about:blank"]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = self._port()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
            targets = [t for t in json.load(answer) if t["type"] == "page"]
        self.socket = websocket.create_connection(targets[0]["webSocketDebuggerUrl"], timeout=60,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.downloads_taken = set()
        self.send("Page.enable")
        self.send("Network.enable")
        self.send("Runtime.enable")
        self.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.downloads,
                  eventsEnabled=True)

    def _port(self):
        # Chromium names its port in the profile once it listens.
        path = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path, encoding="ascii") as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            if self.process.poll() is not None:
                raise ProtocolError("chromium ended at its start")
            time.sleep(0.05)
        raise ProtocolError("chromium did not open its DevTools port")

    def close(self):
        """Asks Chromium to close, as a user would: it then removes what it
        made outside the profile too. One that does not go is ended."""
        try:
            self.socket.settimeout(10)
            try:
                self.send("Browser.close")
            except (ProtocolError, websocket.WebSocketException, OSError):
                pass  # gone already, or ended below
            self.socket.close()
        finally:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                try:
                    self.process.wait(10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            self._remove_singleton_folder()
            shutil.rmtree(self.profile, ignore_errors=True)

    def _remove_singleton_folder(self):
        # The profile's lock socket lives in a folder of its own under TMPDIR,
        # which the profile links to; a Chromium ended by a signal leaves it.
        link = os.path.join(self.profile, "SingletonSocket")
        if os.path.islink(link):
            folder = os.path.dirname(os.readlink(link))
            if os.path.basename(folder).startswith("org.chromium.Chromium."):
                shutil.rmtree(folder, ignore_errors=True)

    def send(self, method, **params):
        self.next_id += 1
        wanted = self.next_id
        self.socket.send(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == wanted:
                if "error" in message:
                    raise ProtocolError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def wait_event(self, method, test=lambda params: True, timeout=30, since=0):
        """The first event of that method (seen already since the index `since`, or still to come) that passes test."""
        deadline = time.monotonic() + timeout
        seen = since
        while True:
            for event in self.events[seen:]:
                if event["method"] == method and test(event["params"]):
                    return event["params"]
            seen = len(self.events)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ProtocolError(f"no {method} event")
            self.socket.settimeout(remaining)
            try:
                message = json.loads(self.socket.recv())
            except websocket.WebSocketTimeoutException:
                raise ProtocolError(f"no {method} event") from None
            finally:
                self.socket.settimeout(60)
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression, timeout_ms=30000):
        """The value of a JavaScript expression in the page; a promise is awaited."""
        result = self.send("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True,
                           timeout=timeout_ms)
        if "exceptionDetails" in result:
            raise ProtocolError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        since = len(self.events)
        self.send("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired", since=since)

    def until(self, condition, timeout_ms=20000):
        """Waits in the page until a JavaScript condition holds, looked at after each frame."""
        self.evaluate(f"Module.okqPage.until(() => ({condition}), {timeout_ms})", timeout_ms + 5000)

    def click(self, selector):
        self.evaluate(f"document.querySelector({json.dumps(selector)}).click()")

    def tap(self, selector):
        """A finger's tap at the middle of an element, as a touch screen sends it."""
        x, y = self.evaluate(f"""(() => {{
          const box = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
          return [box.left + box.width / 2, box.top + box.height / 2];
        }})()""")
        self.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def emulate(self, width, height, scale, phone=False):
        """A window of that many CSS pixels, at that many device pixels to one
        (the zoom, or the display's density); a phone has a touch screen."""
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=scale,
                  mobile=phone)
        self.send("Emulation.setTouchEmulationEnabled", enabled=phone, maxTouchPoints=5 if phone else 1)

    def choose_file(self, selector, path):
        document = self.send("DOM.getDocument")
        node = self.send("DOM.querySelector", nodeId=document["root"]["nodeId"], selector=selector)
        self.send("DOM.setFileInputFiles", files=[path], nodeId=node["nodeId"])

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    # --- keys, as a keyboard sends them -------------------------------------
    MODIFIERS = {"Alt": 1, "Control": 2, "Meta": 4, "Shift": 8}

    def press(self, key, code=None, modifiers=(), text=None, key_code=0):
        mask = sum(self.MODIFIERS[m] for m in modifiers)
        common = dict(key=key, code=code or key, modifiers=mask, windowsVirtualKeyCode=key_code)
        if text is not None:
            self.send("Input.dispatchKeyEvent", type="keyDown", text=text, unmodifiedText=text, **common)
        else:
            self.send("Input.dispatchKeyEvent", type="rawKeyDown", **common)
        self.send("Input.dispatchKeyEvent", type="keyUp", **common)

    def type_text(self, text):
        for ch in text:
            if ch.isalpha():
                code, key_code = "Key" + ch.upper(), ord(ch.upper())
            elif ch.isdigit():
                code, key_code = "Digit" + ch, ord(ch)
            else:
                code, key_code = {" ": ("Space", 32), ".": ("Period", 190), "\\": ("Backslash", 220),
                                  "/": ("Slash", 191), "-": ("Minus", 189), ",": ("Comma", 188),
                                  ":": ("Semicolon", 186)}.get(ch, ("", 0))
            shift = ("Shift",) if ch.isupper() or ch == ":" else ()
            self.press(ch, code, shift, text=ch, key_code=key_code)

    def downloaded(self, timeout=20):
        """The name and bytes of the next finished download, one not yet taken."""
        begun = self.wait_event("Browser.downloadWillBegin", lambda p: p["guid"] not in self.downloads_taken,
                                timeout=timeout)
        self.downloads_taken.add(begun["guid"])
        self.wait_event("Browser.downloadProgress",
                        lambda p: p["guid"] == begun["guid"] and p["state"] == "completed", timeout)
        path = os.path.join(self.downloads, begun["guid"])
        if not os.path.exists(path):
            path = os.path.join(self.downloads, begun["suggestedFilename"])
        with open(path, "rb") as f:
            return begun["suggestedFilename"], f.read()
