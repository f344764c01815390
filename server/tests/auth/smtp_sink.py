"""A local SMTP server for the auth tests: keeps every message it receives as a .eml file.

usage: smtp_sink.py PORT FOLDER   (prints "ready" once it listens)
"""
import asyncore
import os
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import smtpd  # noqa: E402  (the standard library's SMTP server)


class Sink(smtpd.SMTPServer):
    received = 0

    def process_message(self, peer, mailfrom, rcpttos, data, **kwargs):
        Sink.received += 1
        text = data if isinstance(data, str) else data.decode("utf-8", "replace")
        message = text.replace("\r\n", "\n").replace("\n", "\r\n")
        envelope = f"X-Envelope-From: {mailfrom}\r\nX-Envelope-To: {','.join(rcpttos)}\r\n"
        path = os.path.join(FOLDER, f"{Sink.received:06d}-smtp.eml")
        with open(path, "w", newline="", encoding="utf-8") as out:
            out.write(envelope + message + "\r\n")


FOLDER = sys.argv[2]
os.makedirs(FOLDER, exist_ok=True)
Sink(("127.0.0.1", int(sys.argv[1])), None, decode_data=True)
print("ready", flush=True)
asyncore.loop()
