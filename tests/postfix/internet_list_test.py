#!/usr/bin/env python3
"""examples/internet-list/ as its README says: setup-postfix.sh configures
a (private) Postfix instance for a post office; mail sent over SMTP to the
lists' domain lands in the post office's Maildir, and a list posting
queued for an Internet member goes out through gateway-out with the
Gateway.ini the script wrote, and is delivered with the list's bounce
address as envelope sender."""

import os
import pwd
import subprocess
import sys
import tempfile
import time
import unittest
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from postfix_instance import PostfixInstance, _postfix_tool  # noqa: E402

MAILVANE_PO = os.environ.get("MAILVANE_PO_BINARY", "build/mailvane-po")
SETUP = os.path.join(HERE, "..", "..", "examples", "internet-list", "setup-postfix.sh")
DOMAIN = "lists.example.test"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def maildir_files(po):
    new = os.path.join(po, "Maildir", "new")
    return sorted(os.path.join(new, f) for f in os.listdir(new))


def wait_for(po, count, pf):
    deadline = time.monotonic() + 60
    while len(maildir_files(po)) < count:
        if time.monotonic() > deadline:
            raise AssertionError("%d of %d messages arrived:\n%s"
                                 % (len(maildir_files(po)), count, pf.log()))
        time.sleep(0.05)
    return maildir_files(po)


class InternetListExampleTest(unittest.TestCase):
    def test_the_example_delivers_the_domain_and_takes_the_gateways_mail(self):
        with PostfixInstance() as pf, tempfile.TemporaryDirectory() as scratch:
            po = os.path.join(scratch, "po")
            os.makedirs(po)
            nobody = pwd.getpwnam("nobody")
            os.chmod(scratch, 0o755)
            os.chown(po, nobody.pw_uid, nobody.pw_gid)
            setup = subprocess.run(["sh", SETUP, DOMAIN, po, pf.conf], capture_output=True,
                                   text=True)
            self.assertEqual(setup.returncode, 0, setup.stderr)
            subprocess.run([_postfix_tool("postfix"), "-c", pf.conf, "reload"], check=True,
                           capture_output=True)
            time.sleep(1)  # the reloaded services take the new settings
            m = EmailMessage()
            m["From"] = "kim@example.net"
            m["To"] = "postmaster@" + DOMAIN
            m["Subject"] = "HELP"
            m.set_content("HELP\n")
            self.assertEqual(pf.smtp_send(m), {})
            [incoming] = wait_for(po, 1, pf)
            with open(incoming, "rb") as f:
                self.assertIn(b"Delivered-To: postmaster@" + DOMAIN.encode(), f.read())

            with open(os.path.join(po, "Mailvane.ini"), "w", newline="") as f:
                f.write(crlf(["[Config]", "GateWayPO=Mailvane", "GateWayDomain=" + DOMAIN,
                              "SMTPGateWay=Internet", "", "[List Chat]", "File=00000001", ""]))
            with open(os.path.join(po, "Mailvane.imp"), "w", newline="") as f:
                f.write(crlf(["Message:", "From: Chat At Mailvane",
                              "bcc: member@%s at Internet" % DOMAIN, "*To: Chat At Mailvane",
                              "Subject: Hello", "X-Mailvane-Lists: Chat At Mailvane",
                              "Contents:", "Hello members."]))
            for command in ("import", "gateway-out"):
                run = subprocess.run([MAILVANE_PO, command, po], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            [sent] = [p for p in wait_for(po, 2, pf) if p != incoming]
            with open(sent, "rb") as f:
                delivered = f.read()
            self.assertIn(b"Delivered-To: member@" + DOMAIN.encode(), delivered)
            self.assertIn(b"Return-Path: <chat-bounces+member=" + DOMAIN.encode() + b"@"
                          + DOMAIN.encode() + b">", delivered)
            self.assertIn(b"List-Id: <chat." + DOMAIN.encode() + b">", delivered)


if __name__ == "__main__":
    unittest.main()
