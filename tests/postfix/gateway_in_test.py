#!/usr/bin/env python3
"""gateway-in against a real mail server: Internet mail of every common
form is sent over SMTP to a private Postfix instance, which delivers the
lists' domain into a Maildir; gateway-in hands it to the server's mailbox,
the export writes Mailvane.exp, and the export file is checked message by
message: addresses in the gateway's form, subjects decoded, texts
converted, attachments byte for byte, automatic mail and bounces kept
aside and not exported."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from postfix_instance import PostfixInstance  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
PO_BINARY = os.environ.get("MAILVANE_PO_BINARY", os.path.join(SOURCE, "build", "mailvane-po"))
DOMAIN = "lists.example.org"
CHAT = f"chat@{DOMAIN}"
BOB = "bob@example.net"
NOW = "03-01-2027 09:00:00"

SERVER_INI = "\r\n".join([
    "[Config]", "GateWayPO=Mailvane,ListServ", f"GateWayDomain={DOMAIN}", "SMTPGateWay=Internet",
    "LogScreen=0", "", "[List Chat]", "Description=Chat", "Owner=Jo Smith at HQ", "File=00000001",
    "Type=O", "Archive=U", "Reply=List", ""])

PNG = bytes(range(256)) * 3 + b"\x00\xff"


def plain():
    m = EmailMessage()
    m["Subject"] = "Plain"
    m.set_content("Plain text.\nMessage: a line like a keyword\n")
    return m


def multipart_with_attachments():
    m = EmailMessage()
    m["Subject"] = "With attachments"
    m["Message-ID"] = "<att1@example.net>"
    m.set_content("See the two files.\n")
    m.add_attachment(PNG, maintype="image", subtype="png", filename="picture.png")
    m.add_attachment(b"col1,col2\r\n1,2\r\n", maintype="text", subtype="csv",
                     filename="data.csv")
    return m


def latin1_quoted_printable():
    m = MIMEText("Grüße aus Köln, à bientôt.\n", "plain", "iso-8859-1")
    m.replace_header("Content-Transfer-Encoding", "quoted-printable")
    m.set_payload("Gr=FC=DFe aus K=F6ln, =E0 bient=F4t.\n")
    m["Subject"] = Header("Grüße", "iso-8859-1")
    return m


def utf8_base64():
    m = MIMEText("Ünïcödé text: € 5, 中文.\n", "plain", "utf-8")
    m["Subject"] = Header("Préférences € 5", "utf-8")
    return m


def html_only():
    m = MIMEText("<html><body><h1>News</h1><p>First &amp; second.</p>"
                 "<p>Read <a href=\"https://example.net/more\">more</a></p></body></html>",
                 "html", "utf-8")
    m["Subject"] = "HTML only"
    return m


def vacation():
    m = EmailMessage()
    m["Subject"] = "Out of office"
    m["Auto-Submitted"] = "auto-replied"
    m.set_content("I am away until Monday.\n")
    return m


def bounce():
    m = MIMEMultipart("report", report_type="delivery-status")
    m["Subject"] = "Undelivered Mail Returned to Sender"
    m.attach(MIMEText("The mail could not be delivered.\n"))
    m.attach(MIMEApplication(b"Final-Recipient: rfc822; gone@example.com\n",
                             "delivery-status"))
    return m


def command():
    m = EmailMessage()
    m["Subject"] = "commands"
    m.set_content("INDEX Chat\n")
    return m


class Exported:
    """Mailvane.exp as a list of messages: header lines, text lines, files."""

    def __init__(self, text):
        self.messages = []
        for block in text.split("\r\nMessage:\r\n"):
            lines = block.removeprefix("Message:\r\n").split("\r\n")
            if lines and lines[-1] == "":
                lines.pop()
            header = lines[:lines.index("Contents:")]
            body = lines[lines.index("Contents:") + 2:]
            files, text_lines, i = {}, [], 0
            while i < len(body):
                if body[i].startswith("File item: "):
                    name, size = body[i][11:].rsplit(" ", 1)
                    data, i = "", i + 1
                    while i < len(body) and body[i]:
                        data += body[i]
                        i += 1
                    files[name] = bytes.fromhex(data)
                    assert len(files[name]) == int(size), name
                else:
                    text_lines.append(body[i])
                i += 1
            self.messages.append({"header": header, "text": text_lines, "files": files})

    def by_subject(self, subject):
        found = [m for m in self.messages if f"Subject: {subject}" in m["header"]]
        assert len(found) == 1, (subject, [m["header"] for m in self.messages])
        return found[0]


class GatewayInOverPostfixTest(unittest.TestCase):
    def setUp(self):
        self.po = tempfile.mkdtemp(prefix="mailvane-gw-")
        os.makedirs(os.path.join(self.po, "inbox"))
        with open(os.path.join(self.po, "Mailvane.ini"), "w", newline="") as f:
            f.write(SERVER_INI)

    def tearDown(self):
        shutil.rmtree(self.po, ignore_errors=True)

    def po_tool(self, *args):
        env = dict(os.environ, TZ="UTC", MAILVANE_NOW=NOW)
        return subprocess.run([PO_BINARY, *args], capture_output=True, text=True, env=env,
                              check=False)

    def test_internet_mail_reaches_the_export(self):
        mails = [(plain, CHAT, BOB), (multipart_with_attachments, CHAT, BOB),
                 (latin1_quoted_printable, CHAT, BOB), (utf8_base64, CHAT, BOB),
                 (html_only, CHAT, BOB), (vacation, CHAT, BOB),
                 (bounce, f"chat-bounces@{DOMAIN}", "MAILER-DAEMON@mx.example.net"),
                 (command, f"chat-request@{DOMAIN}", BOB)]
        with PostfixInstance(domains={DOMAIN: "lists"}) as pf:
            for make, to, sender in mails:
                m = make()
                m["From"] = f"Bob Example <{sender}>"
                m["To"] = to
                envelope = "" if sender.startswith("MAILER-DAEMON") else sender
                self.assertEqual(pf.smtp_send(m.as_bytes(), envelope, [to]), {})
            pf.wait_for_mail("lists", len(mails))
            maildir = pf.maildir("lists")
            result = self.po_tool("gateway-in", "--post-office", self.po, maildir)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(pf.maildir_files("lists"), [])
            kept = os.listdir(os.path.join(maildir, ".Kept", "cur"))
            self.assertEqual(len(kept), 2, result.stdout)
            self.assertIn("automatic mail (Auto-Submitted: auto-replied)", result.stdout)
            self.assertIn("a report of a mail server", result.stdout)

        result = self.po_tool("export", os.path.join(self.po, "inbox"), self.po)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.po, "Mailvane.exp"), encoding="utf-8", newline="") as f:
            exported = Exported(f.read())
        self.assertEqual(len(exported.messages), 6)

        m = exported.by_subject("Plain")
        self.assertEqual(m["header"][:3], [f"*To: {CHAT} at Internet", f"To: {CHAT} at Internet",
                                           f"From: {BOB} at Internet"])
        self.assertTrue(any(h.startswith("Date: ") for h in m["header"]))
        self.assertEqual(m["text"][0], "Received: by Internet from the Internet")
        self.assertIn("Plain text.", m["text"])
        self.assertIn(" Message: a line like a keyword", m["text"])

        m = exported.by_subject("With attachments")
        self.assertIn("Message-ID: <att1@example.net>", m["text"])
        self.assertEqual(m["files"], {"picture.png": PNG, "data.csv": b"col1,col2\r\n1,2\r\n"})

        self.assertIn("Grüße aus Köln, à bientôt.", exported.by_subject("Grüße")["text"])
        self.assertIn("Ünïcödé text: € 5, 中文.",
                      exported.by_subject("Préférences € 5")["text"])
        text = exported.by_subject("HTML only")["text"]
        self.assertIn("News", text)
        self.assertIn("First & second.", text)
        self.assertIn("Read more <https://example.net/more>", text)
        self.assertEqual(exported.by_subject("commands")["header"][0],
                         f"*To: chat-request@{DOMAIN} at Internet")


if __name__ == "__main__":
    unittest.main()
