#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests, on aiosmtpd.

Prints "PORT <n>" once it listens on an ephemeral port, then serves until its
standard input closes or the time limit passes. Every accepted message is
recorded in --record as <n>.from, <n>.rcpt (one recipient a line), <n>.auth
(the user that authenticated, empty for none) and <n>.eml (the data as
received, transparency dots removed).

Modes for misbehaving peers: "endless" answers with a line that never ends,
"hangup" closes the connection in the middle of the message data, "silent"
accepts the connection and never answers, "script" answers from --script (a
JSON list: the greeting, then one reply per line received; after a reply
beginning "354" the message is read up to its final dot before the next
reply; the connection closes when the list ends) and records all it received
in received.log.

With --tls starttls or implicit the server makes itself a certificate for the
name "localhost" (cert.pem in --record, for the client to trust) and offers
STARTTLS (and requires it before MAIL) or speaks TLS from the first byte.
"""
import argparse
import asyncio
import hmac
import json
import ssl
import subprocess
import os
import sys
import time

from aiosmtpd.smtp import MISSING, SMTP, AuthResult

USER = b"tim"
PASSWORD = b"tanstaaftanstaaf"


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("nobody"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.folder:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
            auth = session.auth_data if isinstance(session.auth_data, bytes) else b""
            # The .eml last: a message is counted by its .eml, and its other
            # files must be there by then.
            for suffix, content in ((".auth", auth), (".rcpt", "\n".join(envelope.rcpt_tos).encode()),
                                    (".from", envelope.mail_from.encode()),
                                    (".eml", envelope.original_content)):
                with open(base + suffix + ".tmp", "wb") as f:
                    f.write(content)
                os.replace(base + suffix + ".tmp", base + suffix)
        return "250 Message accepted for delivery"

    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@127.0.0.1>" % (os.getpid(), time.time_ns())).encode()
        response = await server.challenge_auth(challenge)
        if response is MISSING or b" " not in response:
            return AuthResult(success=False, handled=False)
        user, digest = response.rsplit(b" ", 1)
        expected = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        ok = user == USER and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)


def check_password(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)


async def endless(reader, writer):
    writer.write(b"220 ")
    for _ in range(4096):  # at most 64 MB, then give up
        if writer.is_closing():
            break
        writer.write(b"A" * 16384)
        try:
            await writer.drain()
        except ConnectionError:
            break
    writer.close()


async def hangup(reader, writer):
    writer.write(b"220 hangup ready\r\n")
    while True:
        line = await reader.readline()
        if not line:
            break
        if line.upper().startswith(b"DATA"):
            writer.write(b"354 go ahead\r\n")
            await writer.drain()
            await reader.read(1)
            break
        writer.write(b"250 ok\r\n")
        await writer.drain()
    writer.close()


async def silent(reader, writer):
    await reader.read()
    writer.close()


def scripted(replies, record):
    async def serve(reader, writer):
        with open(os.path.join(record, "received.log"), "ab") as log:
            for number, reply in enumerate(replies):
                writer.write(reply.encode() + b"\r\n")
                await writer.drain()
                if number == len(replies) - 1:
                    break
                line = await reader.readline()
                log.write(line)
                log.flush()
                if not line:
                    break
                if reply.startswith("354"):
                    while line and line != b".\r\n":
                        line = await reader.readline()
                        log.write(line)
                    line = b""
        writer.close()
    return serve


def tls_context(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                   check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", default="")
    parser.add_argument("--mode", choices=["smtp", "endless", "hangup", "silent", "script"], default="smtp")
    parser.add_argument("--script", default="[]", help="the replies of mode script, as JSON")
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--limit", type=float, default=900, help="seconds before the server ends itself")
    options = parser.parse_args()
    loop = asyncio.get_running_loop()
    if options.mode == "smtp":
        recorder = Recorder(options.record)
        context = tls_context(options.record) if options.tls != "none" else None
        starttls = dict(tls_context=context, require_starttls=True) if options.tls == "starttls" else {}
        factory = lambda: SMTP(recorder, hostname="127.0.0.1", auth_require_tls=False,
                               authenticator=check_password, decode_data=False, **starttls)
        server = await loop.create_server(factory, "127.0.0.1", 0,
                                          ssl=context if options.tls == "implicit" else None)
    elif options.mode == "script":
        server = await asyncio.start_server(scripted(json.loads(options.script), options.record), "127.0.0.1", 0)
    else:
        peer = {"endless": endless, "hangup": hangup, "silent": silent}[options.mode]
        server = await asyncio.start_server(peer, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stdin_closed = loop.run_in_executor(None, sys.stdin.buffer.read)
    await asyncio.wait([stdin_closed], timeout=options.limit)
    server.close()
    os._exit(0)


if __name__ == "__main__":
    asyncio.run(main())
