#!/usr/bin/python3
"""tolvar-web as its users meet it: a real Prometheus scraping it and a real
browser showing its status page.

A temporary installation (account mode) watches two applications with real
engines; tolvar-web serves them on a loopback port. Application 1 reports
through HTTP push, application 2 through tolvar-notify; then application 1
stops reporting and hangs.
- Prometheus (a generated configuration, scrape and rule interval 1 s, its
  data in the temporary folder) loads the shipped alerting rules and shows
  tolvar_application_up 1 while heartbeats come and 0 after the hang, through
  its HTTP API, and the down alert pending.
- chromium (headless, its own profile, driven through the DevTools protocol)
  lists both applications, shows the hang on the open page within 2 s of the
  engine's notice without a reload, and shows the state with scripts
  disabled; no journal line is on the page, whoever may reach it. Pictures
  of the page land in OUT.
- promtool checks the rule file.
- A second machine's engines are its retained states on a real mosquitto,
  listed in the machine's servers list: the page shows both machines'
  applications grouped by machine (this one first), the other machine's
  hung one marked with "since" in words, a change of its state on the open
  page without a reload, and at a phone's 390 px no two boxes overlapping,
  nothing wider than the screen and no name wrapped inside a word.

usage: web_test.py --bin BUILD/bin --out FOLDER --rules tolvar-alerts.yml
Exit status 0 when all passes, 1 when a step fails, 77 when prometheus,
promtool, chromium, mosquitto, mosquitto_pub or python3-websocket are missing.
"""
import argparse
import datetime
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

TOOLS = ("prometheus", "promtool", "chromium", "mosquitto", "mosquitto_pub")
UNSTABLE_MS = 3000
APPS = [(1, "受注システム"), (2, "web-shop")]
HUNG_APP, LIVE_APP = "TOLVARAPP0001", "TOLVARAPP0002"
WATCHING = "監視中"
HUNG = "応答なし"
# How long the page may take to show the engine's change.
LIVE_LIMIT_S = 2.0
# A line each engine journals as it starts; the page must not show it.
JOURNALED = "監視ｻｰﾋﾞｽを開始しました"
# This machine and the other one, whose engines are only their retained states.
LOCAL_MACHINE, OTHER_MACHINE = "web-01", "web-02"
OTHER_APPS = [("TOLVARAPP0011", "在庫管理システム"), ("TOLVARAPP0012", "出荷")]
OTHER_HUNG_AGO_S = 12 * 60 + 30
OTHER_HUNG_SINCE = "12 分前から"
PHONE_WIDTH = 390

sys.dont_write_bytecode = True  # nothing written beside the sources
from web_site import Site, SiteError, check, free_port, http_get, log, run_proof, notify_id, wait_for  # noqa: E402
try:
    import websocket  # noqa: F401 (python3-websocket), used by devtools
    from devtools import Browser
    MISSING_MODULE = None
except ImportError as error:
    MISSING_MODULE = str(error)


class Heartbeats:
    """Application 1 pushes over HTTP, application 2 through tolvar-notify, every 300 ms until stopped."""

    def __init__(self, site, push_url):
        self.site, self.push_url = site, push_url
        self.sending = {HUNG_APP: True, LIVE_APP: True}
        self.last_push = None  # when the last push was sent: monotonic, and on the wall clock as metrics give times
        self.failure = None
        self.ended = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.ended.is_set():
            try:
                if self.sending[HUNG_APP]:
                    began, began_wall = time.monotonic(), time.time()  # the engine cannot have taken it before
                    status, body = http_get(self.push_url)
                    check(status is not None and 200 <= status < 300,
                          "the push to be taken, got %s %s" % (status, body[:200]))
                    self.last_push = began, began_wall
                if self.sending[LIVE_APP]:
                    self.site.tool("tolvar-notify", "alive", LIVE_APP, "0", str(UNSTABLE_MS), "0")
            except SiteError as error:
                self.failure = str(error)
                return
            self.ended.wait(0.3)

    def stop_pushes(self):
        """Stops application 1's heartbeats; when its last one was sent (monotonic)."""
        self.sending[HUNG_APP] = False
        time.sleep(0.35)  # a round under way ends
        return self.last_push[0]

    def close(self):
        self.ended.set()
        self.thread.join(10)

    def healthy(self):
        if self.failure:
            raise SiteError("a heartbeat failed: " + self.failure)
        return True


