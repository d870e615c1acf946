#!/usr/bin/python3
"""The whole system on a server, as an administrator deploys it.

usage: deploy_test.py --build BUILD --out FOLDER --smtp-server SMTP_TEST_SERVER.py

Builds the Debian package and installs it on this machine; makes an
administrator in tolvar-admin and a third account, and puts www-data in
tolvar-app; starts the supervisor as the installed unit says; the
administrator (not root, no environment variable) defines an application in
the machine's settings and starts monitoring it. A PHP page generated from
SrcTemplate.php, served by nginx and php-fpm as www-data on a loopback port,
sends the heartbeats; they stop; the coded notice reaches the administrator's
`tolvar-notify listen`, the mail reaches the test mail server, and the restart
command runs once, as tolvar. The third account can send nothing and read
nothing. A killed engine comes back without mailing twice; a simulated restart
of the machine brings monitoring back, and the one-time start-up entries the
administrator wrote delete only the test page in a virtual root's folder, as
tolvar, also when root runs them. The package is installed as the last
release's version first; the upgrade to this version, which dpkg must see as
higher, brings back the services that ran (without systemd, by the commands
the package says) and the engines watch again; a supervisor of the third
account, run from the build folder, lives through the upgrade and the removal;
a purge leaves no process of the package's programs and no file.
tolvar-web, started as its unit says, answers Prometheus with the application
up; the administrator makes its push token, which the third account cannot
read; heartbeats pushed over HTTP with it keep the application alive, a wrong
token gets 404.

Needs root, dpkg, nginx, php-fpm and setpriv; exits 77 (skipped) without them,
and when the machine has the package in any state or an installation of its
own (/var/lib/tolvar), which it never touches. The account tolvar, which a
purge leaves, may be there. Everything it made is removed at the end, also on
a failure.
"""
import argparse
import glob
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

ADMIN = "tolvardeployops"
OTHER = "tolvardeployother"
WEB = "www-data"
NOTIFY_ID = "TOLVARAPP0001"
APP_NAME = "受注システム"
RECIPIENT = "ops@example.jp"
SENDER = "tolvar@example.jp"
UNIT = "/usr/lib/systemd/system/tolvar.service"
WEB_UNIT = "/usr/lib/systemd/system/tolvar-web.service"
MACHINE_FOLDERS = ("/var/lib/tolvar", "/var/log/tolvar", "/run/tolvar")
RUN_ONCE_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
VIRTUAL_ROOTS_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots"
ROOT_ONLY_FILE = "/root/tolvar-deploy-precious"
# The version before this one: installed first, and upgraded to this one.
LAST_RELEASE = "2.0.1"
# Services of the upgrade: one the administrator started by hand, one never started.
DEMAND_RUNNING, DEMAND_IDLE = "TOLVARDEPLOYHAND", "TOLVARDEPLOYIDLE"
# The heartbeats the page sends: restart after a hang, 3 s unstable time, restart 1 s later.
UNSTABLE_MS, REBOOT_MS = 3000, 1000


class DeployError(Exception):
    pass


def check(condition, what):
    if not condition:
        raise DeployError(what)
    print(f"ok: {what}", flush=True)


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            print(f"ok: {what}", flush=True)
            return
        time.sleep(0.1)
    raise DeployError(f"not within {seconds} s: {what}")


def as_user(user, *command):
    """A command run as that account with its groups and a login's clean environment."""
    return ["setpriv", "--reuid", user, "--regid", str(pwd.getpwnam(user).pw_gid), "--init-groups",
            "--reset-env", "--", *command]


def run(*command, user=None, check_status=True, timeout=60, stdin=None):
    full = as_user(user, *command) if user else list(command)
    done = subprocess.run(full, input=stdin, capture_output=True, text=True, timeout=timeout)
    if check_status and done.returncode != 0:
        raise DeployError(f"{' '.join(command)} (as {user or 'root'}) ended with {done.returncode}: "
                          f"{done.stdout}{done.stderr}")
    return done


def account_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def group_exists(name):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


def unit_entries(path):
    """The [Service] section of the installed unit as (key, value) pairs, in order."""
    entries = []
    section = None
    with open(path) as unit:
        for line in unit:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[Service]" and "=" in line and not line.startswith("#"):
                entries.append(tuple(line.split("=", 1)))
    return entries


def unit_settings(path):
    """The [Service] section as a dictionary (last value wins)."""
    return dict(unit_entries(path))


def unit_values(path, key):
    """Every value of a key of the [Service] section, in order (ExecStartPre may come more than once)."""
    return [value for name, value in unit_entries(path) if name == key]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(url):
    """(status, text) of a GET; status 0 when nothing answers."""
    try:
        with urllib.request.urlopen(url, timeout=5) as answer:
            return answer.status, answer.read().decode("utf-8", errors="replace")
    except urllib.error.HTTPError as error:
        return error.code, ""
    except OSError:
        return 0, ""


def engine_pids():
    """The processes of the installed engine, with their owners."""
    found = {}
    for process in glob.glob("/proc/[0-9]*"):
        try:
            if os.readlink(process + "/exe") == "/usr/lib/tolvar/Pingra":
                found[int(process[6:])] = os.stat(process).st_uid
        except OSError:
            pass
    return found


