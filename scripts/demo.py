#!/usr/bin/env python3
"""Tolvar at work in your own account: what `make run` starts.

usage: scripts/demo.py [open|up|env|clean] [BUILD]   (default: open build)

  open   sets up the demonstration once, starts what does not run, and opens
         the console on it
  up     the same without the console
  env    the shell lines that put the build's tools on the demonstration's
         folders: eval "$(scripts/demo.py env)"
  clean  stops everything the demonstration started and removes its folders

Everything lives in the account's own folders (account mode): the settings,
registry, services, their logs and the journals in
$XDG_STATE_HOME/tolvar-demo (~/.local/state/tolvar-demo), the run-time files
in $XDG_RUNTIME_DIR/tolvar-demo. Nothing of the machine is touched. The
supervisor runs three automatic services there: the engine of the
demonstration application TOLVARAPP0001, tolvar-demo-app that sends its
heartbeats, and tolvar-web on loopback (127.0.0.1:8090, or the first free
port after it; TOLVAR_DEMO_LISTEN=ADDRESS:PORT chooses another). They keep
running after the console closes; a second `make run` reuses them.
"""
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
from xml.sax.saxutils import escape

DEFAULT_BUILD = "build"
APP_ID = 1
ENGINE = "TOLVARAPP%04d" % APP_ID
COMPANION = "tolvar-demo-app"
WEB = "tolvar-web"
APP_NAME = "デモ (tolvar-demo-app)"
DEFAULT_PORT = 8090
REGISTRY_KEY = "HKLM\\SOFTWARE\\TARN\\TOLVAR"
PROGRAMS = ("TolvarConsole", "Pingra", "tolvar-sc", "tolvar-reg", "tolvar-supervisor", "tolvar-web", COMPANION)


class DemoError(Exception):
    pass


def say(text):
    print("demo: " + text, flush=True)


