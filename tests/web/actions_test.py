#!/usr/bin/python3
"""Acting from the status page and the API, as a team on call would, against
a real tolvar-web and real engines, with a real headless chromium.

Two applications, each with a restart command of its own (a file touched).
- An operator (alice, named in WebOperators) logs in: the page offers the
  actions; she silences application 2 with a reason, ends the silence,
  acknowledges application 1's hang with a comment and restarts it; each
  engine honours each, the API shows it, and the incident history names her.
  She adds a note to application 1's incident, then stops application 2's
  monitoring and starts it again; its engine stops and watches again.
- Application 2 is restarted through the API with an operator's key: its own
  command runs, not application 1's. A read-only key may not act; a revoked
  key is refused at once.
- An operator's key plans a maintenance window for application 2 (its row
  on the page shows it) and removes it, and writes a check; a body that
  says nothing sound is refused with why, and nothing is written.
- A viewer (bob) gets no actions, and his requests are refused: neither a
  note nor a stop; he reads the hangs' timeline, an anonymous reader does not.
- A page of another origin, in a browser that holds alice's credentials,
  cannot act; nor can a request with her password from another origin, even
  with her page's token.

usage: actions_test.py --bin BUILD/bin --out FOLDER
Exit status 0 when all passes, 1 when a step fails, 77 when chromium or
python3-websocket is missing.
"""
import argparse
import base64
import datetime
import json
import os
import re
import shutil
import sys
import time
import urllib.error
import urllib.request

UNSTABLE_MS = 1500
APPS = [(1, "受注システム"), (2, "在庫")]
HUNG_APP, LIVE_APP = "TOLVARAPP0001", "TOLVARAPP0002"
# bcrypt at cost 4 of "right horse" and of "other".
ALICE = ("alice", "right horse", "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm")
BOB = ("bob", "other", "$2b$04$8sI7XgGpXlno6Wm0GfhG..BQZzW7TJaDw0M1igSEliwHOHGir3pq6")

sys.dont_write_bytecode = True  # nothing written beside the sources
from web_site import Site, SiteError, check, free_port, http_get, log, run_proof, wait_for  # noqa: E402
try:
    import websocket  # noqa: F401 (python3-websocket), used by devtools
    from devtools import Browser
    MISSING_MODULE = None
except ImportError as error:
    MISSING_MODULE = str(error)


def basic(user):
    return "Basic " + base64.b64encode(("%s:%s" % (user[0], user[1])).encode()).decode()


