"""A temporary installation in the account mode for the web server's proof and
benchmark: settings, registry and runtime folders of its own, the built
programs run from the build's program folder, and every process it starts
stopped again (its whole process group) when it is closed."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


# ctest's code for a test that was skipped.
SKIP = 77


class SiteError(Exception):
    pass


def log(text):
    print("web: " + text, flush=True)


def check(condition, what):
    if not condition:
        raise SiteError("expected " + what)


def wait_for(what, probe, timeout=15.0, interval=0.05):
    """Polls probe until it gives something true; fails with what after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise SiteError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def notify_id(app_id):
    return "TOLVARAPP%04d" % app_id


def http_get(url, timeout=5.0):
    """(status, body) of a GET; (None, reason) when nothing answers."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()
    except (urllib.error.URLError, OSError) as error:
        return None, str(error)


def settings_xml(apps, log_folder):
    """SYSTEM201 in the console's schema; apps is a list of (id, name)."""
    def call(subject, body, lines):
        return ("<Call><Name>n</Name><MailSubject>%s</MailSubject><MailBody>%s</MailBody><Log><Enable>%d</Enable>"
                "<MaxLine>%d</MaxLine></Log><Options><I>1</I></Options></Call>"
                % (subject, body, 1 if lines else 0, lines or 50))
    xml = '<?xml version="1.0"?>\r\n<Tolvar><Setup/><Applications MaxIndex="%d">' % max(i for i, _ in apps)
    for app_id, name in apps:
        xml += ('<Application Id="%d"><Basic><Name>%s</Name><BatchPath></BatchPath></Basic>'
                "<Jounal><FileSaveEnable>1</FileSaveEnable><FileSaveType>0</FileSaveType>"
                "<SaveInterVal>0</SaveInterVal><FileDir>%s</FileDir></Jounal><Calls>%s%s%s</Calls><Admins/>"
                "</Application>" % (app_id, name, os.path.join(log_folder, notify_id(app_id)),
                                    call("[トルバー] 応答なし", "応答がありません。", 20),
                                    call("[トルバー] 再起動しました", "再起動後の応答を確認しました。", 0),
                                    call("[トルバー] 定時", "定時です。", 0)))
    return xml + "</Applications><SystemDef/><Initialize/></Tolvar>\r\n"


class Site:
    def __init__(self, bin_folder):
        self.bin = os.path.abspath(bin_folder)
        self.root = tempfile.mkdtemp(prefix="tolvar-web-")
        self.processes = []  # (name, Popen, log path), stopped in reverse order
        self.services_started = False
        self.env = dict(os.environ)
        for name in ("settings", "registry", "run", "log", "home"):
            os.makedirs(self.path(name), mode=0o700)
        self.env.update({
            "TOLVAR_MODE": "account",
            "TOLVAR_SETTINGS_DIR": self.path("settings"),
            "TOLVAR_REGISTRY_DIR": self.path("registry"),
            "TOLVAR_RUNTIME_DIR": self.path("run"),
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("home", ".config"),
            "XDG_STATE_HOME": self.path("home", ".local", "state"),
            "XDG_RUNTIME_DIR": self.path("home", "run"),
            "LANG": "C.UTF-8",
        })

    def path(self, *names):
        return os.path.join(self.root, *names)

    def program(self, name):
        return os.path.join(self.bin, name)

    def write_settings(self, apps):
        """Replaced as the console replaces it: a new file renamed over the old one."""
        target = self.path("settings", "SYSTEM201")
        with open(target + ".new", "wb") as f:
            f.write(settings_xml(apps, self.path("log")).encode("cp932"))
        os.rename(target + ".new", target)

    def tool(self, name, *args, check_status=True, timeout=30):
        command = [self.program(name), *args]
        try:
            result = subprocess.run(command, capture_output=True, text=True, env=self.env, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SiteError("%s did not end in %d s" % (" ".join(command), timeout))
        if check_status and result.returncode != 0:
            raise SiteError("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                      (result.stderr or result.stdout).strip()))
        return result

    def start_engine(self, app_id):
        """The application's monitoring service, registered and started as the console does."""
        self.tool("Pingra", "-i", str(app_id))
        self.services_started = True
        self.tool("tolvar-sc", "start", notify_id(app_id))

    def start(self, name, command, env=None, **options):
        """A process in a session of its own, its output in a log file of the site."""
        log_path = self.path(name + ".log")
        with open(log_path, "wb") as output:
            process = subprocess.Popen(command, env=env or self.env, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, start_new_session=True, **options)
        self.processes.append((name, process, log_path))
        return process

    def start_web(self, port, *args):
        """tolvar-web on a loopback port (with more arguments, if any), once /metrics answers."""
        web = self.start("tolvar-web", [self.program("tolvar-web"), "--listen", "127.0.0.1:%d" % port, *args])
        wait_for("tolvar-web to answer /metrics on port %d" % port,
                 lambda: web.poll() is not None or http_get("http://127.0.0.1:%d/metrics" % port)[0] == 200, 15)
        if web.poll() is not None:
            raise SiteError("tolvar-web ended at once (%d): %s" % (web.returncode, self.output("tolvar-web")))
        return web

    def output(self, name):
        try:
            with open(self.path(name + ".log"), errors="replace") as f:
                return f.read().strip()[-3000:]
        except FileNotFoundError:
            return ""

    def close(self, failed):
        for name, process, _ in reversed(self.processes):
            if process.poll() is None:
                stop_group(process)
            if failed:
                written = self.output(name)
                if written:
                    log("%s wrote:\n%s" % (name, written))
        if self.services_started:
            self.tool("tolvar-sc", "stop-all", check_status=False)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_group(process, patience=5.0):
    """Ends a process started in a session of its own and whatever it started in its group.

    SIGTERM to the group, SIGKILL after patience; the leader is reaped only
    after the last kill, so that its group's number cannot have been reused."""
    def leader_ended():
        try:
            with open("/proc/%d/stat" % process.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True
    try:
        os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + patience
        while not leader_ended() and time.monotonic() < deadline:
            time.sleep(0.05)
        os.killpg(process.pid, signal.SIGKILL)  # the leader's helpers too
    except ProcessLookupError:
        pass
    process.wait(patience)


def run_proof(name, make_proof, missing):
    """Runs a proof's steps and answers the test's exit code: SKIP when a tool
    or module in missing is not there, 1 when a step failed."""
    if missing:
        print("%s: skipped: %s missing (scripts/packages/web-proof.txt and mqtt.txt list the packages)"
              % (name, ", ".join(missing)))
        return SKIP
    # Stopped from outside (a test time-out): what was started is stopped all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    proof = make_proof()
    began = time.monotonic()
    failed = True
    try:
        proof.run()
        failed = False
    except SiteError as error:
        log("FAILED: %s" % error)
    finally:
        proof.close(failed)
    log("%s %s in %.1f s; pictures in %s" % (name, "failed" if failed else "passed", time.monotonic() - began, proof.out))
    return 1 if failed else 0