def wait_for(what, probe, timeout):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise DemoError("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(0.1)


class Demo:
    def __init__(self, build):
        self.named_build = [] if build == DEFAULT_BUILD else [shlex.quote(build)]
        self.bin = os.path.abspath(os.path.join(build, "bin"))
        self.man = os.path.abspath(os.path.join(build, "man"))
        home = os.environ.get("HOME") or os.path.expanduser("~")
        state_home = os.environ.get("XDG_STATE_HOME") or os.path.join(home, ".local", "state")
        self.state = os.path.join(state_home, "tolvar-demo")
        runtime_home = os.environ.get("XDG_RUNTIME_DIR")
        self.runtime = (os.path.join(runtime_home, "tolvar-demo") if runtime_home and os.path.isdir(runtime_home)
                        else os.path.join(self.state, "run"))
        self.variables = {
            "TOLVAR_MODE": "account",
            "TOLVAR_REGISTRY_DIR": self.state,
            "TOLVAR_SETTINGS_DIR": self.state,
            "TOLVAR_RUNTIME_DIR": self.runtime,
        }
        self.env = dict(os.environ, **self.variables)

    def path(self, *names):
        return os.path.join(self.state, *names)

    def tool(self, name, *args, check=True):
        result = subprocess.run([os.path.join(self.bin, name), *args], env=self.env, capture_output=True,
                                text=True, timeout=120)
        if check and result.returncode != 0:
            raise DemoError("%s %s failed (%d): %s" % (name, " ".join(args), result.returncode,
                                                       (result.stderr or result.stdout).strip()))
        return result

    def services(self):
        """Each service's state name, from the table in the demonstration's folder."""
        listed = json.loads(self.tool("tolvar-sc", "list", "--json").stdout or "[]")
        return {service["name"]: service["state_name"] for service in listed}

    # ---- set-up ---------------------------------------------------------------

    def check_build(self):
        missing = [name for name in PROGRAMS if not os.access(os.path.join(self.bin, name), os.X_OK)]
        if missing:
            raise DemoError("not built yet in %s: %s (make build)" % (self.bin, ", ".join(missing)))

    def write_settings(self):
        """SYSTEM201 from the console's own template, with the demonstration application in it."""
        target = self.path("SYSTEM201")
        if os.path.exists(target):
            return
        with open(os.path.join(self.bin, "org201.xml"), "rb") as f:
            text = f.read().decode("cp932")
        template = re.search(r"<Initialize>\s*(<Application Id=\"0\">.*?</Application>)", text, re.S)
        if not template:
            raise DemoError("org201.xml has no application template")
        application = template.group(1).replace('Id="0"', 'Id="%d"' % APP_ID, 1)
        application = application.replace("<Name></Name>", "<Name>%s</Name>" % escape(APP_NAME), 1)
        application = application.replace("<FileDir></FileDir>",
                                          "<FileDir>%s</FileDir>" % escape(self.journals()), 1)
        text, added = re.subn(r"<Applications MaxIndex=\"0\">(\s*)</Applications>",
                              lambda m: '<Applications MaxIndex="%d">%s%s%s</Applications>'
                              % (APP_ID, m.group(1), application, m.group(1)), text)
        if added != 1:
            raise DemoError("org201.xml has no empty list of applications")
        os.makedirs(self.journals(), exist_ok=True)
        with open(target + ".new", "wb") as f:
            f.write(text.encode("cp932"))
        os.rename(target + ".new", target)

    def journals(self):
        return self.path("Log", ENGINE)  # where the console puts a new application's journals too

    def register_services(self):
        known = self.services()
        if ENGINE not in known:
            self.tool("Pingra", "-i", str(APP_ID))  # automatic, as the console's 監視開始 registers it
        if COMPANION not in known:
            self.tool("tolvar-sc", "create", "--start", "auto", COMPANION, os.path.join(self.bin, COMPANION), ENGINE)
        if WEB not in known:
            # Kept where tolvar-web reads it, so that the page's address is known again later.
            listen = os.environ.get("TOLVAR_DEMO_LISTEN") or "127.0.0.1:%d" % free_port(DEFAULT_PORT)
            self.tool("tolvar-reg", "set", REGISTRY_KEY, "WebListen", listen)
            self.tool("tolvar-sc", "create", "--start", "auto", WEB, os.path.join(self.bin, WEB))

    def supervisor_pid(self):
        """The pid of the supervisor this demonstration started, while it runs."""
        try:
            with open(self.path("supervisor.pid")) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            return None
        return pid if is_supervisor(pid) else None

    def start_supervisor(self):
        """The supervisor in a session of its own, so that it outlives this script and its terminal.

        It starts the automatic services itself."""
        with open(self.path("supervisor.log"), "ab") as log:
            supervisor = subprocess.Popen(
                [os.path.join(self.bin, "tolvar-supervisor"), "--state", self.state, "--runtime", self.runtime],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        with open(self.path("supervisor.pid"), "w") as f:
            f.write("%d\n" % supervisor.pid)
        return supervisor

    def up(self):
        self.check_build()
        for folder in (self.state, self.runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.write_settings()
        self.register_services()
        supervisor = None
        if self.supervisor_pid():
            self.tool("tolvar-sc", "boot")  # what stopped since, started again
        else:
            say("starting the supervisor")
            supervisor = self.start_supervisor()
        def settled():
            ended = supervisor is not None and supervisor.poll() is not None
            return ended or all(self.services().get(name) == "RUNNING" for name in (ENGINE, COMPANION, WEB))
        wait_for("the services to run", settled, 60)
        if supervisor is not None and supervisor.poll() is not None:
            raise DemoError("the supervisor ended at once; see " + self.path("supervisor.log"))
        page = self.page()
        wait_for("tolvar-web to answer on " + page, lambda: http_status(page + "metrics") == 200, 30)
        self.tell(page)

    def page(self):
        return "http://%s/" % self.tool("tolvar-reg", "get", REGISTRY_KEY, "WebListen").stdout.strip()

    def tell(self, page):
        say("the console shows %s, %s, kept alive by %s" % (ENGINE, APP_NAME, COMPANION))
        say("the status page: " + page)
        say("a hang: eval \"$(%s)\"; tolvar-sc stop %s   (10 s later: 応答なし)"
            % (" ".join(["scripts/demo.py", "env"] + self.named_build), COMPANION))
        say("the recovery: tolvar-sc start " + COMPANION)
        say("the man pages: man -l %s/tolvar-sc.1.gz" % self.man)
        say("everything stays running after the console closes; remove it all with make run-clean")

    # ---- the rest ---------------------------------------------------------------

    def print_env(self):
        lines = ["export %s=%s" % (name, shlex.quote(value)) for name, value in self.variables.items()]
        lines.append("export PATH=%s:\"$PATH\"" % shlex.quote(self.bin))
        print("\n".join(lines))

    def open(self):
        self.up()
        run_console = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run-console.sh")
        os.execve(run_console, [run_console, os.path.dirname(self.bin)], self.env)

    def clean(self):
        self.stop_supervisor()
        if os.path.exists(self.path("HKLM.db")) and os.access(os.path.join(self.bin, "tolvar-sc"), os.X_OK):
            self.tool("tolvar-sc", "stop-all")  # any service started without the supervisor
        for folder in (self.runtime, self.state):
            if os.path.lexists(folder):
                shutil.rmtree(folder)
        say("removed %s and %s" % (self.state, self.runtime))

    def stop_supervisor(self):
        """SIGTERM to the supervisor it started, which stops every service; then waits for its end."""
        pid = self.supervisor_pid()
        if not pid:
            return
        say("stopping the supervisor and its services")
        os.kill(pid, signal.SIGTERM)
        wait_for("the supervisor to stop", lambda: not is_supervisor(pid), 60)


def is_supervisor(pid):
    """Whether pid is still a supervisor (a pid may be reused; an ended one has no command line)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            program = f.read().split(b"\0")[0]
        return os.path.basename(program) == b"tolvar-supervisor"
    except OSError:
        return False


def free_port(first):
    """The first port from first on that nobody listens to on loopback."""
    for port in range(first, first + 100):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise DemoError("no free port from %d to %d" % (first, first + 99))


def http_status(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code
    except (urllib.error.URLError, OSError):
        return None


def main(argv):
    args = argv[1:]
    command = args.pop(0) if args and args[0] in ("open", "up", "env", "clean") else "open"
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    demo = Demo(args[0] if args else DEFAULT_BUILD)
    try:
        {"open": demo.open, "up": demo.up, "env": demo.print_env, "clean": demo.clean}[command]()
    except (DemoError, subprocess.TimeoutExpired, OSError) as error:
        print("demo: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
