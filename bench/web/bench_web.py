#!/usr/bin/python3
"""bench_web: tolvar-web under load beside nginx, in the same run.

A temporary installation watches 1 000 applications: application 1 with a
real engine (the pushes go to it), the others as their engines leave them in
the runtime folder (a status file each, written as an engine writes it, and
its lock held as a running engine holds it). tolvar-web serves them on a
loopback port; wrk loads
  1. /metrics (1 000 applications) and nginx serving a static file of the
     same size;
  2. /push/<token> (pushed heartbeats to application 1's engine) and nginx
     serving a static file of the size of the push's answer;
  3. /metrics with the credentials of a user of the web configuration
     (bcrypt cost 10), against /metrics without, on the same server: after
     the first check a scrape must not pay a bcrypt again;
each with the same wrk settings, one after the other. Prints requests/s and
latency (median, p99) of each and the ratios ours / nginx, and its aims
("aim met: ..." or "aim missed: ..."): /metrics at least 0.5 times nginx's
requests/s, an authenticated scrape at least half as many as an anonymous
one. wrk and the servers share the machine's cores.
"""
import base64
import argparse
import datetime
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
sys.dont_write_bytecode = True  # nothing written beside the sources
from web_site import Site, SiteError, free_port, http_get, log, notify_id, stop_group, wait_for  # noqa: E402


def status_json(app_id, name, now):
    """An engine's status file as the engine writes it: watching, a heartbeat a second ago."""
    stamp = now.isoformat(timespec="seconds")
    beat = (now - datetime.timedelta(seconds=1)).isoformat(timespec="seconds")
    return json.dumps({"state": "watching", "id": notify_id(app_id), "machine": socket.gethostname(),
                       "application": name, "last_heartbeat": beat, "hangs": app_id % 7, "recoveries": app_id % 7,
                       "restarts": app_id % 3, "mails": app_id % 11, "mail_failures": app_id % 2,
                       "webhook_failures": 0, "time": stamp}, ensure_ascii=False, separators=(",", ":"))