class Prometheus:
    def __init__(self, site, web_port, rules):
        self.port = free_port()
        config = site.path("prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: tolvar\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % (json.dumps(rules), web_port))
        self.process = site.start("prometheus", [
            "prometheus", "--config.file=" + config, "--storage.tsdb.path=" + site.path("prometheus-data"),
            "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"])
        wait_for("Prometheus to be ready", lambda: self.ended(site) or http_get(self.url("/-/ready"))[0] == 200, 30)

    def ended(self, site):
        if self.process.poll() is not None:
            raise SiteError("Prometheus ended (%d): %s" % (self.process.returncode, site.output("prometheus")))
        return False

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def api(self, path, **query):
        status, body = http_get(self.url(path + "?" + urllib.parse.urlencode(query)))
        check(status == 200, "Prometheus to answer %s, got %s %s" % (path, status, body[:300]))
        answer = json.loads(body)
        check(answer.get("status") == "success", "a successful answer from %s: %s" % (path, answer))
        return answer["data"]

    def values(self, expression):
        """{id: value} of an instant query."""
        return {r["metric"].get("id", ""): r["value"][1] for r in self.api("/api/v1/query", query=expression)["result"]}


class NoticeWatch:
    """tolvar-notify listen on the hung application: when its coded notice came."""

    def __init__(self, site):
        self.came = None
        self.process = subprocess.Popen([site.program("tolvar-notify"), "listen", HUNG_APP], env=site.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        start_new_session=True)
        site.processes.append(("tolvar-notify-listen", self.process, os.devnull))
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            if line.startswith("!") and self.came is None:
                self.came = time.monotonic()


# The state an application's part of the page shows: that part reaches from the
# first text that names it up to the largest element that names no other
# application; its state is the text of its element of class "state" where it
# has one, else all of it.
STATE_TEXT = """(() => {
  const id = %s, others = %s;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let node;
  while ((node = walker.nextNode()) && !node.textContent.includes(id)) {}
  if (!node) return null;
  let part = node.parentElement;
  while (part.parentElement && part.parentElement !== document.body &&
         !others.some(other => part.parentElement.textContent.includes(other))) part = part.parentElement;
  const state = part.querySelector(".state");
  return [part.innerText, state ? state.innerText : part.innerText];
})()"""


class Broker:
    """A mosquitto of the site on a free loopback port, and the other machine's retained states on it."""

    def __init__(self, site):
        self.site = site
        self.port = free_port()
        config = site.path("mosquitto.conf")
        with open(config, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\n" % self.port)
            if os.geteuid() == 0:
                f.write("user root\n")  # else it turns into an account that may not read the site
        self.process = site.start("mosquitto", ["mosquitto", "-c", config])
        wait_for("mosquitto to listen", lambda: self.ended() or self.accepts(), 15)

    def ended(self):
        if self.process.poll() is not None:
            raise SiteError("mosquitto ended (%d): %s" % (self.process.returncode, self.site.output("mosquitto")))
        return False

    def accepts(self):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", self.port)) == 0

    def publish_state(self, notify, name, state, said):
        """A state as the other machine's engine retains it; said: when it said it (Unix seconds)."""
        stamp = datetime.datetime.fromtimestamp(said, datetime.timezone.utc).isoformat(timespec="seconds")
        payload = json.dumps({"state": state, "id": notify, "machine": OTHER_MACHINE, "application": name,
                              "last_heartbeat": stamp, "hangs": 0, "time": stamp}, ensure_ascii=False)
        result = subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1", "-r",
                                 "-t", "tolvar/%s/%s/state" % (OTHER_MACHINE, notify), "-m", payload],
                                capture_output=True, text=True, timeout=30)
        check(result.returncode == 0, "mosquitto_pub to publish, got %d %s" % (result.returncode, result.stderr))


