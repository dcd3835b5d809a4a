#!/usr/bin/env python3
"""The private Postfix instance of the tests: it delivers its addresses and
whole domains into Maildirs over SMTP and through its sendmail, refuses to
relay anywhere else, and is gone when the with-block ends, also when the
block fails."""

import os
import socket
import subprocess
import sys
import unittest
from email.message import EmailMessage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postfix_instance import PostfixInstance  # noqa: E402


def message(to, subject="Hello", body="Hello there.\n"):
    m = EmailMessage()
    m["From"] = "Bob Example <bob@example.net>"
    m["To"] = to
    m["Subject"] = subject
    m.set_content(body)
    return m


class PostfixHarnessTest(unittest.TestCase):
    def test_delivers_refuses_relaying_and_stops(self):
        with PostfixInstance(domains={"lists.example.test": "lists"},
                             users={"ann@users.example.test": "ann"}) as pf:
            port = pf.port
            self.assertEqual(pf.smtp_send(message("chat@lists.example.test")), {})
            self.assertEqual(pf.smtp_send(message("Chat-Request@lists.example.test")), {})
            refused = None
            try:
                pf.smtp_send(message("eve@elsewhere.example"))
            except Exception as error:  # smtplib.SMTPRecipientsRefused
                refused = error
            self.assertIsNotNone(refused, "the instance relayed to another domain")
            submitted = subprocess.run(pf.sendmail_command() + ["-f", "bob@example.net", "--",
                                                                "ann@users.example.test"],
                                       input=message("ann@users.example.test").as_bytes(),
                                       check=False)
            self.assertEqual(submitted.returncode, 0)
            lists = pf.wait_for_mail("lists", 2)
            [ann] = pf.wait_for_mail("ann", 1)
            recipients = sorted(pf.read_message(p)["Delivered-To"] for p in lists)
            self.assertEqual(recipients, ["Chat-Request@lists.example.test",
                                          "chat@lists.example.test"])
            self.assertEqual(pf.read_message(ann)["Subject"], "Hello")
        self.assertFalse(pf.running())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=1).close()

    def test_stops_when_the_block_fails(self):
        with self.assertRaises(ZeroDivisionError):
            with PostfixInstance(users={"ann@users.example.test": "ann"}) as pf:
                self.assertTrue(pf.running())
                1 / 0
        self.assertFalse(pf.running())


if __name__ == "__main__":
    unittest.main()
