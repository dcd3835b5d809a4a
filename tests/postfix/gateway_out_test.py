#!/usr/bin/env python3
"""gateway-out against a real mail server: a posting of an Internet member
goes through a whole cycle (export, the server, import, gateway-out) and
the private Postfix instance delivers it to each other Internet member once,
read back with Python's mail parser: the attachment byte for byte, the
non-ASCII subject decoded, the list header fields and the thread ids
present, the envelope sender the list's bounce address. A member whose
address does not exist makes a bounce, which reaches the bounce address
and not the poster. The local member gets the copy in the post office."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postfix_instance import PostfixInstance  # noqa: E402

MAILVANE = os.environ.get("MAILVANE_BINARY", "build/mailvane")
MAILVANE_PO = os.environ.get("MAILVANE_PO_BINARY", "build/mailvane-po")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOMAIN = "lists.example.test"
ATTACHMENT = bytes(range(256)) * 40 + b"\r\n.\r\n"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def write_post_office(directory, sendmail):
    with open(os.path.join(directory, "Mailvane.ini"), "w", newline="") as f:
        f.write(crlf(["[Config]", "GateWayPO=Mailvane,ListServ", "GateWayDomain=" + DOMAIN,
                      "SMTPGateWay=Internet", "AddressLimit=2", "", "[List Chat]",
                      "Description=Chat of the staff", "Owner=Jo Smith At Mailvane",
                      "File=00000001", "Type=O", ""]))
    with open(os.path.join(directory, "00000001.INI"), "w", newline="") as f:
        f.write(crlf(["Jo Smith at HQ", "ann@users.example.test at Internet",
                      "poster@users.example.test at Internet",
                      "nobody@users.example.test at Internet",
                      "bea@users.example.test at Internet"]))
    with open(os.path.join(directory, "Gateway.ini"), "w", newline="") as f:
        f.write(crlf(["[Gateway]", "Sendmail=" + sendmail, "Charset=UTF-8"]))
    shutil.copy(os.path.join(SOURCE, "resources", "English.LRI"), directory)


def write_posting(inbox):
    os.makedirs(os.path.join(inbox, "0001.att"))
    with open(os.path.join(inbox, "0001.att", "plan.pdf"), "wb") as f:
        f.write(ATTACHMENT)
    with open(os.path.join(inbox, "0001.msg"), "wb") as f:
        f.write(crlf(["From: poster@users.example.test at Internet", "To: Chat at Mailvane",
                      "Subject: Caf\u00e9 au lait \u2615", "Date: 12-21-2026 16:02:11", "",
                      "Received: from mx.users.example.test",
                      "Message-ID: <first@users.example.test>", "",
                      "The plan is attached."]).encode("utf-8"))


class GatewayOutPostfixTest(unittest.TestCase):
    def test_a_posting_reaches_each_internet_member_once(self):
        users = {"ann@users.example.test": "ann", "bea@users.example.test": "bea",
                 "poster@users.example.test": "poster"}
        with PostfixInstance(domains={DOMAIN: "lists"}, users=users) as pf, \
                tempfile.TemporaryDirectory() as po:
            inbox = os.path.join(po, "inbox")
            os.makedirs(inbox)
            write_post_office(po, " ".join(pf.sendmail_command()))
            write_posting(inbox)
            env = dict(os.environ, MAILVANE_NOW="12-22-2026 10:00:00")
            cycle = subprocess.run([MAILVANE_PO, "cycle", "--server", os.path.abspath(MAILVANE),
                                    inbox, po], env=env, capture_output=True, text=True)
            self.assertEqual(cycle.returncode, 0, cycle.stdout + cycle.stderr)
            self.assertIn("sent to the mail server", cycle.stdout)
            pf.wait_until_idle()
            self.assertEqual(os.listdir(os.path.join(po, "outbound")), [])
            self.assertTrue(os.path.exists(os.path.join(po, "mailboxes", "Jo Smith at HQ",
                                                        "0001.msg")))
            for name in ("ann", "bea"):
                [path] = pf.wait_for_mail(name, 1)
                self.check_copy(pf.read_message(path), name)
            # The bounce for the unknown member reaches the bounce address
            # that names the member.
            bounces = [pf.read_message(p) for p in pf.wait_for_mail("lists", 1)]
            self.assertEqual([b["Delivered-To"] for b in bounces],
                             ["chat-bounces+nobody=users.example.test@" + DOMAIN])
            self.assertIn("nobody@users.example.test", bounces[0].as_string())
            # The poster gets no copy of their own posting, and no bounce.
            self.assertEqual(pf.maildir_files("poster"), [])
            for name in ("ann", "bea"):
                self.assertEqual(len(pf.maildir_files(name)), 1)

    def check_copy(self, mail, name):
        self.assertEqual(mail["Subject"], "Caf\u00e9 au lait \u2615")
        # Each copy's envelope sender names its recipient.
        self.assertEqual(mail["Return-Path"],
                         "<chat-bounces+%s=users.example.test@%s>" % (name, DOMAIN))
        self.assertEqual(mail["From"], "poster@users.example.test")
        self.assertEqual(mail["To"], "chat@" + DOMAIN)
        self.assertEqual(mail["Message-ID"], "<first@users.example.test>")
        self.assertEqual(mail["List-Id"], "Chat of the staff <chat.%s>" % DOMAIN)
        self.assertEqual(mail["List-Post"], "<mailto:chat@%s>" % DOMAIN)
        self.assertEqual(mail["List-Unsubscribe"],
                         "<mailto:postmaster@%s?body=UNSUBSCRIBE%%20Chat>" % DOMAIN)
        self.assertEqual(mail["Precedence"], "list")
        self.assertIsNone(mail["Auto-Submitted"])
        self.assertEqual(mail.get_body(("plain",)).get_content(), "The plan is attached.\n")
        [attachment] = list(mail.iter_attachments())
        self.assertEqual(attachment.get_filename(), "plan.pdf")
        self.assertEqual(attachment.get_content_type(), "application/pdf")
        self.assertEqual(attachment.get_content(), ATTACHMENT)


if __name__ == "__main__":
    unittest.main()
