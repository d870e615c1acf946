#!/usr/bin/python3
"""The peer of bench_mail: Python's smtplib sends the same message COUNT times,
one connection per message as the control makes, and prints the seconds taken."""
import smtplib
import sys
import time

port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    text = f.read().decode("utf-8")
header, body = text.split("\r\n\r\n", 1)
# The same bytes the control puts on the wire: ISO-2022-JP text, encoded-word subject.
from email.header import Header
lines = []
for line in header.split("\r\n"):
    name, value = line.split(": ", 1)
    lines.append(name + ": " + (Header(value, "iso-2022-jp").encode() if not value.isascii() else value))
message = ("\r\n".join(lines) + "\r\n\r\n").encode("ascii") + body.encode("iso-2022-jp")

start = time.perf_counter()
for _ in range(count):
    with smtplib.SMTP("127.0.0.1", port) as client:
        client.helo("bench")
        client.sendmail("s@example.com", ["a@example.com"], message)
print("%.3f" % (time.perf_counter() - start))
