#!/usr/bin/python3
"""Prints the structure of a message file as Python's email package reads it:
one line per part with its depth, content type, charset, file name and the
decoded text (line ends shown as "|") or the length and SHA-1 of its bytes; the decoded Subject first."""
import email
import email.header
import email.policy
import hashlib
import sys


def walk(part, depth):
    if part.is_multipart():
        print("%d %s" % (depth, part.get_content_type()))
        for child in part.get_payload():
            walk(child, depth + 1)
        return
    payload = part.get_payload(decode=True) or b""
    if part.get_content_maintype() == "text":
        content = payload.decode(part.get_content_charset() or "us-ascii").replace("\r\n", "|").replace("\n", "|")
    else:
        content = "bytes=%d sha1=%s" % (len(payload), hashlib.sha1(payload).hexdigest()[:12])
    print("%d %s charset=%s name=%s %s" % (
        depth, part.get_content_type(), part.get_content_charset(), part.get_filename(), content))


with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.compat32)
subject = str(email.header.make_header(email.header.decode_header(message.get("Subject", ""))))
print("Subject: " + subject)
walk(message, 0)
