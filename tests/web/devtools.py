"""A headless chromium of its own (its own profile folder, a debugging port it
chooses itself on loopback), driven through its DevTools protocol."""
import base64
import itertools
import json
import os
import urllib.request

import websocket

from web_site import SiteError, wait_for


class Browser:
    def __init__(self, site, width=1100, height=800):
        profile = site.path("chromium")
        os.makedirs(profile)
        # Port 0: chromium binds a free one and writes it to DevToolsActivePort.
        # --no-sandbox as the tests run as root in CI.
        self.process = site.start("chromium", [
            "chromium", "--headless=new", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
            "--user-data-dir=" + profile, "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-extensions", "--disable-sync",
            "--window-size=%d,%d" % (width, height), "about:blank"])
        active = os.path.join(profile, "DevToolsActivePort")

        def port():
            if self.process.poll() is not None:
                raise SiteError("chromium ended at once (%d): %s" % (self.process.returncode, site.output("chromium")))
            try:
                with open(active) as f:
                    return int(f.readline())
            except (OSError, ValueError):
                return None
        self.port = wait_for("chromium's DevTools port", port, 30)
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=5) as answer:
            pages = [t for t in json.load(answer) if t.get("type") == "page"]
        if not pages:
            raise SiteError("chromium shows no page")
        # Without an Origin header, as chromium refuses foreign origins on its socket.
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30, suppress_origin=True)
        self.ids = itertools.count(1)

    def call(self, method, **params):
        """Sends one command and returns its result; events meanwhile are passed over."""
        ident = next(self.ids)
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") != ident:
                continue
            if "error" in message:
                raise SiteError("%s failed: %s" % (method, message["error"].get("message")))
            return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise SiteError("the page's script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def open(self, url):
        """Navigates and waits until the document and what it loads are in."""
        self.call("Page.enable")
        self.call("Page.navigate", url=url)
        wait_for("the page " + url + " to load",
                 lambda: self.evaluate("document.location.href === %s && document.readyState === 'complete'"
                                       % json.dumps(url)), 15)

    def html(self):
        """The document as it stands now, read through the DOM (also with scripts disabled)."""
        root = self.call("DOM.getDocument", depth=-1)["root"]
        return self.call("DOM.getOuterHTML", nodeId=root["nodeId"])["outerHTML"]

    def picture(self, path):
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
        except (SiteError, OSError, websocket.WebSocketException):
            pass
        self.socket.close()
