#!/usr/bin/env python3
"""The road of one watched application, walked as a new user walks it.

The console runs in a virtual X server from a private copy of the build's
program folder, on a registry, runtime folder and home of its own. Everything
is done from outside with real input events (xdotool): keys, and a click where
the keyboard cannot get out of a grid. After each step the settings file, the
service table and the log folder are checked, and each window on the road is
saved as a picture in OUT (NN-name.png).

usage: road_test.py --bin BUILD/bin --out FOLDER --smtp-server SMTP_TEST_SERVER.py
                    --run-script scripts/run-console.sh
Exit status 0 when the road passes, 1 when a step fails, 77 when the tools to
drive a desktop are missing.
"""
import argparse
import email
import email.header
import email.policy
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

SKIP = 77
TOOLS = ("Xvfb", "xdotool", "import", "identify", "xclip", "xprop")
TITLE = "トルバーモニター"
APP_EDIT = "アプリケーション設定"
MAIL_SERVER = "ﾒｰﾙｻｰﾊﾞｰ設定"
SERVICE = "サービス操作のステータス"
NOTIFY_ID = "TOLVARAPP0001"
MONITOR = NOTIFY_ID + "-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ"
VIEWER = "ﾛｸﾞﾋﾞｭｰｱｰ(%s)"
WIZARD = "ｿｰｽ作成"
SOURCE_VIEW = "ｿｰｽﾋﾞｭｰ"
SAVE_DIALOG = "Save As"
APP_NAME = "web-shop"
RECIPIENT = "ops@example.com"
SENDER = "tolvar@example.com"
UNSTABLE_MS = 3000


class RoadError(Exception):
    pass


def log(text):
    print("road: " + text, flush=True)