# Every box of the page's rows and machine heads, and each row's cells,
# must not overlap another; nothing is wider than the window; and a name
# that fits on a line is on one line.
LAYOUT_CHECK = """(() => {
  const area = r => r.width > 0 && r.height > 0;
  const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const named = e => (e.id || e.className || e.tagName) + " " + e.textContent.trim().slice(0, 30);
  const problems = [];
  const pairs = list => {
    const boxes = list.map(e => [e, e.getBoundingClientRect()]).filter(([, r]) => area(r));
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++)
        if (meet(boxes[i][1], boxes[j][1])) problems.push(named(boxes[i][0]) + " / " + named(boxes[j][0]));
  };
  pairs([...document.querySelectorAll("section.machine h2, section.machine p, tbody tr")]);
  for (const row of document.querySelectorAll("tbody tr")) pairs([...row.children]);
  for (const name of document.querySelectorAll("td.name")) {
    const range = document.createRange();
    range.selectNodeContents(name);
    const lines = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
    if (lines.size > 1 && name.textContent.length < 12) problems.push("the name wrapped: " + name.textContent);
  }
  const wide = document.documentElement.scrollWidth;
  if (wide > window.innerWidth) problems.push("the page is " + wide + " px wide in a window of " + window.innerWidth);
  return problems;
})()"""


def row_of(browser, key):
    """(class, mark, state, since) of the row of key, or None while it is not there."""
    return browser.evaluate("""(() => {
      const row = document.getElementById(%s);
      if (!row) return null;
      const text = c => (row.querySelector("td." + c) || {}).textContent || "";
      return [row.className, text("mark"), text("state"), text("since")];
    })()""" % json.dumps("app-" + key))


def journal_text(site, app):
    """All the application's journal files of the site, as text."""
    folder = site.path("log", app)
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), encoding="cp932", errors="replace") as f:
            text += f.read()
    return text


def shown(browser, app):
    """(the text of the application's part of the page, its state), or ("", "") while it is not there."""
    others = [notify_id(i) for i, _ in APPS if notify_id(i) != app]
    return browser.evaluate(STATE_TEXT % (json.dumps(app), json.dumps(others))) or ("", "")


