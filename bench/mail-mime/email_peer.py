#!/usr/bin/env python3
"""The peer of bench_mail_mime: Python's email package parses the same
messages, repeated to the same total, and decodes every leaf's content.
Prints the processor seconds it took.

    email_peer.py TOTAL_BYTES FILE...
"""
import email
import email.policy
import sys
import time


def main():
    total = int(sys.argv[1])
    messages = [open(path, "rb").read() for path in sys.argv[2:]]
    start = time.process_time()
    done = leaves = 0
    while done < total:
        for data in messages:
            msg = email.message_from_bytes(data, policy=email.policy.default)
            for part in msg.walk():
                if not part.is_multipart():
                    payload = part.get_payload(decode=True) or b""
                    if part.get_content_maintype() == "text":
                        payload.decode(part.get_content_charset() or "ascii", errors="replace")
                    leaves += 1
            done += len(data)
            if done >= total:
                break
    print(f"{time.process_time() - start:.3f} {done} {leaves}")


if __name__ == "__main__":
    main()
