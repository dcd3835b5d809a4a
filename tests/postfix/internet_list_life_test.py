#!/usr/bin/env python3
"""A list's life over the SMTP gateway and a real mail server, in whole
cycles: Internet users send mail over SMTP to a private Postfix instance,
which delivers the lists' domain into the gateway's Maildir; each cycle
takes it in (gateway-in), runs the server and sends what it wrote through
gateway-out and the instance to the users' Maildirs, read back with
Python's mail parser. An Internet user subscribes, confirms (by replying
to the confirmation request, another by a CONFIRM line) and gets the
welcome,
posts with an attachment and a non-ASCII subject, every other member gets
it once, a reply threads under it, INDEX and GET bring the archive, a
digest subscriber gets the digest the next day, an auto-reply to the
server starts no loop, a member whose address the mail server cannot
deliver to bounces to the list's bounce address that names him (the
report kept aside by the gateway, never sent to the poster, and handed
to the server as a bounce record), is suspended after failures on five
days and his owner told once, a local member gets the posting in
the post office, and after UNSUBSCRIBE the user gets no more postings."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from email.message import EmailMessage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postfix_instance import PostfixInstance  # noqa: E402

MAILVANE = os.path.abspath(os.environ.get("MAILVANE_BINARY", "build/mailvane"))
MAILVANE_PO = os.environ.get("MAILVANE_PO_BINARY", "build/mailvane-po")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOMAIN = "lists.example.test"
USERS = ("ann", "bea", "carl")
PICTURE = bytes(range(256)) * 8


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def address(user):
    return "%s@users.example.test" % user


class ListLifeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.po = os.path.join(self.scratch, "po")
        self.inbox = os.path.join(self.po, "inbox")
        os.makedirs(self.inbox)
        self.count = 0

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write_post_office(self, sendmail, maildir):
        with open(os.path.join(self.po, "Mailvane.ini"), "w", newline="") as f:
            f.write(crlf(["[Config]", "GateWayPO=Mailvane,ListServ", "GateWayDomain=" + DOMAIN,
                          "SMTPGateWay=Internet", "IndexCommand=ls", "", "[List Chat]",
                          "Description=Chat of the staff", "Owner=Jo Smith at HQ",
                          "File=00000001", "Type=O", "Archive=A", ""]))
        with open(os.path.join(self.po, "00000001.INI"), "w", newline="") as f:
            # dave has no mailbox at the mail server: his copies bounce.
            f.write(crlf(["Jo Smith at HQ", address("carl") + " at Internet",
                          address("dave") + " at Internet"]))
        with open(os.path.join(self.po, "Gateway.ini"), "w", newline="") as f:
            f.write(crlf(["[Gateway]", "Sendmail=" + sendmail, "Maildir=" + maildir]))
        shutil.copy(os.path.join(SOURCE, "resources", "English.LRI"), self.po)

    def mail(self, pf, user, to, subject, text, attachment=None, headers=()):
        """A message of an Internet user, sent over SMTP to the instance."""
        m = EmailMessage()
        m["From"] = "%s <%s>" % (user.capitalize(), address(user))
        m["To"] = to
        m["Subject"] = subject
        for name, value in headers:
            m[name] = value
        m.set_content("\n".join(text) + "\n")
        if attachment is not None:
            m.add_attachment(attachment[1], maintype="image", subtype="png",
                             filename=attachment[0])
        self.assertEqual(pf.smtp_send(m), {})
        pf.wait_until_idle()

    def cycle(self, pf, now):
        env = dict(os.environ, MAILVANE_NOW=now)
        run = subprocess.run([MAILVANE_PO, "cycle", "--server", MAILVANE, self.inbox, self.po],
                             env=env, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        pf.wait_until_idle()

    def inbox_of(self, pf, user):
        return [pf.read_message(p) for p in pf.maildir_files(user)]

    def confirmation_request(self, messages):
        """The newest confirmation request among messages, and its code."""
        for m in reversed(messages):
            found = re.search(r"CONFIRM ([0-9A-F]{32})", m["Subject"] or "")
            if found:
                return m, found.group(1)
        self.fail("no confirmation request among %s" % [m["Subject"] for m in messages])

    def confirm(self, pf, user, by_reply, now):
        """Answers the confirmation request user got last, and runs a cycle."""
        request, code = self.confirmation_request(self.inbox_of(pf, user))
        server = "postmaster@" + DOMAIN
        if by_reply:
            self.mail(pf, user, request["Reply-To"] or request["From"], "Re: " + request["Subject"],
                      ["Yes."])
        else:
            self.mail(pf, user, server, "confirming", ["CONFIRM " + code])
        self.cycle(pf, now)

    def assert_local_copy_has(self, attachment):
        """The local member's mailbox folder holds the posting and its attachment."""
        copies = glob.glob(os.path.join(self.po, "mailboxes", "*", "*.msg"))
        found = [c for c in copies if b"See the picture." in read(c)]
        self.assertEqual(len(found), 1, copies)
        attached = glob.glob(os.path.join(found[0][:-len(".msg")] + ".att", "*"))
        self.assertEqual([read(a) for a in attached], [attachment])

    def kept_bounces(self, pf):
        kept = glob.glob(os.path.join(pf.maildir("lists"), ".Kept", "cur", "*"))
        return [m for m in map(pf.read_message, kept)
                if m.get_content_type() == "multipart/report"]

    def test_an_internet_user_lives_through_a_list(self):
        users = {address(u): u for u in USERS}
        with PostfixInstance(domains={DOMAIN: "lists"}, users=users) as pf:
            self.write_post_office(" ".join(pf.sendmail_command()), pf.maildir("lists"))
            server = "postmaster@" + DOMAIN
            chat = "chat@" + DOMAIN
            self.mail(pf, "ann", server, "join", ["SUBSCRIBE Chat"])
            self.mail(pf, "bea", server, "join", ["SUBSCRIBE Chat"])
            self.cycle(pf, "12-22-2026 08:00:00")
            # A SUBSCRIBE from the Internet waits for the address to confirm.
            with open(os.path.join(self.po, "00000001.INI"), "rb") as f:
                self.assertNotIn(address("ann").encode(), f.read())
            ann_had = len(self.inbox_of(pf, "ann"))
            self.confirm(pf, "ann", True, "12-22-2026 08:30:00")
            self.confirm(pf, "bea", False, "12-22-2026 08:40:00")
            self.mail(pf, "bea", server, "digest", ["SET Chat DIGEST DAILY"])
            self.cycle(pf, "12-22-2026 09:00:00")
            [welcome] = [m for m in self.inbox_of(pf, "ann")[ann_had:]
                         if "Welcome" in m.get_body(("plain",)).get_content()]
            self.assertEqual(welcome["From"], "postmaster@" + DOMAIN)
            self.assertEqual(welcome["Auto-Submitted"], "auto-replied")
            self.assertIn("Welcome", welcome.get_body(("plain",)).get_content())

            subject = "Caf\u00e9 f\u00fcr alle \u2615"
            self.mail(pf, "ann", chat, subject, ["See the picture."], ("picture.png", PICTURE),
                      [("Message-ID", "<first@users.example.test>")])
            ann_had, bea_had = len(self.inbox_of(pf, "ann")), len(self.inbox_of(pf, "bea"))
            self.cycle(pf, "12-22-2026 10:00:00")
            [posting] = self.inbox_of(pf, "carl")
            self.assertEqual(posting["Subject"], subject)
            self.assertEqual(posting["List-Id"], "Chat of the staff <chat.%s>" % DOMAIN)
            # The envelope sender names the member the copy is for.
            self.assertEqual(posting["Return-Path"],
                             "<chat-bounces+carl=users.example.test@%s>" % DOMAIN)
            [picture] = list(posting.iter_attachments())
            self.assertEqual(picture.get_content(), PICTURE)
            self.assertEqual(len(self.inbox_of(pf, "ann")), ann_had)  # the poster: no copy
            self.assertEqual(len(self.inbox_of(pf, "bea")), bea_had)  # a digest reader: none
            self.assert_local_copy_has(PICTURE)

            self.mail(pf, "carl", chat, "Re: " + subject, ["Lovely."], None,
                      [("Message-ID", "<reply@users.example.test>"),
                       ("In-Reply-To", "<first@users.example.test>"),
                       ("References", "<first@users.example.test>")])
            self.cycle(pf, "12-22-2026 11:00:00")
            # dave's copy of the posting came back to the bounce address; this
            # cycle's gateway-in kept the report aside and the server counted
            # its bounce record.
            self.assertTrue(self.kept_bounces(pf), "no bounce kept aside")
            self.assertEqual(self.bounce_days(), ["12-22-2026"])
            reply = self.inbox_of(pf, "ann")[-1]
            self.assertEqual(reply["Message-ID"], "<reply@users.example.test>")
            self.assertEqual(reply["In-Reply-To"], "<first@users.example.test>")
            self.assertEqual(reply["References"], "<first@users.example.test>")

            ann_had = len(self.inbox_of(pf, "ann"))
            self.mail(pf, "ann", server, "archive", ["INDEX Chat", "GET Chat MV261222.DGT"])
            self.cycle(pf, "12-22-2026 12:00:00")
            answers = self.inbox_of(pf, "ann")[ann_had:]
            self.assertTrue(answers, "no answer to INDEX and GET")
            everything = b"".join(a.as_bytes() for a in answers)
            self.assertIn(b"MV261222.DGT", everything)
            archives = [p.get_content() for a in answers for p in a.iter_attachments()]
            self.assertTrue(any(b"See the picture." in (x if isinstance(x, bytes) else x.encode())
                                for x in archives), archives)

            self.cycle(pf, "12-23-2026 09:00:00")
            digests = [m for m in self.inbox_of(pf, "bea") if "Digest" in m["Subject"]]
            self.assertEqual(len(digests), 1)
            self.assertIn("Chat", digests[0]["Subject"])

            # A vacation responder answering the server starts no loop.
            carl_had = len(self.inbox_of(pf, "carl"))
            self.mail(pf, "carl", server, "Away: archive", ["I am away."], None,
                      [("Auto-Submitted", "auto-replied")])
            self.cycle(pf, "12-23-2026 09:30:00")
            self.assertEqual(len(self.inbox_of(pf, "carl")), carl_had)

            self.mail(pf, "ann", server, "leave", ["UNSUBSCRIBE Chat"])
            self.cycle(pf, "12-23-2026 10:00:00")
            self.confirm(pf, "ann", False, "12-23-2026 10:30:00")
            with open(os.path.join(self.po, "00000001.INI"), "rb") as f:
                self.assertNotIn(address("ann").encode(), f.read())
            before = len(self.inbox_of(pf, "ann"))
            self.mail(pf, "carl", chat, "Still here?", ["Anyone?"])
            self.cycle(pf, "12-23-2026 11:00:00")
            self.assertEqual(len(self.inbox_of(pf, "ann")), before)
            self.assertEqual(os.listdir(os.path.join(self.po, "outbound")), [])
            self.bounce_until_suspended(pf)

    def bounce_days(self):
        """The days of dave's permanent failures counted in Bounces.ini."""
        path = os.path.join(self.po, "Bounces.ini")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            for line in f.read().decode().splitlines():
                if address("dave") in line:
                    return re.findall(r"\d\d-\d\d-\d{4}", line)
        return []

    def owner_notices(self):
        """The owner's messages that name dave."""
        found = glob.glob(os.path.join(self.po, "mailboxes", "Jo Smith at HQ", "*.msg"))
        return [m for m in found if address("dave").encode() in read(m)]

    def bounce_until_suspended(self, pf):
        """dave's copies bounce on more days until the fifth suspends him."""
        for day in ("12-24-2026", "12-25-2026", "12-26-2026"):
            self.cycle(pf, day + " 09:00:00")  # takes in the last day's bounce
            self.mail(pf, "carl", "chat@" + DOMAIN, "News of " + day, ["More news."])
            self.cycle(pf, day + " 10:00:00")
        self.assertEqual(self.bounce_days(),
                         ["12-22-2026", "12-24-2026", "12-25-2026", "12-26-2026"])
        self.assertEqual(self.owner_notices(), [])
        self.cycle(pf, "12-27-2026 09:00:00")
        with open(os.path.join(self.po, "00000001.INI"), "rb") as f:
            self.assertIn(b"{" + address("dave").encode() + b" at Internet}", f.read())
        self.assertEqual(len(self.owner_notices()), 1)
        # Suspended, dave gets no more copies, so nothing more bounces.
        self.mail(pf, "carl", "chat@" + DOMAIN, "Last news", ["Done."])
        self.cycle(pf, "12-27-2026 10:00:00")
        self.cycle(pf, "12-27-2026 11:00:00")
        self.assertEqual(len(self.owner_notices()), 1)


if __name__ == "__main__":
    unittest.main()