def wait_for(what, probe, timeout=15.0, interval=0.05):
    """Polls probe until it gives something true; fails the road with what after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise RoadError("timed out waiting for " + what)
        time.sleep(interval)


def run(*command, check=True, env=None, timeout=60):
    try:
        result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RoadError("%s did not end in %d s" % (" ".join(command), timeout))
    if check and result.returncode != 0:
        raise RoadError("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr.strip()))
    return result


class Desktop:
    """The X server, seen and driven the way a user does: windows by title, keys, a click."""

    def __init__(self, out):
        self.out = out
        self.seen = set()  # every window the road met, so that a new dialog is told from an old one

    def windows(self, title=None):
        """The visible windows of that title, or all visible windows."""
        pattern = "^%s$" % "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in title) if title else "."
        found = run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        return [int(w) for w in found.stdout.split()]

    def transient(self, window):
        return "window id #" in run("xprop", "-id", str(window), "WM_TRANSIENT_FOR", check=False).stdout

    def new_window(self, title, timeout=15.0, what=None):
        def probe():
            fresh = [w for w in self.windows(title) if w not in self.seen]
            return fresh[0] if fresh else None
        window = wait_for(what or "the window " + title, probe, timeout)
        self.seen.add(window)
        return window

    def answer(self, what, name, key):
        """Answers the console's next message box with a key (its button's letter, or Return)."""
        question = self.new_window(TITLE, what=what)
        self.picture(question, name)
        self.keys(question, key)
        return question

    def gone(self, window, timeout=15.0, what="a window to close"):
        wait_for(what, lambda: window not in self.windows(), timeout)

    def focus(self, window):
        # What a click on the window does under a window manager: up and focused.
        run("xdotool", "windowraise", str(window))
        run("xdotool", "windowfocus", "--sync", str(window))
        time.sleep(0.2)  # lets the toolkit take the focus before the first key

    def keys(self, window, *keys):
        self.focus(window)
        for key in keys:
            run("xdotool", "key", "--delay", "40", key)

    def type(self, text):
        run("xdotool", "type", "--delay", "20", text)

    def click(self, window, x, y):
        run("xdotool", "windowraise", str(window))
        run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def size(self, window):
        shape = run("xdotool", "getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in shape.split())
        return int(values["WIDTH"]), int(values["HEIGHT"]), int(values["X"]), int(values["Y"])

    def picture(self, window, name, settle=0.3, text_below=None):
        # Without a window manager nothing keeps a covered window's pixels:
        # it is raised, as a click would, and given a moment to paint again.
        run("xdotool", "windowraise", str(window))
        time.sleep(settle)
        path = os.path.join(self.out, name + ".png")

        def painted():
            # A window gone meanwhile makes import wait for a click: it gets a few seconds.
            run("import", "-window", str(window), path, timeout=5)
            if text_below is None:
                return float(run("identify", "-format", "%[fx:maxima]", path).stdout or 0) > 0
            # Text drawn with smoothed edges brings many colours; an empty area has one or two.
            width, height, _, _ = self.size(window)
            area = "%s[%dx%d+0+%d]" % (path, width, height - text_below, text_below)
            return int(run("identify", "-format", "%k", area).stdout or 0) > 16

        wait_for("the window to paint for " + name + ("" if text_below is None else ", text in it"), painted, 5,
                 interval=0.2)
        log("picture " + path)

    def picture_around(self, window, name):
        """The window with what lies over it (an open menu) taken from the screen."""
        width, height, x, y = self.size(window)
        path = os.path.join(self.out, name + ".png")
        run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), path)
        log("picture " + path)

    def copied(self, window, keys, expected, what, timeout=10.0):
        """Copies with Ctrl+C after keys, until the clipboard holds expected (a test on the text)."""
        def probe():
            self.keys(window, *keys, "ctrl+c")
            text = run("xclip", "-o", "-selection", "clipboard", check=False).stdout
            return text if expected(text) else None
        return wait_for(what, probe, timeout, interval=0.3)


def text(element, path):
    """The text of the element at path, without the line end the file puts after each value."""
    found = element.find(path)
    return (found.text or "").strip() if found is not None else None


class Road:
    def __init__(self, options):
        self.options = options
        self.out = os.path.abspath(options.out)
        self.work = os.path.join(self.out, "work")
        self.app = os.path.join(self.work, "bin")
        self.desktop = Desktop(self.out)
        self.console = None
        self.smtp = None
        self.env = None
        self.viewer_pid = None

    # ---- the clean state ----------------------------------------------------

    def prepare(self):
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.app)
        # A private program folder, as the log folders lie beside the programs
        # and the engine is registered under the path it runs from.
        source = self.options.bin
        for name in os.listdir(source):
            if name in ("SYSTEM201", "Log"):
                continue
            src, dst = os.path.join(source, name), os.path.join(self.app, name)
            if os.path.islink(src):
                os.symlink(os.readlink(src), dst)
            elif os.path.isdir(src):
                shutil.copytree(src, dst, symlinks=True)
            else:
                try:
                    os.link(src, dst)
                except OSError:
                    shutil.copy2(src, dst)
        env = dict(os.environ)
        for name in ("registry", "runtime", "settings", "home", "xdg-runtime"):
            os.makedirs(os.path.join(self.work, name), mode=0o700)
        env.update({
            "TOLVAR_SETTINGS_DIR": os.path.join(self.work, "settings"),
            "TOLVAR_REGISTRY_DIR": os.path.join(self.work, "registry"),
            "TOLVAR_RUNTIME_DIR": os.path.join(self.work, "runtime"),
            "HOME": os.path.join(self.work, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "xdg-runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "home", ".config"),
            "XDG_STATE_HOME": os.path.join(self.work, "home", ".local", "state"),
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
        })
        env.pop("TOLVAR_SPLASH_MS", None)  # the real five seconds, as a user sees them
        self.env = env

    def start_smtp(self):
        record = os.path.join(self.work, "mail")
        os.makedirs(record)
        self.smtp = subprocess.Popen([self.options.smtp_server, "--record", record, "--limit", "600"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.smtp.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            raise RoadError("the test mail server did not start")
        self.smtp_port = int(line[1])
        self.mail_folder = record

    def tool(self, name, *args, check=True):
        return run(os.path.join(self.app, name), *args, check=check, env=self.env)

    def services(self):
        return self.tool("tolvar-sc", "list").stdout.strip()

    def settings(self):
        """The root of the console's settings file (code page 932), as the console left it."""
        with open(os.path.join(self.env["TOLVAR_SETTINGS_DIR"], "SYSTEM201"), "rb") as f:
            return ElementTree.fromstring(f.read().decode("cp932"))

    def journal_lines(self):
        lines = []
        for path in sorted(glob.glob(os.path.join(self.log_folder(), NOTIFY_ID + "_*.log"))):
            with open(path, "rb") as f:
                lines += [line.split("\t") for line in f.read().decode("cp932").split("\r\n") if line]
        return lines

    def log_folder(self):
        """A new application's journals: in the account's state folder, never beside the programs."""
        return os.path.join(self.env["TOLVAR_REGISTRY_DIR"], "Log", NOTIFY_ID)

    def mails(self):
        return sorted(glob.glob(os.path.join(self.mail_folder, "*.eml")))

    # ---- the road -------------------------------------------------------------

    def start_console(self):
        d = self.desktop
        self.console_output = os.path.join(self.work, "console.out")
        for attempt in range(3):
            with open(self.console_output, "w") as output:
                self.console = subprocess.Popen([self.options.run_script, self.work], env=self.env,
                                                stdout=output, stderr=subprocess.STDOUT)
            ended = wait_for("the splash window", lambda: self.console.poll() is not None or d.windows(TITLE), 15)
            with open(self.console_output, errors="replace") as output:
                refused = "could not connect to display" in output.read()
            # Seen on a busy machine now and then: the toolkit's first connection to a
            # fresh X server fails while other clients get through. Nothing has been
            # done yet, so the console is started again.
            if ended is True and refused and attempt < 2:
                log("the console could not reach the X server; started again")
                continue
            break
        splash = d.new_window(TITLE, what="the splash window")
        d.picture(splash, "01-splash")
        self.edit = d.new_window(APP_EDIT, timeout=20, what="the first application's settings, opened by itself")
        self.main = next(w for w in d.windows(TITLE) if not d.transient(w))
        d.seen.update(d.windows(TITLE))
        settings = self.settings()
        check(settings.find("Applications") is not None and len(settings.find("Applications")) == 0,
              "a fresh settings file without applications")
        check(not os.path.exists(os.path.join(self.app, "SYSTEM201")), "the settings in their own folder only")
        check(self.services() == "", "an empty service table")
        check(not os.path.exists(os.path.dirname(self.log_folder())), "no log folder yet")
        d.picture(self.main, "02-frmMain-empty")

    def create_application(self):
        d, edit = self.desktop, self.edit
        d.picture(edit, "03-frmAppEdit-basic")
        # The focus starts on the tab bar; the name comes next.
        d.keys(edit, "Tab", "ctrl+a")
        d.type(APP_NAME)
        # past the monitor id, the push heartbeat's path and its button, the way of watching and the program to "next"
        d.keys(edit, "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space")
        # Notifications: from "next" back past "back", the webhook URLs, the mail server and destinations buttons
        # into the grid.
        d.keys(edit, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        d.type("Ops")
        d.keys(edit, "Tab")
        d.type(RECIPIENT)
        d.keys(edit, "Tab", "space")  # the no-response notice goes to this recipient
        d.picture(edit, "04-frmAppEdit-recipients")
        # The grid keeps the tab key to itself: the user clicks "next".
        width, height, _, _ = d.size(edit)
        d.click(edit, width - 137, height - 25)
        d.picture(edit, "05-frmAppEdit-log")
        d.keys(edit, "space")  # "finish"
        d.answer("the question whether to create the log folder", "06-question-create-log-folder", "Return")
        d.gone(edit, what="the application settings to close on saving")

        settings = self.settings()
        apps = settings.find("Applications")
        check(apps.get("MaxIndex", "").strip() == "1" and len(apps) == 1, "one application, MaxIndex 1")
        app = apps[0]
        check(app.get("Id", "").strip() == "1", "the application's Id 1")
        check(text(app, "Basic/Name") == APP_NAME, "the name typed")
        check(text(app, "Jounal/FileSaveEnable") == "1", "the journal saved to a file")
        check(text(app, "Jounal/FileDir") == self.log_folder(), "the default log folder")
        admins = app.findall("Admins/Admin")
        check(len(admins) == 1, "one recipient (the empty input row is not stored)")
        check(text(admins[0], "MailAddress") == RECIPIENT, "the recipient's address")
        flags = [(c.text or "").strip() for c in admins[0].findall("SendMail/Call")]
        check(flags == ["1", "0", "0"], "the recipient gets the no-response notice only, got %s" % flags)
        check(os.path.isdir(self.log_folder()) and not os.listdir(self.log_folder()), "an empty log folder made")
        check(self.services() == "", "no service before monitoring starts")

    def start_monitoring(self):
        d = self.desktop
        d.answer("the offer to start monitoring", "07-question-start-monitoring", "y")
        # The service window may show for a moment only: its picture is taken when it is caught.
        try:
            service = d.new_window(SERVICE, timeout=3, what="the service window")
            d.picture(service, "08-frmRunService-start", settle=0)
        except RoadError:
            log("the service window came and went before it could be pictured")
        wait_for("the service running", lambda: NOTIFY_ID + "\t4 RUNNING" in self.services(), 30)
        check(self.tool("tolvar-sc", "query", NOTIFY_ID).stdout.strip() == "4 RUNNING", "query says RUNNING")
        first = wait_for("the engine's first journal line", self.journal_lines, 10)
        check(all(len(f) == 5 and f[1] == NOTIFY_ID and f[3] == "0" for f in first),
              "journal lines of five fields, the notify id, no error: %s" % first)

    def set_mail_server(self):
        d = self.desktop
        d.answer("the offer to set the mail server", "09-question-mail-server", "y")
        dialog = d.new_window(MAIL_SERVER, what="the mail server settings")
        d.keys(dialog)  # the server's address has the focus
        d.type("127.0.0.1")
        d.keys(dialog, "Tab")
        d.type(SENDER)
        d.keys(dialog, "Tab", "ctrl+a")
        d.type(str(self.smtp_port))
        d.picture(dialog, "10-frmSystem")
        d.keys(dialog, "Return")
        d.gone(dialog, what="the mail server settings to close on OK")
        stored = self.tool("tolvar-reg", "list", "HKLM\\SOFTWARE\\TARN\\TOLVAR").stdout
        values = dict(line.split("\t")[0::2] for line in stored.splitlines())
        check(values == {"SmtpIp": "127.0.0.1", "SmtpPort": str(self.smtp_port), "AdminMail": SENDER,
                         "SmtpTls": "none", "SmtpUser": "", "SmtpCaFile": "", "SmtpPasswordFile": ""},
              "the mail server in the registry, plain and without a login, got %s" % values)

    def decline_wizard(self):
        d = self.desktop
        d.gone(d.answer("the offer to start the source wizard", "11-question-source-wizard", "n"))

    def main_window_shows(self, state):
        d = self.desktop
        d.copied(self.main, ["Home"], lambda t: t == APP_NAME, "the list to show " + APP_NAME)
        # The state comes before the machine's name and the uptime, the last column.
        d.copied(self.main, ["End", "Left", "Left"], lambda t: t == state, "the list to show " + state)

    def open_monitor(self):
        d = self.desktop
        self.main_window_shows("応答待ち")  # the engine runs; no heartbeat yet
        d.picture(self.main, "12-frmMain-watching")
        d.keys(self.main, "alt+t")
        d.picture_around(self.main, "13-menu-tools")
        d.keys(self.main, "Return")  # the real-time monitor is the first command of the menu
        self.monitor = d.new_window(MONITOR, what="the real-time monitor")
        channel = os.path.join(self.env["TOLVAR_RUNTIME_DIR"], "channel", NOTIFY_ID)
        wait_for("the monitor listening beside the engine",
                 lambda: len(glob.glob(os.path.join(channel, "*.sock"))) == 2, 10)
        d.picture(self.monitor, "14-frmMsgMon")

    def report_alive_then_hang(self):
        d = self.desktop
        before = len(self.journal_lines())
        for beat in range(4):
            if beat:
                time.sleep(0.5)
            self.tool("tolvar-notify", "alive", NOTIFY_ID, "0", str(UNSTABLE_MS), "0")
        last_beat = time.monotonic()
        wait_for("the engine to note the heartbeats", lambda: len(self.journal_lines()) > before, 10)
        check(not self.mails(), "no mail while the application reports")
        check(all(f[3] == "0" for f in self.journal_lines()), "no error while the application reports")

        # Reporting stops: the hang is noticed, shown and mailed.
        hang = d.copied(self.monitor, [], lambda t: t.startswith("!") and NOTIFY_ID in t,
                        "the hang notice in the real-time monitor", timeout=UNSTABLE_MS / 1000 + 15)
        check(time.monotonic() - last_beat >= UNSTABLE_MS / 1000, "no hang before the unstable time")
        log("the monitor shows: " + hang.strip())
        d.picture(self.monitor, "15-frmMsgMon-hang")
        mails = wait_for("the no-response mail at the test mail server", self.mails, 20)
        check(len(mails) == 1, "one mail for one hang")
        base = mails[0][:-4]
        check(read(base + ".rcpt") == RECIPIENT and read(base + ".from") == SENDER, "the mail's envelope")
        with open(mails[0], "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.compat32)
        subject = str(email.header.make_header(email.header.decode_header(message["Subject"])))
        call = self.settings().find("Applications")[0].find("Calls/Call")
        name = text(self.settings().find("Applications")[0], "Basic/Name")
        check(subject.startswith(text(call, "MailSubject") + ": " + name + " ("),
              "the subject of the no-response notice, naming the application and its machine: " + subject)
        body = message.get_payload(decode=True).decode(message.get_content_charset())
        check(text(call, "MailBody").splitlines()[0] in body, "the no-response text in the body")
        check(any(f[3] == "1" for f in self.journal_lines()), "the hang as an error line in the journal")

    def open_log(self):
        d = self.desktop
        d.keys(self.main, "alt+t", "Down")  # the log viewer, second in the menu
        d.picture_around(self.main, "16-menu-tools-log")
        d.keys(self.main, "Return")
        current = sorted(glob.glob(os.path.join(self.log_folder(), NOTIFY_ID + "_*.log")))[-1]
        viewer = d.new_window(VIEWER % os.path.basename(current), what="Kelvo on the current log file")
        self.viewer_pid = int(run("xdotool", "getwindowpid", str(viewer)).stdout)
        last = self.journal_lines()[-1][4]
        d.copied(viewer, ["ctrl+End"], lambda t: t == last, "Kelvo to show the journal's last line")
        d.picture(viewer, "17-Kelvo")
        check(self.console.poll() is None and self.viewer_pid != self.console.pid, "Kelvo a program of its own")
        self.main_window_shows("応答なし")  # the console did not wait for it, and shows the hang

    def generate_source(self):
        d = self.desktop
        d.keys(self.main, "alt+t", "Down", "Down")  # the source wizard, third in the menu
        d.picture_around(self.main, "18-menu-tools-wizard")
        d.keys(self.main, "Return")
        wizard = d.new_window(WIZARD, what="the source wizard")
        d.picture(wizard, "19-frmWizard-unstable")
        # The focus starts on the minutes: 2 of them; then "next".
        d.keys(wizard, "Down", "Tab", "space")
        d.picture(wizard, "20-frmWizard-restart")
        # Past "cancel" round to the restart box: ticked, 3 minutes; then "finish".
        d.keys(wizard, "Tab", "Tab", "space", "Tab", "Down", "Down", "Tab", "Tab", "space")
        view = d.new_window(SOURCE_VIEW, what="the source window")
        d.gone(wizard, what="the wizard to close after generating")
        d.picture(view, "21-frmSourceView", text_below=40)  # the source shown under the menu bar

        d.keys(view, "alt")  # the menu bar, "ﾌｧｲﾙ" first and "名前を付けて保存" first in it
        d.keys(view, "Down", "Return")
        dialog = d.new_window(SAVE_DIALOG, what="the save dialog")
        saved = os.path.join(self.work, "monitor-source.php")
        # Focused first: a key typed before the dialog takes the focus is lost
        # (under the sanitizers the first "/" was). Ctrl+A replaces what the
        # name field holds.
        d.keys(dialog, "ctrl+a")
        d.type(saved)
        d.picture(dialog, "22-save-dialog")
        d.keys(dialog, "Return")
        wait_for("the source saved", lambda: os.path.exists(saved), 10)
        d.gone(dialog, what="the save dialog to close")

        with open(os.path.join(self.app, "SrcTemplate.php"), "rb") as f:  # PHP, chosen first
            expected = f.read().decode("utf-8")
        for placeholder, value in (("{APP_NAME}", NOTIFY_ID), ("{ACTION}", ", 1"),
                                   ("{UNSTABLE_TIME}", ", 120000"), ("{REBOOT_TIME}", ", 180000")):
            check(placeholder in expected, "the template to hold " + placeholder)
            expected = expected.replace(placeholder, value)
        with open(saved, "rb") as f:
            source = f.read().decode("utf-8")
        check(source.splitlines() == expected.splitlines(), "the saved source to be the template filled in")
        d.keys(view, "alt", "Down", "x")  # "終了(&X)"
        d.gone(view, what="the source window to close")
        check(len(self.settings().find("Applications")) == 1, "the settings untouched by the wizard")

    def stop_monitoring(self):
        d = self.desktop
        # Stop monitoring: the fourth from the end, above maintenance, acknowledgement
        # and the planned maintenance.
        d.keys(self.main, "alt+t", "Up", "Up", "Up", "Up")
        d.picture_around(self.main, "23-menu-tools-stop")
        d.keys(self.main, "Return")
        service = d.new_window(SERVICE, what="the service window stopping the service")
        d.picture(service, "24-frmRunService-stop")
        d.gone(service, 30, "the service window to finish")
        check(self.services() == "", "the service removed from the table")
        check(self.tool("tolvar-sc", "query", NOTIFY_ID, check=False).returncode != 0, "query knows it no more")
        last = self.journal_lines()[-1]
        check(last[3] == "0", "the journal ends with the engine's stop: %s" % last)
        self.main_window_shows("停止中")
        d.picture(self.main, "25-frmMain-stopped")

    def close(self):
        d = self.desktop
        d.keys(self.main, "alt+a", "x")
        try:
            self.console.wait(15)
        except subprocess.TimeoutExpired:
            raise RoadError("the console did not end after 終了")
        check(self.console.returncode == 0, "the console ended cleanly, status %d" % self.console.returncode)
        check(not d.windows(MONITOR), "the real-time monitor closed with the console")
        check(process_alive(self.viewer_pid), "Kelvo still open after the console ended")
        self.end_viewer()
        settings = self.settings()
        check(len(settings.find("Applications")) == 1 and text(settings.find("Applications")[0], "Basic/Name") == APP_NAME,
              "the application kept in the settings file")
        check(settings.find("Setup/Windows").get("WindowState", "").strip() == "0", "the placement saved")
        check(self.services() == "", "no service left")
        check(len(self.mails()) == 1, "no further mail")

    def walk(self):
        steps = [
            ("start the console on a clean state", self.start_console),
            ("create an application with one recipient", self.create_application),
            ("start monitoring", self.start_monitoring),
            ("set the mail server", self.set_mail_server),
            ("decline the source wizard", self.decline_wizard),
            ("open the real-time monitor", self.open_monitor),
            ("report alive, then stop: the hang is shown and mailed", self.report_alive_then_hang),
            ("open the log in Kelvo", self.open_log),
            ("generate the source and save it", self.generate_source),
            ("stop monitoring", self.stop_monitoring),
            ("close the console", self.close),
        ]
        for name, step in steps:
            began = time.monotonic()
            step()
            log("passed: %s (%.1f s)" % (name, time.monotonic() - began))

    def end_viewer(self):
        """Kelvo, which the console started and left to the user, ended by its process id."""
        if self.viewer_pid and process_alive(self.viewer_pid):
            os.kill(self.viewer_pid, signal.SIGTERM)
            wait_for("Kelvo to end", lambda: not process_alive(self.viewer_pid), 10)

    def clean_up(self, failed):
        if failed:
            try:
                run("import", "-window", "root", os.path.join(self.out, "failure-screen.png"))
            except Exception:
                pass
        if self.console and self.console.poll() is None:
            self.console.send_signal(signal.SIGTERM)
            try:
                self.console.wait(5)
            except subprocess.TimeoutExpired:
                self.console.kill()
        if self.console and failed:
            with open(self.console_output, errors="replace") as output:
                written = output.read().strip()
            if written:
                log("the console wrote:\n" + written[-4000:])
        self.end_viewer()
        if self.env:
            self.tool("tolvar-sc", "stop-all", check=False)
        if self.smtp:
            self.smtp.stdin.close()
            self.smtp.wait(10)


def check(condition, what):
    if not condition:
        raise RoadError("expected " + what)


def process_alive(pid):
    """Whether the process runs (a zombie, ended but not yet reaped by its parent, does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def read(path):
    with open(path) as f:
        return f.read().strip()


def main():
    parser = argparse.ArgumentParser(description="Walks the road of one watched application in a virtual X server.")
    parser.add_argument("--bin", required=True, help="the build's program folder")
    parser.add_argument("--out", required=True, help="where the pictures and the private state go")
    parser.add_argument("--smtp-server", required=True, help="the test mail server program")
    parser.add_argument("--run-script", required=True, help="the script that starts the console")
    options = parser.parse_args()

    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("road: skipped: %s missing (scripts/packages/road.txt lists the packages)" % ", ".join(missing))
        return SKIP
    xvfb, log_file = start_x_server()
    if not xvfb:
        return 1
    try:
        status = walk_road(options)
        if status != 0 and xvfb.poll() is not None:
            log("the X server ended during the road (status %s)" % xvfb.returncode)
        log_file.seek(0)
        written = log_file.read().decode(errors="replace").strip()
        if status != 0 and written:
            log("the X server wrote:\n" + written[-2000:])
        return status
    finally:
        xvfb.terminate()
        xvfb.wait(10)


def start_x_server():
    """A virtual X server of its own on a free display, without a window manager.

    One that cannot be reached (its display taken meanwhile by another server)
    is replaced by another."""
    for _ in range(3):
        log_file = tempfile.TemporaryFile()
        reader, writer = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=[writer], stdout=log_file, stderr=log_file)
        os.close(writer)
        with os.fdopen(reader) as reported:
            display = reported.readline().strip()
        os.environ["DISPLAY"] = ":" + display
        os.environ.pop("XAUTHORITY", None)
        if display and run("xdotool", "getdisplaygeometry", check=False).returncode == 0:
            return xvfb, log_file
        log("the X server on display %s cannot be reached; another one" % (display or "(none)"))
        xvfb.terminate()
        xvfb.wait(10)
    log("FAILED: no virtual X server could be started")
    return None, None


def walk_road(options):
    road = Road(options)
    began = time.monotonic()
    failed = True
    try:
        road.prepare()
        road.start_smtp()
        road.walk()
        failed = False
    except RoadError as error:
        log("FAILED: %s" % error)
    finally:
        road.clean_up(failed)
    log("%s in %.1f s; pictures in %s" % ("failed" if failed else "passed", time.monotonic() - began, road.out))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