def engines_left_as_running(site, apps):
    """Status files and held locks for every application but the first; the open locks are returned."""
    folder = site.path("run", "engine")
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now().astimezone()
    locks = []
    for app_id, name in apps[1:]:
        lock = open(os.path.join(folder, notify_id(app_id) + ".lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        locks.append(lock)
        with open(os.path.join(folder, notify_id(app_id) + ".json"), "w") as f:
            f.write(status_json(app_id, name, now))
    return locks


def start_nginx(site, files):
    """nginx on a loopback port serving files ({name: bytes}) from a folder of the site."""
    root = site.path("nginx")
    os.makedirs(os.path.join(root, "html"))
    os.makedirs(os.path.join(root, "temp"))
    for name, data in files.items():
        with open(os.path.join(root, "html", name), "wb") as f:
            f.write(data)
    port = free_port()
    # Run by root its workers would take nobody's account, which cannot read the site.
    user = "user root;\n" if os.geteuid() == 0 else ""
    with open(os.path.join(root, "nginx.conf"), "w") as f:
        f.write(f"daemon off;\n{user}worker_processes auto;\npid {root}/nginx.pid;\nerror_log {root}/error.log;\n"
                f"events {{ worker_connections 1024; }}\nhttp {{\n  access_log off;\n"
                f"  client_body_temp_path {root}/temp/body;\n  proxy_temp_path {root}/temp/proxy;\n"
                f"  fastcgi_temp_path {root}/temp/fastcgi;\n  uwsgi_temp_path {root}/temp/uwsgi;\n"
                f"  scgi_temp_path {root}/temp/scgi;\n  default_type text/plain;\n"
                f"  server {{\n    listen 127.0.0.1:{port};\n    root {root}/html;\n  }}\n}}\n")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    process = site.start("nginx", [nginx, "-p", root, "-c", os.path.join(root, "nginx.conf"),
                                   "-e", os.path.join(root, "error.log")])
    first = next(iter(files))
    wait_for("nginx to serve", lambda: process.poll() is None and
             http_get("http://127.0.0.1:%d/%s" % (port, first))[0] == 200, 10)
    return port


# "right horse" at cost 10, as htpasswd -B makes it.
USER_HASH = "$2y$10$4X8nh.cufQmbtJTLfPxvxOktXQ8g2znU/kmMITTOyb7fmUSnn/oJa"
USER_CREDENTIALS = base64.b64encode(b"alice:right horse").decode()


def wrk(url, options, headers=()):
    """requests/s, median and p99 latency (ms) of a wrk run."""
    command = ["wrk", "-t", str(options.threads), "-c", str(options.connections), "-d", "%ds" % options.seconds,
               "--latency"]
    for header in headers:
        command += ["-H", header]
    command.append(url)
    result = subprocess.run(command, capture_output=True, text=True, timeout=options.seconds + 60)
    if result.returncode != 0:
        raise SiteError("wrk failed: " + result.stderr.strip())
    text = result.stdout
    # A push the engine's channel cannot take at once gets 503: counted, not hidden.
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    total = int(re.search(r"(\d+) requests in", text).group(1))

    def latency(percent):
        value, unit = re.search(r"^\s+%s%%\s+([\d.]+)(us|ms|s)\s*$" % percent, text, re.M).groups()
        return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    return rate, latency(50), latency(99), (int(errors.group(1)) if errors else 0, total)


def compare(what, ours, peer, names=("tolvar-web", "nginx, static file")):
    """Prints both runs and their ratios; returns the ratio of the requests/s."""
    print(what)
    for name, (rate, median, p99, (errors, total)) in zip(names, (ours, peer)):
        print("  %-20s %9.0f requests/s   latency median %7.3f ms   p99 %7.3f ms   errors %d of %d" % (
            name, rate, median, p99, errors, total))
    print("  %-20s %9.2f              latency median %7.2f      p99 %7.2f" % (
        "ratio", ours[0] / peer[0], ours[1] / peer[1], ours[2] / peer[2]))
    return ours[0] / peer[0]


def judge_aim(met, what):
    print(("aim met: " if met else "aim missed: ") + what, flush=True)


def main():
    parser = argparse.ArgumentParser(description="tolvar-web's /metrics and pushes under wrk, beside nginx.")
    parser.add_argument("--bin", required=True, help="the build's program folder")
    parser.add_argument("--apps", type=int, default=1000)
    parser.add_argument("--seconds", type=int, default=10, help="each wrk run")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--connections", type=int, default=20)
    options = parser.parse_args()
    missing = [tool for tool in ("wrk", "nginx") if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool)]
    if missing:
        print("bench_web: %s missing (scripts/packages/extra/bench.txt, webserver.txt)" % ", ".join(missing))
        return 1

    # Stopped from outside (a test time-out): what was started is stopped all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    site = Site(options.bin)
    locks = []
    failed = True
    try:
        apps = [(i, "アプリケーション%04d" % i) for i in range(1, options.apps + 1)]
        site.write_settings(apps)
        site.start_engine(1)
        locks = engines_left_as_running(site, apps)
        web_port = free_port()
        web = site.start_web(web_port)
        token = site.tool("tolvar-web", "token", "1").stdout.strip()
        metrics_url = "http://127.0.0.1:%d/metrics" % web_port
        # The engine's long unstable time: no hang while the pushes come and go.
        push_url = "http://127.0.0.1:%d/push/%s?action=0&unstable=600000&reboot=0" % (web_port, token)
        _, metrics = http_get(metrics_url)
        status, pushed = http_get(push_url)
        if status != 200:
            raise SiteError("the push answered %s: %r" % (status, pushed))
        ups = metrics.count(b"\ntolvar_application_up{")
        if ups != options.apps:
            raise SiteError("/metrics lists %d applications, not %d" % (ups, options.apps))
        nginx_port = start_nginx(site, {"metrics.txt": metrics, "push.txt": pushed})
        peer = "http://127.0.0.1:%d/" % nginx_port
        print("bench_web: %d applications, /metrics %d bytes, push answer %d bytes; wrk %d threads, %d connections, "
              "%d s each" % (options.apps, len(metrics), len(pushed), options.threads, options.connections,
                             options.seconds), flush=True)
        metrics_ratio = compare("/metrics", wrk(metrics_url, options), wrk(peer + "metrics.txt", options))
        judge_aim(metrics_ratio >= 0.5, "/metrics %.2f x nginx's requests/s >= 0.5" % metrics_ratio)
        compare("/push/<token> (heartbeats to a real engine)", wrk(push_url, options), wrk(peer + "push.txt", options))

        # The same server with a user: a scrape with credentials against one without.
        stop_group(web)
        with open(site.path("web.yml"), "w") as f:
            f.write("basic_auth_users:\n  alice: %s\n" % USER_HASH)
        site.start_web(web_port, "--web-config", site.path("web.yml"))
        authorization = "Authorization: Basic " + USER_CREDENTIALS
        request = urllib.request.Request(metrics_url, headers={"Authorization": "Basic " + USER_CREDENTIALS})
        with urllib.request.urlopen(request, timeout=10) as answer:
            if answer.status != 200:
                raise SiteError("/metrics with the user's credentials answered %s" % answer.status)
        auth_ratio = compare("/metrics with a user's credentials (bcrypt cost 10) / without",
                             wrk(metrics_url, options, [authorization]), wrk(metrics_url, options),
                             ("with credentials", "anonymous"))
        judge_aim(auth_ratio >= 0.5, "/metrics with credentials %.2f x the anonymous requests/s >= 0.5" % auth_ratio)
        failed = False
    except SiteError as error:
        log("FAILED: %s" % error)
    finally:
        for lock in locks:
            lock.close()
        site.close(failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