def processes_of(programs):
    """The processes whose executable is one of programs, also after it was deleted: 'pid exe' lines."""
    found = []
    for process in glob.glob("/proc/[0-9]*"):
        try:
            exe = os.readlink(process + "/exe")
        except OSError:
            continue
        if exe.removesuffix(" (deleted)") in programs:
            found.append(f"{process[6:]} {exe}")
    return found


def processes_of_account(uid):
    found = []
    for process in glob.glob("/proc/[0-9]*"):
        try:
            if os.stat(process).st_uid == uid:
                found.append(int(process[6:]))
        except OSError:
            pass
    return found


def package_state():
    """dpkg's word for the package here ('installed', 'config-files', ...), empty when it never was."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", "tolvar"], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


class Deployment:
    def __init__(self, options):
        self.options = options
        self.work = tempfile.mkdtemp(prefix="tolvar-deploy-")
        os.chmod(self.work, 0o755)
        self.made_accounts = []
        self.web_added_to_app = False
        self.accounts_before = {name: account_exists(name) for name in ("tolvar",)}
        self.groups_before = {name: group_exists(name) for name in ("tolvar", "tolvar-admin", "tolvar-app")}
        self.processes = []
        self.supervisor = None
        self.web = None
        self.installed = False
        self.heartbeats = None
        self.package_files = set()
        self.others_supervisor = None

    # --- the pieces -------------------------------------------------------

    def build_package(self):
        out = os.path.join(self.work, "package")
        done = subprocess.run(["cpack", "--config", os.path.join(self.options.build, "CPackConfig.cmake"), "-B", out],
                              cwd=self.work, capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise DeployError("cpack failed: " + done.stdout + done.stderr)
        self.deb = glob.glob(os.path.join(out, "tolvar_*.deb"))[0]

    def build_previous(self):
        """This package as the last release's version: installed first, then upgraded to this one."""
        tree = os.path.join(self.work, "previous")
        run("dpkg-deb", "-R", self.deb, tree)
        control = os.path.join(tree, "DEBIAN", "control")
        with open(control) as f:
            text = f.read()
        version = re.search(r"^Version: (.*)$", text, re.M).group(1)
        self.upgrade_version, self.upgrade_deb = version, self.deb
        done = run("dpkg", "--compare-versions", version, "gt", LAST_RELEASE, check_status=False)
        check(done.returncode == 0, f"this version {version} is offered as an upgrade of {LAST_RELEASE}")
        with open(control, "w") as f:
            f.write(text.replace(f"Version: {version}\n", f"Version: {LAST_RELEASE}\n"))
        self.previous_deb = os.path.join(self.work, f"tolvar_{LAST_RELEASE}.deb")
        run("dpkg-deb", "--root-owner-group", "-b", tree, self.previous_deb, timeout=300)
        shutil.rmtree(tree)

    def install(self):
        self.installed = True
        run("dpkg", "-i", self.previous_deb, timeout=300)
        listed = run("dpkg-query", "-L", "tolvar").stdout.split("\n")
        self.package_files = {path for path in listed if os.path.isfile(path) and os.access(path, os.X_OK)}
        check("/usr/sbin/tolvar-supervisor" in self.package_files and "/usr/lib/tolvar/Pingra" in self.package_files,
              "the package's programs are known")
        for name in ("tolvar-admin", "tolvar-app"):
            check(group_exists(name), f"the package made the group {name}")
        check(account_exists("tolvar"), "the account tolvar is there" + ("" if self.accounts_before["tolvar"] else
                                                                           ", made by the package"))
        tolvar = pwd.getpwnam("tolvar")
        check(tolvar.pw_uid != 0 and tolvar.pw_shell.endswith("nologin"), "tolvar is a system account without a login")
        for folder in ("/var/lib/tolvar", "/var/log/tolvar"):
            info = os.stat(folder)
            check(info.st_uid == tolvar.pw_uid and info.st_mode & 0o7777 == 0o2770,
                  f"{folder} is tolvar's, mode 2770")

    def make_accounts(self):
        for name, groups in ((ADMIN, ["tolvar-admin"]), (OTHER, [])):
            if account_exists(name):
                run("userdel", "--remove", name, check_status=False)
            run("useradd", "--create-home", "--shell", "/bin/sh", *(["--groups", ",".join(groups)] if groups else []),
                name)
            self.made_accounts.append(name)
        if WEB not in grp.getgrnam("tolvar-app").gr_mem:
            run("usermod", "--append", "--groups", "tolvar-app", WEB)
            self.web_added_to_app = True

    def start_supervisor(self):
        self.supervisor = self.start_unit(UNIT, "supervisor.log")
        wait_until(lambda: os.path.exists("/run/tolvar/supervisor.sock"), 10, "the supervisor listens")

    def boots_ended(self):
        with open(os.path.join(self.work, "supervisor.log"), errors="replace") as f:
            return f.read().count(" automatic services in ")

    def listed_states(self):
        """tolvar-sc list as the administrator reads it: name -> state word."""
        listed = run("/usr/bin/tolvar-sc", "list", user=ADMIN).stdout
        return {line.split("\t")[0]: line.split("\t")[1].split()[-1] for line in listed.splitlines() if "\t" in line}

    def start_unit(self, path, log_name, *arguments):
        """As systemd would start an installed unit: its account, groups, umask and folders."""
        unit = unit_settings(path)
        check(unit.get("User") == "tolvar", f"{os.path.basename(path)} runs as tolvar")
        check(not unit["ExecStart"].startswith("-"), "the unit does not hide a failing start")
        user = unit["User"]
        group = unit.get("Group", user)
        runtime = "/run/" + unit.get("RuntimeDirectory", "tolvar")
        os.makedirs(runtime, exist_ok=True)
        shutil.chown(runtime, user, group)
        os.chmod(runtime, int(unit.get("RuntimeDirectoryMode", "0755"), 8))
        groups = unit.get("SupplementaryGroups", "").split()
        command = ["setpriv", "--reuid", user, "--regid", group, "--init-groups", "--reset-env"]
        if groups:
            extra = [str(grp.getgrnam(name).gr_gid) for name in groups]
            base = [str(g) for g in os.getgrouplist(user, grp.getgrnam(group).gr_gid)]
            command[command.index("--init-groups")] = "--groups=" + ",".join(sorted(set(base + extra)))
        umask = unit.get("UMask", "0022")
        log = open(os.path.join(self.work, log_name), "ab")
        # What runs before, with the same rights; a leading "-" lets it fail.
        for pre in unit_values(path, "ExecStartPre"):
            check(not pre.startswith(("+", "!")), f"{os.path.basename(path)} runs {pre} without extra rights")
            done = subprocess.run(command + ["--", "sh", "-c", f"umask {umask}; exec {pre.lstrip('-')}"], stdout=log,
                                  stderr=subprocess.STDOUT, timeout=60)
            if done.returncode != 0 and not pre.startswith("-"):
                raise DeployError(f"{pre} ended with {done.returncode}")
        start = " ".join([unit["ExecStart"].lstrip("-+!"), *arguments])
        command += ["--", "sh", "-c", f"umask {umask}; exec {start}"]
        return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)

    def stop_supervisor(self):
        if self.supervisor and self.supervisor.poll() is None:
            self.supervisor.terminate()
            try:
                self.supervisor.wait(60)
            except subprocess.TimeoutExpired:
                self.supervisor.kill()
                self.supervisor.wait()
        self.supervisor = None

    def define_application(self):
        """The administrator writes the machine's settings and registry, as the console would."""
        with open("/usr/lib/tolvar/org201.xml", "rb") as f:
            text = f.read().decode("cp932")
        template = ET.fromstring(text[text.index("?>") + 2:] if text.startswith("<?xml") else text)
        application = template.find("Initialize/Application")
        application.set("Id", "1")
        application.find("Basic/Name").text = APP_NAME
        application.find("Jounal/FileDir").text = "/var/log/tolvar/" + NOTIFY_ID
        admin = template.find("Initialize/Admin")
        admin.find("Name").text = "運用"
        admin.find("MailAddress").text = RECIPIENT
        application.find("Admins").append(admin)
        applications = template.find("Applications")
        applications.append(application)
        applications.set("MaxIndex", "1")
        text = ET.tostring(template, encoding="unicode", short_empty_elements=False)
        data = ('<?xml version="1.0"?>\n' + text + "\n").replace("\r\n", "\n").replace("\n", "\r\n").encode("cp932")
        path = os.path.join(self.work, "SYSTEM201")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o644)
        run("cp", path, "/var/lib/tolvar/SYSTEM201", user=ADMIN)

        restart = os.path.join(self.work, "restart.sh")
        self.restarts = os.path.join(self.work, "restarts", "log")
        os.makedirs(os.path.dirname(self.restarts))
        os.chmod(os.path.dirname(self.restarts), 0o777)
        with open(restart, "w") as f:
            f.write(f"#!/bin/sh\nid -un >> {self.restarts}\n")
        os.chmod(restart, 0o755)
        key = "HKLM\\SOFTWARE\\TARN\\TOLVAR"
        for name, value in (("SmtpIp", "127.0.0.1"), ("SmtpPort", str(self.smtp_port)), ("AdminMail", SENDER),
                            ("RestartCommand", restart)):
            run("/usr/bin/tolvar-reg", "set", key, name, value, user=ADMIN)

    def start_monitoring(self):
        run("/usr/bin/Pingra", "-i", "1", user=ADMIN)
        run("/usr/bin/tolvar-sc", "start", NOTIFY_ID, user=ADMIN, timeout=30)
        state = run("/usr/bin/tolvar-sc", "query", NOTIFY_ID, user=ADMIN).stdout
        check("RUNNING" in state, "the administrator started monitoring: " + state.strip())
        wait_until(lambda: engine_pids(), 5, "an engine runs")
        tolvar_uid = pwd.getpwnam("tolvar").pw_uid
        check(set(engine_pids().values()) == {tolvar_uid}, "the engine runs as tolvar")

    def start_smtp(self):
        record = os.path.join(self.work, "mail")
        os.makedirs(record)
        self.mail_folder = record
        smtp = subprocess.Popen([self.options.smtp_server, "--record", record, "--limit", "900"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.processes.append(smtp)
        line = smtp.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            raise DeployError("the test mail server did not start")
        self.smtp_port = int(line[1])

    def mails(self):
        return sorted(glob.glob(os.path.join(self.mail_folder, "*.eml")))

    def start_web_server(self):
        """nginx in front of php-fpm, whose pool runs as www-data, on a loopback port."""
        site = os.path.join(self.work, "site")
        os.makedirs(site)
        with open("/usr/lib/tolvar/SrcTemplate.php", encoding="utf-8") as f:
            source = f.read()
        for placeholder, value in (("{APP_NAME}", NOTIFY_ID), ("{ACTION}", ", 1"),
                                   ("{UNSTABLE_TIME}", f", {UNSTABLE_MS}"), ("{REBOOT_TIME}", f", {REBOOT_MS}")):
            source = source.replace(placeholder, value)
        with open(os.path.join(site, "monitor.php"), "w", encoding="utf-8") as f:
            f.write(source)
        with open(os.path.join(site, "index.php"), "w", encoding="utf-8") as f:
            f.write("<?php include __DIR__ . '/monitor.php'; echo \"served\\n\";\n")
        for name in os.listdir(site):
            os.chmod(os.path.join(site, name), 0o644)
        os.chmod(site, 0o755)

        web = os.path.join(self.work, "web")
        os.makedirs(os.path.join(web, "temp"))
        fpm = sorted(glob.glob("/usr/sbin/php-fpm*"))[0]
        socket_path = os.path.join(web, "php-fpm.sock")
        with open(os.path.join(web, "php-fpm.conf"), "w") as f:
            f.write(f"[global]\npid = {web}/php-fpm.pid\nerror_log = {web}/php-fpm.log\ndaemonize = no\n"
                    f"[tolvar]\nuser = {WEB}\ngroup = {WEB}\nlisten = {socket_path}\nlisten.owner = {WEB}\n"
                    f"listen.mode = 0600\npm = static\npm.max_children = 2\nclear_env = yes\n"
                    f"php_admin_flag[log_errors] = on\nphp_admin_value[error_log] = {web}/php-errors.log\n")
        self.processes.append(subprocess.Popen([fpm, "--nodaemonize", "--allow-to-run-as-root", "--fpm-config",
                                                os.path.join(web, "php-fpm.conf")],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: os.path.exists(socket_path), 10, "php-fpm listens")
        self.web_port = free_port()
        with open(os.path.join(web, "nginx.conf"), "w") as f:
            f.write(f"daemon off;\nuser {WEB} {WEB};\nworker_processes 1;\npid {web}/nginx.pid;\n"
                    f"error_log {web}/nginx-error.log;\nevents {{ worker_connections 64; }}\nhttp {{\n"
                    f"  access_log {web}/nginx-access.log;\n  client_body_temp_path {web}/temp/body;\n"
                    f"  proxy_temp_path {web}/temp/proxy;\n  fastcgi_temp_path {web}/temp/fastcgi;\n"
                    f"  uwsgi_temp_path {web}/temp/uwsgi;\n  scgi_temp_path {web}/temp/scgi;\n"
                    f"  server {{\n    listen 127.0.0.1:{self.web_port};\n    root {site};\n"
                    f"    location ~ \\.php$ {{\n      try_files $uri =404;\n"
                    f"      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
                    f"      fastcgi_param QUERY_STRING $query_string;\n"
                    f"      fastcgi_param REQUEST_METHOD $request_method;\n"
                    f"      fastcgi_pass unix:{socket_path};\n    }}\n  }}\n}}\n")
        self.processes.append(subprocess.Popen(["/usr/sbin/nginx", "-p", web, "-c", os.path.join(web, "nginx.conf"),
                                                "-e", os.path.join(web, "nginx-error.log")],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: self.page_answers(), 10, "nginx serves the PHP page")

    def page_answers(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.web_port}/index.php", timeout=5) as answer:
                return b"served" in answer.read()
        except OSError:
            return False

    def start_heartbeats(self):
        """The watched application: its page requested three times a second."""
        stop = threading.Event()

        def requests():
            while not stop.is_set():
                self.page_answers()
                stop.wait(0.3)

        thread = threading.Thread(target=requests, daemon=True)
        thread.start()
        self.heartbeats = (stop, thread)

    def stop_heartbeats(self):
        if self.heartbeats:
            stop, thread = self.heartbeats
            stop.set()
            thread.join()
            self.heartbeats = None

    def listen_as_admin(self):
        out = open(os.path.join(self.work, "listen.out"), "w+")
        listener = subprocess.Popen(as_user(ADMIN, "/usr/bin/tolvar-notify", "listen", NOTIFY_ID), stdout=out,
                                    stderr=subprocess.STDOUT, text=True)
        self.processes.append(listener)
        self.listener = listener
        self.listen_out = out.name
        time.sleep(0.5)

    def heard(self):
        with open(self.listen_out) as f:
            return f.read()

    def hangs_heard(self):
        return sum(1 for line in self.heard().splitlines() if line.startswith("!"))

    def journal(self):
        lines = []
        for path in glob.glob(f"/var/log/tolvar/{NOTIFY_ID}/*.log"):
            with open(path, "rb") as f:
                lines += f.read().decode("cp932", errors="replace").splitlines()
        return lines

    def restart_lines(self):
        try:
            with open(self.restarts) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    # --- the road ----------------------------------------------------------

    def watch_a_hang(self):
        self.listen_as_admin()
        self.start_heartbeats()
        time.sleep(2)
        check(not self.mails() and "!" not in self.heard(), "heartbeats from the PHP page keep the application alive")
        self.stop_heartbeats()
        wait_until(lambda: any(line.startswith("!") for line in self.heard().splitlines()), 15,
                   "the coded notice of the hang reached the administrator's listener")
        wait_until(lambda: len(self.mails()) == 1, 15, "the hang's mail reached the mail server")
        wait_until(lambda: self.restart_lines() == ["tolvar"], 15, "the restart command ran once, as tolvar")
        wait_until(lambda: len(self.mails()) == 2, 15, "the restart's mail said the restart command ran")
        self.start_heartbeats()
        wait_until(lambda: len(self.mails()) == 3, 15, "the after-restart mail came when heartbeats came back")

    def others_are_shut_out(self):
        for kind, command in (("a heartbeat", ["alive", NOTIFY_ID, "1", "3000", "1000"]),
                              ("a test action", ["test", NOTIFY_ID, "3"]),
                              ("a notice", ["send", NOTIFY_ID, "--code", "3", "a", "b", "c"])):
            done = run("/usr/bin/tolvar-notify", *command, user=OTHER, check_status=False)
            said = done.stderr.strip().splitlines()
            check(done.returncode != 0 and said, f"a third account may not send {kind} ({said[0] if said else ''})")
        # Past the tool: a datagram of its own straight to the engine's socket, which the kernel names.
        sockets = glob.glob(f"/run/tolvar/channel/{NOTIFY_ID}/engine-*.sock")
        check(len(sockets) == 1, "the engine's socket is there")
        forged = ("import socket,sys; s=socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); "
                  "s.sendto(b'T\\t3', sys.argv[1])")
        run("python3", "-c", forged, sockets[0], user=OTHER, check_status=False)
        other_uid = str(pwd.getpwnam(OTHER).pw_uid)
        wait_until(lambda: any("送信を許可されていない送信元" in line and other_uid in line for line in self.journal()), 10,
                   "the engine refused the forged datagram by its sender's uid and journaled it")
        done = run("/usr/bin/tolvar-notify", "alive", NOTIFY_ID, "1", "3000", "1000", user=WEB, check_status=False)
        check(done.returncode == 0, "www-data may send a heartbeat: " + done.stderr.strip())
        done = run("/usr/bin/tolvar-notify", "test", NOTIFY_ID, "3", user=WEB, check_status=False)
        check(done.returncode != 0, "www-data may not ask for the restart")
        for path in ("/var/lib/tolvar/SYSTEM201", "/var/lib/tolvar/HKLM.db",
                     *glob.glob("/var/log/tolvar/*/*.log")[:1], *glob.glob("/run/tolvar/engine/*")[:1]):
            done = run("cat", path, user=OTHER, check_status=False)
            check(done.returncode != 0, f"a third account cannot read {path}")
        check(self.restart_lines() == ["tolvar"] and len(self.mails()) == 3, "nothing they tried acted")

    def web_door(self):
        """tolvar-web as its unit runs it: metrics of the engine's status, and heartbeats pushed with a token."""
        port = free_port()
        self.web = self.start_unit(WEB_UNIT, "tolvar-web.log", "--listen", f"127.0.0.1:{port}")
        self.processes.append(self.web)
        base = f"http://127.0.0.1:{port}"
        up = f'tolvar_application_up{{id="{NOTIFY_ID}",name="{APP_NAME}"}} 1'
        wait_until(lambda: up in fetch(base + "/metrics")[1], 15, "Prometheus' answer shows the application up")
        token = run("/usr/bin/tolvar-web", "token", NOTIFY_ID, user=ADMIN).stdout.strip()
        check(len(token) == 43, "the administrator made the application's push token")
        again = run("/usr/bin/tolvar-web", "token", NOTIFY_ID, user=ADMIN).stdout.strip()
        check(again == token, "asked again, the same token")
        done = run("cat", f"/var/lib/tolvar/push-tokens/{NOTIFY_ID}", user=OTHER, check_status=False)
        check(done.returncode != 0, "a third account cannot read the token")
        hangs = self.hangs_heard()
        self.stop_heartbeats()
        push = f"{base}/push/{token}?action=1&unstable={UNSTABLE_MS}&reboot={REBOOT_MS}"
        ends = time.monotonic() + UNSTABLE_MS / 1000 + 2
        while time.monotonic() < ends:
            status, _ = fetch(push)
            check(status == 200, f"a push with the token is taken ({status})")
            time.sleep(0.3)
        check(fetch(f"{base}/push/{'A' * 43}?action=1&unstable=3000&reboot=1000")[0] == 404, "a wrong token gets 404")
        check(up in fetch(base + "/metrics")[1] and len(self.mails()) == 3 and self.hangs_heard() == hangs,
              "pushed heartbeats kept the application alive")
        self.start_heartbeats()
        self.web.terminate()
        self.web.wait(10)

    def killed_engine_comes_back(self):
        before = set(engine_pids())
        check(len(before) == 1, "one engine runs")
        os.kill(before.pop(), signal.SIGKILL)
        wait_until(lambda: engine_pids() and not set(engine_pids()) & before, 10, "the killed engine is back")
        time.sleep(UNSTABLE_MS / 1000 + 2)
        check(len(self.mails()) == 3, "no mail was sent twice")
        state = run("/usr/bin/tolvar-sc", "query", NOTIFY_ID, user=ADMIN).stdout
        check("RUNNING" in state, "the service runs: " + state.strip())

    def machine_restarts(self):
        self.stop_heartbeats()
        self.stop_supervisor()
        wait_until(lambda: not engine_pids(), 30, "stopping the supervisor stopped the engine")
        shutil.rmtree("/run/tolvar")
        pages = self.write_start_up_entries()
        boots = self.boots_ended()
        self.start_supervisor()
        # Asked for the first time right after its boot, as an administrator would.
        wait_until(lambda: self.boots_ended() > boots, 30, "the supervisor's boot ended")
        state = self.listed_states().get(NOTIFY_ID)
        check(state == "RUNNING", f"the list's first answer after the boot has {NOTIFY_ID} RUNNING: {state}")
        self.start_up_entries_were_kept_in_bounds(pages)
        wait_until(lambda: engine_pids(), 15, "the automatic service came back after the restart of the machine")
        state = run("/usr/bin/tolvar-sc", "query", NOTIFY_ID, user=ADMIN).stdout
        check("RUNNING" in state, "it reads RUNNING: " + state.strip())
        done = run("/usr/bin/tolvar-notify", "alive", NOTIFY_ID, "1", "3000", "1000", user=WEB, check_status=False)
        check(done.returncode == 0, "its engine takes heartbeats again")

    def write_start_up_entries(self):
        """What the administrator may write: a test page's deletion, and deletions of files elsewhere."""
        pages = os.path.join(self.work, "pages")  # the administrators' web folder
        root_pages = os.path.join(self.work, "root-pages")  # a web folder root alone may write
        outside = os.path.join(self.work, "outside")  # tolvar's own, not a web folder
        os.makedirs(pages)
        shutil.chown(pages, ADMIN, "tolvar-admin")
        os.chmod(pages, 0o2775)
        os.makedirs(root_pages, mode=0o755)
        os.makedirs(outside)
        shutil.chown(outside, "tolvar", "tolvar-admin")
        os.chmod(outside, 0o2770)
        files = {"page": os.path.join(pages, "TOLVAR_MONITOR_TEST.php"),
                 "root page": os.path.join(root_pages, "TOLVAR_MONITOR_TEST.php"),
                 "outside": os.path.join(outside, "precious"), "root's": ROOT_ONLY_FILE}
        run("touch", files["page"], user=ADMIN)
        for name in ("root page", "outside", "root's"):
            with open(files[name], "w") as f:
                f.write("keep\n")
        shutil.chown(files["outside"], "tolvar", "tolvar-admin")
        os.symlink(outside, os.path.join(pages, "escape"))
        for name, folder in (("/Pages", pages), ("/RootPages", root_pages)):
            run("/usr/bin/tolvar-reg", "set", VIRTUAL_ROOTS_KEY, name, folder + ",,5", user=ADMIN)
        for name, path in (("FILEDEL", files["page"]), ("ROOTPAGE", files["root page"]),
                           ("OUTSIDE", files["outside"]), ("ESCAPE", os.path.join(pages, "escape", "precious")),
                           ("UPWARD", os.path.join(pages, "..", "outside", "precious")),
                           ("ROOTHOME", ROOT_ONLY_FILE)):
            run("/usr/bin/tolvar-reg", "set", RUN_ONCE_KEY, name, "/bin/rm -f -- " + path, user=ADMIN)
        return files

    def start_up_entries_were_kept_in_bounds(self, files):
        check(not os.path.exists(files["page"]), "the unit's start deleted the test page in the virtual root's folder")
        for name in ("outside", "root's"):
            check(os.path.exists(files[name]), f"the entry naming a file outside the web folders ({name}) was refused")
        check(os.path.exists(files["root page"]), "the runner, as tolvar, could not delete in a folder only root writes")
        with open(os.path.join(self.work, "supervisor.log"), errors="replace") as f:
            check("virtual root" in f.read(), "the refusals are reported in the unit's log")
        left = run("/usr/bin/tolvar-reg", "list", RUN_ONCE_KEY, user=ADMIN, check_status=False).stdout
        check(all(name in left for name in ("OUTSIDE", "ESCAPE", "UPWARD", "ROOTHOME")) and "FILEDEL" not in left,
              "the refused entries are left for the administrator, the page's is spent")
        # As root, as the README once suggested: it takes on tolvar's rights first.
        run("/usr/bin/tolvar-reg", "set", RUN_ONCE_KEY, "ROOTPAGE", "/bin/rm -f -- " + files["root page"], user=ADMIN)
        done = run("env", "-i", "PATH=/usr/bin:/bin", "/usr/bin/tolvar-runonce", check_status=False)
        check(done.returncode == 1 and "could not delete the file: Permission denied" in done.stderr,
              "root's run of tolvar-runonce has tolvar's rights: " + done.stderr.strip().replace("\n", " | "))
        for name in ("root page", "outside", "root's"):
            check(os.path.exists(files[name]), f"root's run kept the file ({name})")

    def start_others_supervisor(self):
        """The third account's own supervisor, run from the build folder on a table of its own, with a service."""
        home = os.path.expanduser(f"~{OTHER}")
        state, runtime = os.path.join(home, "state"), os.path.join(home, "run")
        build_bin = os.path.join(os.path.abspath(self.options.build), "bin")
        environment = ["env", f"TOLVAR_REGISTRY_DIR={state}", f"TOLVAR_RUNTIME_DIR={runtime}", "TOLVAR_MODE=account"]
        run(*environment, os.path.join(build_bin, "tolvar-sc"), "create", "--start", "auto", "OTHERSLEEP",
            "/bin/sleep", "3600", user=OTHER)
        log = open(os.path.join(self.work, "others-supervisor.log"), "ab")
        self.others_supervisor = subprocess.Popen(
            as_user(OTHER, os.path.join(build_bin, "tolvar-supervisor"), "--state", state, "--runtime", runtime),
            stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(self.others_supervisor)
        other_uid = pwd.getpwnam(OTHER).pw_uid
        wait_until(lambda: self.others_monitoring(other_uid)[1], 15, "the third account's supervisor runs its service")

    def others_monitoring(self, uid):
        """(the third account's supervisor and keepers, its sleeping service) that run."""
        supervisors, services = [], []
        for pid in processes_of_account(uid):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if name in ("tolvar-supervis", "tolvar-keeper"):
                supervisors.append(pid)
            elif name == "sleep":
                services.append(pid)
        return supervisors, services

    def others_supervisor_lives(self, after):
        uid = pwd.getpwnam(OTHER).pw_uid
        supervisors, services = self.others_monitoring(uid)
        check(self.others_supervisor.poll() is None and len(supervisors) >= 2 and services,
              f"the third account's supervisor from the build folder and its service live through {after}")

    def package_monitoring(self):
        return processes_of({"/usr/sbin/tolvar-supervisor", "/usr/lib/tolvar/Pingra", "/usr/bin/tolvar-web"})

    def upgrade(self):
        """A higher version over this one: the services that ran run again and the engine watches."""
        for name in (DEMAND_RUNNING, DEMAND_IDLE):
            run("/usr/bin/tolvar-sc", "create", name, "/bin/sleep", "3600", user=ADMIN, timeout=30)
        run("/usr/bin/tolvar-sc", "start", DEMAND_RUNNING, user=ADMIN, timeout=30)
        self.start_others_supervisor()
        # Heartbeats go on through the upgrade, as a served application's would.
        self.start_heartbeats()
        mails = self.settled_mails()
        # dpkg -i in two steps: between them systemd would start the new unit.
        run("dpkg", "--unpack", self.upgrade_deb, timeout=300)
        left = self.package_monitoring()
        check(not left, "the old version's supervisors and engines were stopped: " + ", ".join(left))
        self.others_supervisor_lives("the upgrade")
        self.stop_supervisor()
        if os.path.isdir("/run/systemd/system"):
            self.start_supervisor()
            run("dpkg", "--configure", "tolvar", timeout=300)
        else:
            self.start_as_the_package_says()
        check(package_state() == "installed" and run("dpkg-query", "-W", "-f", "${Version}", "tolvar").stdout ==
              self.upgrade_version, f"version {self.upgrade_version} is installed")
        states = self.listed_states()
        check(states.get(NOTIFY_ID) == "RUNNING" and states.get(DEMAND_RUNNING) == "RUNNING",
              f"the list after the upgrade has the services that ran RUNNING: {states}")
        for name, state in ((NOTIFY_ID, "RUNNING"), (DEMAND_RUNNING, "RUNNING"), (DEMAND_IDLE, "STOPPED")):
            said = run("/usr/bin/tolvar-sc", "query", name, user=ADMIN, check_status=False).stdout
            check(state in said, f"after the upgrade {name} is {state}: {said.strip()}")
        time.sleep(UNSTABLE_MS / 1000 + 1)
        check(len(self.mails()) == mails, "heartbeats keep the application alive after the upgrade, no mail came")
        restarts = len(self.restart_lines())
        self.stop_heartbeats()
        wait_until(lambda: len(self.mails()) == mails + 1, 20, "the engine of the new version mailed the hang")
        wait_until(lambda: len(self.restart_lines()) == restarts + 1, 15, "and ran the restart command")
        wait_until(lambda: len(self.mails()) == mails + 2, 20, "and mailed that it ran")
        self.start_heartbeats()
        wait_until(lambda: len(self.mails()) == mails + 3, 20, "and mailed when heartbeats came back")
        self.stop_heartbeats()

    def start_as_the_package_says(self):
        """Without systemd no supervisor runs when the package is configured: its commands start one, then the service."""
        done = run("dpkg", "--configure", "tolvar", timeout=300)
        said = re.search(r"tolvar: " + DEMAND_RUNNING + r" ran before the upgrade and does not run now, as no "
                         r"supervisor runs; start the supervisor as root with: (.*) ; then, unless the supervisor starts it as an "
                         r"automatic service, the service with: (.*)$",
                         done.stderr, re.M)
        check(said is not None, "the package says how to bring back what ran: " + done.stderr.strip())
        # As an administrator pastes it into root's shell.
        subprocess.run(["sh", "-c", said.group(1)], stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=True)
        wait_until(lambda: os.path.exists("/run/tolvar/supervisor.sock"), 10, "the supervisor it says to start listens")
        done = run(*said.group(2).split(), user=ADMIN, check_status=False)
        check(done.returncode == 0, f"its command starts {DEMAND_RUNNING}: {done.stderr.strip()}")

    def settled_mails(self):
        """The number of mails once none came for longer than the unstable time."""
        count = len(self.mails())
        for _ in range(10):
            time.sleep(UNSTABLE_MS / 1000 + 1)
            if len(self.mails()) == count:
                return count
            count = len(self.mails())
        raise DeployError("mails kept coming while heartbeats came")

    def purge(self):
        self.listener.terminate()  # the administrator's own tool, not the system's
        self.listener.wait(10)
        run("dpkg", "-r", "tolvar", timeout=300)
        left = self.package_monitoring()
        check(not left, "the removal stopped the package's supervisors, engines and tolvar-web: " + ", ".join(left))
        self.others_supervisor_lives("the removal")
        run("dpkg", "--purge", "tolvar", timeout=300)
        self.installed = False
        self.stop_supervisor()
        time.sleep(0.5)
        left = processes_of(self.package_files)
        check(not left, "the purge left no process of the package's programs: " + ", ".join(left))
        left = [folder for folder in MACHINE_FOLDERS if os.path.exists(folder)]
        check(not left, "the purge left no folder of the system: " + ", ".join(left))
        check(os.path.isdir(os.path.expanduser(f"~{ADMIN}")), "the administrator's home is untouched")

    # --- clean-up ----------------------------------------------------------

    def clean_up(self):
        self.stop_heartbeats()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.installed:
            run("dpkg", "--purge", "tolvar", check_status=False, timeout=300)
        self.stop_supervisor()
        for name in self.made_accounts:
            # What the test's accounts still run (a service their supervisor left) ends with them.
            for pid in processes_of_account(pwd.getpwnam(name).pw_uid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            run("userdel", "--remove", name, check_status=False)
        if os.path.exists(ROOT_ONLY_FILE):
            os.remove(ROOT_ONLY_FILE)
        if self.web_added_to_app and group_exists("tolvar-app"):
            run("gpasswd", "--delete", WEB, "tolvar-app", check_status=False)
        if not self.accounts_before["tolvar"] and account_exists("tolvar"):
            run("userdel", "tolvar", check_status=False)
        for name, existed in self.groups_before.items():
            if not existed and group_exists(name):
                run("groupdel", name, check_status=False)
        for folder in MACHINE_FOLDERS:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(self.work, ignore_errors=True)


def missing_needs():
    if os.geteuid() != 0:
        return "not root"
    for program in ("dpkg", "cpack", "setpriv", "useradd", "/usr/sbin/nginx"):
        if not shutil.which(program):
            return "no " + program
    if not glob.glob("/usr/sbin/php-fpm*"):
        return "no php-fpm"
    if not account_exists(WEB):
        return "no account " + WEB
    state = package_state()
    if state not in ("", "not-installed"):
        return f"the package is on this machine ({state})"
    if os.path.exists("/var/lib/tolvar"):
        return "this machine has an installation of its own (/var/lib/tolvar)"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--smtp-server", required=True)
    options = parser.parse_args()
    why = missing_needs()
    if why:
        print(f"skipped: {why}")
        return 77
    deployment = Deployment(options)
    try:
        deployment.build_package()
        deployment.build_previous()
        deployment.install()
        deployment.make_accounts()
        deployment.start_supervisor()
        deployment.start_smtp()
        deployment.define_application()
        deployment.start_monitoring()
        deployment.start_web_server()
        deployment.watch_a_hang()
        deployment.others_are_shut_out()
        deployment.web_door()
        deployment.killed_engine_comes_back()
        deployment.machine_restarts()
        deployment.upgrade()
        deployment.purge()
        print("deploy: passed")
        return 0
    except Exception as error:  # any failure: say what the system said, then clean up
        print(f"deploy: FAILED: {error}", file=sys.stderr)
        for name in ("supervisor.log", "/var/log/tolvar/supervisor.log", "others-supervisor.log", "tolvar-web.log", "listen.out", "web/php-errors.log",
                     "web/nginx-error.log"):
            path = os.path.join(deployment.work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print(f"--- {name}\n{f.read()[-4000:]}", file=sys.stderr)
        for log in glob.glob("/var/lib/tolvar/services/*.log") + glob.glob("/var/log/tolvar/*/*.log"):
            with open(log, errors="replace") as f:
                print(f"--- {log}\n{f.read()[-3000:]}", file=sys.stderr)
        return 1
    finally:
        deployment.clean_up()


if __name__ == "__main__":
    sys.exit(main())