class Proof:
    def __init__(self, options):
        self.options = options
        self.out = os.path.abspath(options.out)
        self.site = None
        self.heartbeats = None
        self.browser = None

    def prepare(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.site = Site(self.options.bin)
        self.site.write_settings(APPS)
        self.broker = Broker(self.site)
        self.site.tool("tolvar-reg", "set", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "MachineName", LOCAL_MACHINE)
        servers = "HKLM\\SOFTWARE\\TARN\\TOLVAR\\Servers\\0001"
        self.site.tool("tolvar-reg", "set", servers, "MqttUrl", "mqtt://127.0.0.1:%d" % self.broker.port)
        self.site.tool("tolvar-reg", "set", servers, "MachineName", OTHER_MACHINE)
        now = time.time()
        self.broker.publish_state(OTHER_APPS[0][0], OTHER_APPS[0][1], "hung", now - OTHER_HUNG_AGO_S)
        self.broker.publish_state(OTHER_APPS[1][0], OTHER_APPS[1][1], "watching", now - 5)
        for app_id, _ in APPS:
            self.site.start_engine(app_id)
        self.web_port = free_port()
        self.site.start_web(self.web_port)
        token = self.site.tool("tolvar-web", "token", "1").stdout.strip()
        check(token and token == self.site.tool("tolvar-web", "token", HUNG_APP).stdout.strip(),
              "one token for application 1, by number and by identifier")
        self.push_url = "http://127.0.0.1:%d/push/%s?action=0&unstable=%d&reboot=0" % (self.web_port, token,
                                                                                      UNSTABLE_MS)
        self.heartbeats = Heartbeats(self.site, self.push_url)

    def rules_check(self):
        result = subprocess.run(["promtool", "check", "rules", self.options.rules], capture_output=True, text=True)
        check(result.returncode == 0, "promtool to pass the rule file: %s" % (result.stdout + result.stderr).strip())
        log("promtool: " + result.stdout.strip().replace("\n", " / "))

    def prometheus_sees_heartbeats(self):
        self.prometheus = Prometheus(self.site, self.web_port, os.path.abspath(self.options.rules))
        both_up = {HUNG_APP: "1", LIVE_APP: "1"}
        wait_for("Prometheus to show both applications up",
                 lambda: self.heartbeats.healthy() and self.prometheus.values("tolvar_application_up") == both_up, 20)
        series = self.prometheus.api("/api/v1/series", **{"match[]": 'tolvar_application_up{id="%s"}' % HUNG_APP})
        check(len(series) == 1 and series[0].get("name") == APPS[0][1],
              "the application's name as a label, got %s" % series)
        # Every shipped rule loaded and evaluated against the real metrics without an error.
        def rules():
            found = [rule for group in self.prometheus.api("/api/v1/rules")["groups"] for rule in group["rules"]]
            return all(rule["health"] == "ok" for rule in found) and found
        loaded = wait_for("the rules evaluated", rules, 10)
        with open(self.options.rules) as f:
            shipped = f.read().count("- alert: ")
        check(len(loaded) == shipped and "TolvarApplicationDown" in [rule["name"] for rule in loaded],
              "the %d shipped rules loaded, got %s" % (shipped, [rule["name"] for rule in loaded]))

    def page_lists_applications(self):
        self.browser = Browser(self.site)
        self.page_url = "http://127.0.0.1:%d/" % self.web_port
        self.browser.open(self.page_url)
        for app_id, name in APPS:
            text, _ = wait_for("the page to show %s as watched" % notify_id(app_id),
                               lambda: shown(self.browser, notify_id(app_id))[1] == WATCHING and
                               shown(self.browser, notify_id(app_id)), 10)
            check(name in text, "the name %s beside %s, got %r" % (name, notify_id(app_id), text))
        wait_for("the engines' journals to have their start", lambda: all(
            JOURNALED in journal_text(self.site, notify_id(app_id)) for app_id, _ in APPS), 10)
        check(JOURNALED not in self.browser.html(), "no journal line on the page")
        self.browser.picture(os.path.join(self.out, "01-status-page.png"))

    def hang_shows_live(self):
        # A mark that only this load of the page carries: a reload would drop it.
        self.browser.evaluate("window.tolvarProofMark = 1")
        notices = NoticeWatch(self.site)
        time.sleep(0.3)  # listening before the hang can come
        last_beat = self.heartbeats.stop_pushes()
        seen = wait_for("the hang on the open page", lambda: shown(self.browser, HUNG_APP)[1] == HUNG and
                        time.monotonic(), UNSTABLE_MS / 1000 + 15, interval=0.02)
        check(self.browser.evaluate("window.tolvarProofMark") == 1, "the page not reloaded")
        wait_for("the engine's coded notice", lambda: notices.came, 5)
        log("hang: notice %.2f s, page %.2f s after the last heartbeat" % (notices.came - last_beat,
                                                                           seen - last_beat))
        check(seen - notices.came <= LIVE_LIMIT_S,
              "the page to show the hang within %.1f s of the notice, took %.2f s" % (LIVE_LIMIT_S,
                                                                                     seen - notices.came))
        check(seen - last_beat >= UNSTABLE_MS / 1000, "no hang shown before the unstable time")
        check(shown(self.browser, LIVE_APP)[1] == WATCHING, "the other application still watched")
        wait_for("the hang's since words on the open page",
                 lambda: (row_of(self.browser, HUNG_APP) or [""] * 4)[3] == "たった今から", 10)
        # The day's bar and figure come from the history, which has the hang a
        # moment later: the picture shows a hung row whose bar and figure agree.
        def day_has_the_hang():
            self.browser.open(self.page_url)
            return self.browser.evaluate("""(() => {
              const row = document.getElementById(%s);
              const cells = row ? row.querySelectorAll("td.bar i") : [];
              const uptime = row ? (row.querySelector("td.uptime") || {}).textContent : "";
              return cells.length > 0 && cells[cells.length - 1].className === "d" && uptime !== "100.0%%";
            })()""" % json.dumps("app-" + HUNG_APP))
        wait_for("the hang in the day's bar and figure", day_has_the_hang, 15, interval=0.5)
        self.browser.picture(os.path.join(self.out, "02-status-page-hang.png"))

    def page_shows_two_machines(self):
        self.browser.call("Emulation.setScriptExecutionDisabled", value=False)
        self.browser.open(self.page_url)
        other = [OTHER_MACHINE + "/" + notify for notify, _ in OTHER_APPS]
        hung = wait_for("the other machine's hung application on the page", lambda: row_of(self.browser, other[0]), 10)
        check("down" in hung[0].split() and hung[1] == "✖" and hung[2] == HUNG,
              "the other machine's hung application marked down with ✖, got %s" % hung)
        check(hung[3] == OTHER_HUNG_SINCE, "since when in words %r, got %r" % (OTHER_HUNG_SINCE, hung[3]))
        watched = row_of(self.browser, other[1])
        check(watched and watched[2] == WATCHING and "down" not in watched[0].split(),
              "the other machine's watched application, got %s" % watched)
        groups = self.browser.evaluate("""[...document.querySelectorAll("section.machine")].map(s =>
            [s.dataset.machine, [...s.querySelectorAll("td.id")].map(c => c.textContent)])""")
        check(groups == [[LOCAL_MACHINE, [notify_id(i) for i, _ in APPS]],
                         [OTHER_MACHINE, [notify for notify, _ in OTHER_APPS]]],
              "the applications grouped by machine, this one first, got %s" % groups)
        check("履歴" in self.browser.evaluate("document.querySelector('section.remote .history-note').textContent"),
              "the page to say where the other machine's history is")
        status, body = http_get(self.page_url + "api/applications")
        check(status == 200, "the API to answer, got %s" % status)
        listed = [(a["machine"], a["notify_id"], a["state"], a["remote"]) for a in json.loads(body)["applications"]]
        check(listed == [(LOCAL_MACHINE, notify_id(i), "hung" if notify_id(i) == HUNG_APP else "watching", False)
                         for i, _ in APPS] +
              [(OTHER_MACHINE, OTHER_APPS[0][0], "hung", True), (OTHER_MACHINE, OTHER_APPS[1][0], "watching", True)],
              "the API to list both machines' applications, got %s" % listed)
        self.browser.picture(os.path.join(self.out, "04-two-machines.png"))
        self.browser.call("Emulation.setDeviceMetricsOverride", width=PHONE_WIDTH, height=844, deviceScaleFactor=1,
                          mobile=True)
        try:
            problems = wait_for("the page laid out at %d px" % PHONE_WIDTH,
                                lambda: self.browser.evaluate("window.innerWidth") == PHONE_WIDTH and
                                [self.browser.evaluate(LAYOUT_CHECK)], 5)[0]
            self.browser.picture(os.path.join(self.out, "05-two-machines-%dpx.png" % PHONE_WIDTH))
            check(problems == [], "nothing overlapping or too wide at %d px: %s" % (PHONE_WIDTH, problems))
        finally:
            self.browser.call("Emulation.clearDeviceMetricsOverride")
        check(self.browser.evaluate(LAYOUT_CHECK) == [], "nothing overlapping at full width")

    def other_machine_change_shows_live(self):
        self.browser.evaluate("window.tolvarProofMark = 2")
        key = OTHER_MACHINE + "/" + OTHER_APPS[1][0]
        sent = time.monotonic()
        self.broker.publish_state(OTHER_APPS[1][0], OTHER_APPS[1][1], "hung", time.time())
        row = wait_for("the other machine's new hang on the open page",
                       lambda: (row_of(self.browser, key) or [""] * 4)[2] == HUNG and row_of(self.browser, key), 10,
                       interval=0.02)
        seen = time.monotonic()
        check(self.browser.evaluate("window.tolvarProofMark") == 2, "the page not reloaded")
        check(row[1] == "✖" and row[3] == "たった今から", "the new hang marked, since just now, got %s" % row)
        log("the other machine's change on the page %.2f s after it was published" % (seen - sent))
        check(seen - sent <= LIVE_LIMIT_S, "within %.1f s, took %.2f s" % (LIVE_LIMIT_S, seen - sent))
        self.browser.picture(os.path.join(self.out, "06-two-machines-change.png"))

    def prometheus_sees_hang(self):
        wait_for("Prometheus to show application 1 down and 2 up",
                 lambda: self.heartbeats.healthy() and
                 self.prometheus.values("tolvar_application_up") == {HUNG_APP: "0", LIVE_APP: "1"}, 15)
        stamp = float(self.prometheus.values("tolvar_last_heartbeat_timestamp_seconds")[HUNG_APP])
        sent = self.heartbeats.last_push[1]
        # Seconds precision, and the engine writes a heartbeat's time at most once a second.
        check(abs(stamp - sent) <= 3, "the last heartbeat's time %.0f, the last push sent at %.1f" % (stamp, sent))
        wait_for("the down alert pending for application 1 only",
                 lambda: self.prometheus.values('ALERTS{alertname="TolvarApplicationDown"}') == {HUNG_APP: "1"}, 10)

    def page_without_scripts(self):
        self.browser.call("Emulation.setScriptExecutionDisabled", value=True)
        self.browser.open(self.page_url)
        check(self.browser.evaluate("window.tolvarProofMark") is None, "a new load of the page")
        html = self.browser.html()
        check(HUNG_APP in html and LIVE_APP in html, "both applications on the page without scripts")
        check(shown(self.browser, HUNG_APP)[1] == HUNG, "the hang shown without scripts")
        check(shown(self.browser, LIVE_APP)[1] == WATCHING, "the watched application shown without scripts")
        check(JOURNALED not in html, "no journal line on the page without scripts")
        self.browser.picture(os.path.join(self.out, "03-status-page-no-script.png"))

    def run(self):
        steps = [
            ("the rule file passes promtool", self.rules_check),
            ("two applications watched, tolvar-web serving, heartbeats coming", self.prepare),
            ("Prometheus scrapes: both up, the rules loaded", self.prometheus_sees_heartbeats),
            ("the status page lists both applications", self.page_lists_applications),
            ("a hang shows on the open page", self.hang_shows_live),
            ("Prometheus scrapes: the hung one down, its alert pending", self.prometheus_sees_hang),
            ("the page shows the state without scripts", self.page_without_scripts),
            ("two machines on one page, grouped, the down one marked, also at a phone's width",
             self.page_shows_two_machines),
            ("a change on the other machine shows on the open page", self.other_machine_change_shows_live),
        ]
        for name, step in steps:
            began = time.monotonic()
            step()
            log("passed: %s (%.1f s)" % (name, time.monotonic() - began))

    def close(self, failed):
        if self.heartbeats:
            self.heartbeats.close()
        if self.browser:
            self.browser.close()
        if self.site:
            self.site.close(failed)


def main():
    parser = argparse.ArgumentParser(description="Proves tolvar-web with a real Prometheus and a real browser.")
    parser.add_argument("--bin", required=True, help="the build's program folder")
    parser.add_argument("--out", required=True, help="where the pictures of the page go")
    parser.add_argument("--rules", required=True, help="the alerting rule file")
    options = parser.parse_args()

    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if MISSING_MODULE:
        missing.append("python3-websocket (%s)" % MISSING_MODULE)
    return run_proof("web", lambda: Proof(options), missing)

if __name__ == "__main__":
    sys.exit(main())