def http(method, url, headers=None, body=None, timeout=10.0):
    """(status, parsed JSON or text) of a request."""
    request = urllib.request.Request(url, data=body.encode() if body is not None else None, method=method,
                                     headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            status, data = answer.status, answer.read()
    except urllib.error.HTTPError as error:
        status, data = error.code, error.read()
    try:
        return status, json.loads(data)
    except ValueError:
        return status, data.decode(errors="replace")


def awaited(browser, expression):
    """The value of a script expression whose promise is awaited."""
    result = browser.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
    if "exceptionDetails" in result:
        raise SiteError("the page's script failed: %s" % result["exceptionDetails"].get("text"))
    return result["result"].get("value")


class Proof:
    def __init__(self, options):
        self.out = os.path.abspath(options.out)
        os.makedirs(self.out, exist_ok=True)
        self.site = Site(options.bin)
        self.browser = None
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port

    def marker(self, app_id):
        return self.site.path("restarted-%d" % app_id)

    def application(self, app_id, user=ALICE):
        status, body = http("GET", self.base + "/api/applications", {"Authorization": basic(user)})
        check(status == 200, "the API to answer, got %s %s" % (status, body))
        return next(a for a in body["applications"] if a["id"] == app_id)

    def incidents(self, app_id):
        status, body = http("GET", self.base + "/api/applications/%d/incidents" % app_id, {"Authorization": basic(ALICE)})
        check(status == 200, "the incidents, got %s %s" % (status, body))
        return body["incidents"]

    def prepare(self):
        site = self.site
        site.write_settings(APPS)
        machine = "HKLM\\SOFTWARE\\TARN\\TOLVAR"
        site.tool("tolvar-reg", "set", machine, "WebOperators", "alice")
        site.tool("tolvar-reg", "set", machine, "RestartCommand", "touch " + site.path("restarted-machine"))
        for app_id, _ in APPS:
            site.tool("tolvar-reg", "set", machine + "\\Applications\\%04d" % app_id, "RestartCommand",
                      "touch " + self.marker(app_id))
        config = site.path("web.yml")
        with open(config, "w") as f:
            f.write("basic_auth_users:\n  %s: '%s'\n  %s: '%s'\n" % (ALICE[0], ALICE[2], BOB[0], BOB[2]))
        for app_id, _ in APPS:
            site.start_engine(app_id)
        site.start_web(self.port, "--web-config", config)
        # Application 1 says it is there once, then hangs; application 2 is quiet, waiting.
        wait_for("the engine of %s to listen" % HUNG_APP,
                 lambda: site.tool("tolvar-notify", "alive", HUNG_APP, "0", str(UNSTABLE_MS), "0",
                                   check_status=False).returncode == 0, 30)
        wait_for("the hang of %s" % HUNG_APP, lambda: self.application(1)["state"] == "hung", 30)

    def operator_acts_from_the_page(self):
        self.browser = Browser(self.site)
        self.browser.call("Network.enable")
        self.browser.call("Network.setExtraHTTPHeaders", headers={"Authorization": basic(ALICE)})
        self.browser.open(self.base + "/")
        check(self.browser.evaluate("!!document.getElementById('actions')"), "the actions on an operator's page")
        # The page asks before each action: yes, here.
        self.browser.evaluate("window.confirm = () => true")

        def act(app_id, action, **fields):
            self.browser.evaluate("""(() => {
              const form = document.getElementById("action-form");
              form.elements.app.value = %s;
              const fields = %s;
              for (const name in fields) form.elements[name].value = fields[name];
              document.getElementById("action-result").className = "";
              document.querySelector('button[data-action="%s"]').click();
            })()""" % (json.dumps(str(app_id)), json.dumps(fields), action))
            result = wait_for("the page to show the answer to %s" % action, lambda: self.browser.evaluate(
                "(r => r.className && [r.className, r.textContent])(document.getElementById('action-result'))"), 15)
            check(result[0] == "done", "%s done, the page says %s" % (action, result[1]))
            check("web:alice" in result[1], "the page to name who acted: %s" % result[1])

        act(2, "silence", minutes="30", reason="点検")
        wait_for("the silence of %s" % LIVE_APP, lambda: self.application(2)["silenced_until"], 15)
        wait_for("the silence in the history with its author", lambda: any(
            i["kind"] == "silence" and "(web:alice)" in (i["detail"] or "") and "点検" in i["detail"]
            for i in self.incidents(2)), 15)
        self.browser.picture(os.path.join(self.out, "actions-01-silenced.png"))
        act(2, "unsilence")
        wait_for("the silence of %s to end" % LIVE_APP, lambda: not self.application(2)["silenced_until"], 15)
        act(1, "acknowledge", comment="見ています")
        wait_for("the acknowledgement with its comment", lambda: self.application(1)["acknowledged_by"] == "web:alice: 見ています", 15)
        wait_for("the acknowledgement in the history", lambda: any(
            i["kind"] == "acknowledgement" and i["detail"] == "web:alice: 見ています" for i in self.incidents(1)), 15)
        act(1, "restart")
        wait_for("application 1's own restart command", lambda: os.path.exists(self.marker(1)), 15)
        check(not os.path.exists(self.marker(2)) and not os.path.exists(self.site.path("restarted-machine")),
              "no other restart command run")
        act(1, "note", note="DB の再起動待ち")
        wait_for("tolvar-web to hand on the note with its author",
                 lambda: "note of %s by web:alice" % HUNG_APP in self.site.output("tolvar-web"), 15)
        wait_for("the restart asked and the note in the history, each with its author", lambda: {
            (i["kind"], i["detail"]) for i in self.incidents(1)} >= {
            ("restart", "web:alice"), ("note", "web:alice: DB の再起動待ち")}, 15)
        act(2, "stop")
        wait_for("the engine of %s to stop" % LIVE_APP, lambda: self.application(2)["state"] == "stopped", 30)
        act(2, "start")
        wait_for("the engine of %s to watch again" % LIVE_APP, lambda: self.application(2)["state"] != "stopped", 30)
        wait_for("the stop and the start asked in the history, each with its author", lambda: {
            (i["kind"], i["detail"]) for i in self.incidents(2)} >= {
            ("stop_asked", "web:alice"), ("start_asked", "web:alice")}, 15)
        log_text = self.site.output("tolvar-web")
        check("stop of %s by web:alice" % LIVE_APP in log_text and "start of %s by web:alice" % LIVE_APP in log_text,
              "tolvar-web's log to name who stopped and started monitoring")
        status, body = http("GET", self.base + "/api/applications/1/incidents", {"Authorization": basic(ALICE)})
        check(any(e["kind"] == "acknowledgement" and e["by"] == "web:alice" and e["text"] == "見ています"
                  for t in body["timeline"] for e in t["events"]), "the acknowledgement in the hang's timeline: %s" % body)
        self.browser.open(self.base + "/")
        timeline = self.browser.evaluate("(t => t ? t.textContent : '')(document.getElementById('timeline'))")
        check("確認 web:alice: 見ています" in timeline, "the hang's timeline on alice's page: %s" % timeline)
        self.browser.picture(os.path.join(self.out, "actions-02-done.png"))

    def keys_act_and_are_revoked(self):
        operator = self.site.tool("tolvar-web", "key", "add", "chat", "operator").stdout.strip()
        reader = self.site.tool("tolvar-web", "key", "add", "grafana", "read").stdout.strip()
        restart = self.base + "/api/applications/2/restart"
        status, body = http("POST", restart, {"Authorization": "Bearer " + reader}, "")
        check(status == 403, "a read-only key refused, got %s %s" % (status, body))
        status, body = http("GET", self.base + "/api/applications/2/incidents", {"Authorization": "Bearer " + reader})
        check(status == 200, "a read-only key reads the incidents, got %s" % status)
        status, body = http("POST", restart, {"Authorization": "Bearer " + operator}, "")
        check(status == 200 and body.get("by") == "api:chat", "the operator's key restarts, got %s %s" % (status, body))
        wait_for("application 2's own restart command", lambda: os.path.exists(self.marker(2)), 15)
        self.site.tool("tolvar-web", "key", "revoke", "chat")
        status, body = http("POST", self.base + "/api/applications/2/silence", {"Authorization": "Bearer " + operator},
                            '{"minutes": 5}')
        check(status == 401, "a revoked key refused at once, got %s %s" % (status, body))

    def settings_through_the_api(self):
        key = {"Authorization": "Bearer " + self.site.tool("tolvar-web", "key", "add", "deploy", "operator").stdout.strip()}
        start = datetime.datetime.now().astimezone().replace(microsecond=0) + datetime.timedelta(days=1)
        window = {"name": "deploy", "target": 2, "reason": "リリース", "schedule": "once %s %s" % (
            start.isoformat(), (start + datetime.timedelta(hours=1)).isoformat())}
        status, body = http("POST", self.base + "/api/maintenance", key, json.dumps(window))
        check(status == 200 and body.get("by") == "api:deploy", "the window written, got %s %s" % (status, body))
        status, body = http("GET", self.base + "/api/maintenance")
        check([w["name"] for w in body["windows"]] == ["deploy"], "the window in the API, got %s" % body)
        self.browser.open(self.base + "/")
        cell = self.browser.evaluate("(c => c && c.textContent)(document.querySelector('#app-%s td.maintenance'))" % LIVE_APP)
        check(cell and cell.startswith("次の保守 deploy "), "the next window in application 2's row, got %s" % cell)
        self.browser.picture(os.path.join(self.out, "actions-03-window.png"))
        status, body = http("POST", self.base + "/api/maintenance", key, '{"name": "x", "target": 2, "schedule": "weekly someday"}')
        check(status == 400 and body.get("error"), "a window that is none refused with why, got %s %s" % (status, body))
        status, body = http("DELETE", self.base + "/api/maintenance/deploy", key)
        check(status == 200, "the window removed, got %s %s" % (status, body))
        check(http("GET", self.base + "/api/maintenance")[1]["windows"] == [], "no window left")
        check_url = self.base + "/api/applications/2/check"
        status, body = http("PUT", check_url, key, '{"kind": "tcp", "host": "127.0.0.1"}')
        check(status == 400 and "ﾎﾟｰﾄ" in body.get("error", ""), "a check without a port refused with why, got %s %s" % (status, body))
        status, body = http("PUT", check_url, key, '{"kind": "none"}')
        check(status == 200, "the check written by tolvar-web's account, got %s %s" % (status, body))

    def viewer_cannot_act(self):
        self.browser.call("Network.setExtraHTTPHeaders", headers={"Authorization": basic(BOB)})
        self.browser.open(self.base + "/")
        check(not self.browser.evaluate("!!document.getElementById('actions')"), "no actions on a viewer's page")
        status = awaited(self.browser, """fetch("api/applications/1/silence", {method: "POST",
            headers: {"Content-Type": "application/json", "X-Tolvar-Token": "0"}, body: '{"minutes": 5}'})
            .then(r => r.status)""")
        check(status == 403, "a viewer's action refused, got %s" % status)
        for action, body in (("note", '{"text": "x"}'), ("stop", "")):
            status, answer = http("POST", self.base + "/api/applications/1/" + action,
                                  {"Authorization": basic(BOB), "Content-Type": "application/json"}, body)
            check(status == 403, "a viewer's %s refused, got %s %s" % (action, status, answer))
        check(self.browser.evaluate("!!document.getElementById('timeline')"), "the timeline on a viewer's page")
        status, page = http("GET", self.base + "/")
        check(status == 200 and 'id="timeline"' not in page and "見ています" not in page,
              "no timeline, note or comment for an anonymous reader")

    def forged_requests_refused(self):
        # alice's token, as her page had it.
        status, page = http("GET", self.base + "/", {"Authorization": basic(ALICE)})
        token = re.search(r'data-token="([0-9a-f]{64})"', page).group(1)
        silence = self.base + "/api/applications/1/silence"
        for origin in ("http://evil.example", "http://127.0.0.1:%d" % free_port(), None):
            headers = {"Authorization": basic(ALICE), "X-Tolvar-Token": token, "Content-Type": "application/json"}
            if origin:
                headers["Origin"] = origin
            status, body = http("POST", silence, headers, '{"minutes": 5}')
            check(status == 403, "a request from %s refused with alice's password and token, got %s" % (origin, status))
            status, body = http("POST", self.base + "/api/applications/2/stop", headers, "")
            check(status == 403, "a stop from %s refused with alice's password and token, got %s" % (origin, status))
        # Another site's page in a browser that sends alice's password by itself.
        other_port = free_port()
        self.site.start("other-site", ["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(other_port),
                                       "--directory", self.site.path("home")])
        with open(self.site.path("home", "forged.html"), "w") as f:
            f.write("<!DOCTYPE html><title>forged</title>")
        self.browser.call("Network.setExtraHTTPHeaders", headers={"Authorization": basic(ALICE)})
        wait_for("the other site", lambda: http_get("http://127.0.0.1:%d/forged.html" % other_port)[0] == 200, 15)
        self.browser.open("http://127.0.0.1:%d/forged.html" % other_port)
        # Answered (opaquely) once the promise settles: the server has decided by then.
        awaited(self.browser, """fetch(%s, {method: "POST", mode: "no-cors", credentials: "include",
            headers: {"Content-Type": "text/plain"}, body: '{"minutes": 5}'}).then(() => true, () => true)"""
                % json.dumps(silence))
        check(not self.application(1)["silenced_until"], "no silence from another site's page")
        check("silence of %s" % HUNG_APP not in self.site.output("tolvar-web"), "tolvar-web to hand on no forged silence")

    def run(self):
        steps = [
            ("two engines, tolvar-web with an operator and a viewer", self.prepare),
            ("an operator silences, ends the silence, acknowledges, restarts, adds a note, stops and starts monitoring "
             "from the page", self.operator_acts_from_the_page),
            ("keys: an operator's acts, a read-only one may not, a revoked one is refused", self.keys_act_and_are_revoked),
            ("an operator's key plans and removes a window and writes a check", self.settings_through_the_api),
            ("a viewer sees no action and may not act", self.viewer_cannot_act),
            ("forged requests from another origin are refused", self.forged_requests_refused),
        ]
        for name, step in steps:
            began = time.monotonic()
            step()
            log("passed: %s (%.1f s)" % (name, time.monotonic() - began))

    def close(self, failed):
        if self.browser:
            self.browser.close()
        self.site.close(failed)


def main():
    parser = argparse.ArgumentParser(description="Proves the actions of tolvar-web with a real browser.")
    parser.add_argument("--bin", required=True, help="the build's program folder")
    parser.add_argument("--out", required=True, help="where the pictures of the page go")
    options = parser.parse_args()
    missing = [tool for tool in ("chromium",) if not shutil.which(tool)]
    if MISSING_MODULE:
        missing.append("python3-websocket (%s)" % MISSING_MODULE)
    return run_proof("web_actions", lambda: Proof(options), missing)

if __name__ == "__main__":
    sys.exit(main())
