#!/usr/bin/env python3
"""A whole cycle with Internet mail: mail sent over SMTP to a private
Postfix instance lands in the Maildir that Gateway.ini names; one
`mailvane-po cycle` takes it in, runs the server and delivers. An Internet
SUBSCRIBE sends its sender a confirmation request, whose CONFIRM in the
next cycle adds it to the list, and an Internet posting with a
non-ASCII subject and an attachment reaches the local member with its
subject, attachment and Message-ID whole."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from postfix_instance import PostfixInstance  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
PO_BINARY = os.environ.get("MAILVANE_PO_BINARY", os.path.join(SOURCE, "build", "mailvane-po"))
SERVER = os.environ.get("MAILVANE_BINARY", os.path.join(SOURCE, "build", "mailvane"))
DOMAIN = "lists.example.org"
BOB = "bob@example.net"
DATA = bytes(range(256)) * 4


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


class CycleOverPostfixTest(unittest.TestCase):
    def setUp(self):
        self.po = tempfile.mkdtemp(prefix="mailvane-cycle-")
        os.makedirs(os.path.join(self.po, "inbox"))
        os.makedirs(os.path.join(self.po, "00000001"))
        shutil.copy(os.path.join(SOURCE, "resources", "English.LRI"), self.po)
        self.write("Mailvane.ini", crlf([
            "[Config]", "GateWayPO=Mailvane,ListServ", f"GateWayDomain={DOMAIN}",
            "SMTPGateWay=Internet", "LogScreen=0", "LastDigest=03-01-2027", "", "[List Chat]",
            "Description=Chat", "Owner=Jo Smith at HQ", "File=00000001", "Type=O", "Archive=U",
            "Reply=List"]))
        self.write("00000001.INI", crlf(["Jo Smith at HQ"]))

    def tearDown(self):
        shutil.rmtree(self.po, ignore_errors=True)

    def write(self, name, text):
        with open(os.path.join(self.po, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.po, name), "rb") as f:
            return f.read()

    def confirmation_code(self, pf):
        """The code of the confirmation request that reached Bob."""
        pf.wait_until_idle()
        for path in pf.maildir_files("bob"):
            with open(path, "rb") as f:
                found = re.search(rb"CONFIRM ([0-9A-F]{32})", f.read())
            if found:
                return found.group(1).decode()
        self.fail("no confirmation request reached Bob")

    def test_internet_subscription_and_posting_in_one_cycle(self):
        with PostfixInstance(domains={DOMAIN: "lists"}, users={BOB: "bob"}) as pf:
            self.write("Gateway.ini", crlf(["[Gateway]", "Maildir=" + pf.maildir("lists"),
                                           "Sendmail=" + " ".join(pf.sendmail_command())]))
            join = EmailMessage()
            join["From"], join["To"], join["Subject"] = BOB, f"chat-request@{DOMAIN}", "join"
            join.set_content("SUBSCRIBE Chat\n")
            posting = EmailMessage()
            posting["From"], posting["To"] = f"Bob <{BOB}>", f"chat@{DOMAIN}"
            posting["Subject"] = "Grüße aus Köln"
            posting["Message-ID"] = "<post1@example.net>"
            posting.set_content("Hello from the Internet.\n")
            posting.add_attachment(DATA, maintype="application", subtype="octet-stream",
                                   filename="data.bin")
            for m in (join, posting):
                self.assertEqual(pf.smtp_send(m), {})
            pf.wait_for_mail("lists", 2)
            env = dict(os.environ, TZ="UTC", MAILVANE_NOW="03-01-2027 09:00:00")
            result = subprocess.run([PO_BINARY, "cycle", "--server", SERVER,
                                     os.path.join(self.po, "inbox"), self.po],
                                    capture_output=True, text=True, env=env, check=False)
            self.assertEqual(result.returncode, 0, result.stderr + result.stdout)
            self.assertEqual(pf.maildir_files("lists"), [])
            # The SUBSCRIBE waits; the request to Bob carries the code.
            self.assertNotIn(b"bob@example.net", self.read("00000001.INI"))
            token = self.confirmation_code(pf)
            confirm = EmailMessage()
            confirm["From"], confirm["To"] = BOB, f"chat-request@{DOMAIN}"
            confirm["Subject"] = "confirming"
            confirm.set_content("CONFIRM " + token + "\n")
            self.assertEqual(pf.smtp_send(confirm), {})
            pf.wait_for_mail("lists", 1)
            env["MAILVANE_NOW"] = "03-01-2027 09:10:00"
            result = subprocess.run([PO_BINARY, "cycle", "--server", SERVER,
                                     os.path.join(self.po, "inbox"), self.po],
                                    capture_output=True, text=True, env=env, check=False)
            self.assertEqual(result.returncode, 0, result.stderr + result.stdout)

        self.assertIn(b"bob@example.net at Internet\r\n", self.read("00000001.INI"))
        box = os.path.join(self.po, "mailboxes", "Jo Smith at HQ")
        copies = [n for n in sorted(os.listdir(box)) if n.endswith(".msg")]
        texts = {n: self.read(os.path.join(box, n)).decode("utf-8") for n in copies}
        [name] = [n for n, t in texts.items() if "Hello from the Internet." in t]
        self.assertIn("Subject: Grüße aus Köln\r\n", texts[name])
        self.assertIn("Message-ID: <post1@example.net>\r\n", texts[name])
        self.assertEqual(self.read(os.path.join(box, name[:-4] + ".att", "data.bin")), DATA)


if __name__ == "__main__":
    unittest.main()
