#!/usr/bin/env python3
"""Compares the MIME parser (mailfetch --parse --json) with Python's email
package over message files: for every leaf of the part tree, depth first, the
content type, charset, file name, decoded bytes and decoded text.

    mime_agreement.py MAILFETCH FILE_OR_FOLDER...

Line ends are compared as CR LF, since a POP3 server delivers every line so.
A message that holds another message (message/rfc822) is left out: Python
opens it as a tree of its own, the parser hands it over as one part's
content. Messages whose structure is broken in ways the two readers mend
differently are named in KNOWN with the reason; they are reported, not
failed. Exit 0 when all others agree, 1 otherwise, with the differences listed.
"""
import email
import email.policy
import hashlib
import json
import os
import subprocess
import sys


KNOWN = {
    "msg_15.txt": "a nested level reuses its parent's boundary",
    "msg_39.txt": "a nested level reuses its parent's boundary",
    "msg_17.txt": "multipart without a single boundary line: the parser ignores the preamble, Python keeps the body as one part",
    "msg_31.txt": "multipart without a single boundary line: the parser ignores the preamble, Python keeps the body as one part",
    "msg_37.txt": "boundary lines in a row: the parser reports the empty parts between them, Python drops them",
}


def crlf(data: bytes) -> bytes:
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def python_leaves(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    leaves = []
    for part in msg.walk():
        if part.get_content_maintype() == "message":
            return None
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        cte = str(part.get("content-transfer-encoding", "")).strip().lower()
        data = payload if cte == "base64" else crlf(payload)
        charset = part.get_content_charset()
        text = None
        if part.get_content_maintype() == "text":
            try:
                text = payload.decode(charset or "ascii")  # only text Python reads without a fault
            except (LookupError, UnicodeDecodeError):
                text = None
        leaves.append({
            "content_type": part.get_content_type(),
            "charset": charset,
            "filename": part.get_filename(),
            "sha256": hashlib.sha256(data).hexdigest(),
            "text": text,
        })
    return leaves


def files_of(arguments):
    for argument in arguments:
        if os.path.isdir(argument):
            for name in sorted(os.listdir(argument)):
                if name.endswith((".txt", ".eml")):
                    yield os.path.join(argument, name)
        else:
            yield argument


def main():
    mailfetch, arguments = sys.argv[1], sys.argv[2:]
    files = list(files_of(arguments))
    checked = skipped = leaves_total = 0
    problems, known = [], []
    for path in files:
        expected = python_leaves(path)
        if expected is None:
            skipped += 1
            continue
        run = subprocess.run([mailfetch, "--parse", "--json", path], capture_output=True)
        if run.returncode != 0:
            problems.append(f"{path}: mailfetch failed: {run.stderr.decode(errors='replace')}")
            continue
        ours = json.loads(run.stdout)["parts"]
        checked += 1
        leaves_total += len(expected)
        if os.path.basename(path) in KNOWN:
            known.append(f"{path}: {KNOWN[os.path.basename(path)]}")
            continue
        if len(ours) != len(expected):
            problems.append(f"{path}: {len(ours)} leaves, Python {len(expected)}: "
                            f"{[p['content_type'] for p in ours]} vs {[p['content_type'] for p in expected]}")
            continue
        for number, (mine, theirs) in enumerate(zip(ours, expected), 1):
            for key in ("content_type", "charset", "filename", "sha256"):
                if mine[key] != theirs[key]:
                    problems.append(f"{path} leaf {number}: {key} {mine[key]!r}, Python {theirs[key]!r}")
            if theirs["text"] is not None:
                if (mine["text"] or "").replace("\r\n", "\n") != theirs["text"].replace("\r\n", "\n"):
                    problems.append(f"{path} leaf {number}: text {mine['text']!r:.120}, Python {theirs['text']!r:.120}")
    print(f"{checked} messages, {leaves_total} leaves compared; {skipped} holding messages left out; "
          f"{len(known)} known differences; {len(problems)} other differences")
    for difference in known:
        print("known:", difference)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
