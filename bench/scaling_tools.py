"""The dimensions of bench/scaling.py that grow an archive or feed a tool.

Each builder makes a post office (in the directory it is given, which
bench/scaling.py has made with logs, the general archive and the language
file) and returns the units of work it holds; each command names the
program and arguments one timed run starts in a fresh copy of it:

- the archive commands (INDEX, GET and SEARCH over an archive of daily
  files of 100 postings each, 1,000 to 100,000 archived postings);
- mailvane-po export (a mailbox folder of 1,000 to 100,000 messages),
  import (into 200 to 100,000 new mailboxes, and 200 to 20,000 messages
  into one);
- the gateway commands (gateway-in over a Maildir of 100 to 10,000
  messages, gateway-out of 100 to 10,000 queued messages to a sendmail
  that only reads its input).
"""

import os
import subprocess

import generate

NOW = "12-22-2026 08:00:00"
ADMIN = "Owner at HQ"
PER_DAY = 100  # archived postings per daily archive file
POSTING_BYTES = 1024
COMMAND_MAILS = 10  # archive commands per run, one mail each
DOMAIN = "lists.example.test"
ARCHIVE = [1000, 10000, 100000]  # archived postings
QUICK_ARCHIVE = [100, 1000, 10000]


# ------------------------------------------------------------ archives

def day_file(day):
    """The archive file name of the day-th day before the run's (yymmdd)."""
    # Days counted back from 12-21-2026 by months of 28 days and years of
    # 12 such months: names stay distinct and sort by date, which is all
    # the commands need of them.
    year, rest = divmod(day, 12 * 28)
    month, mday = divmod(rest, 28)
    return "MV%02d%02d%02d.DGT" % (26 - year, 12 - month, 28 - mday)


def archive(out, rng, postings):
    """One archived list ("arch") holding postings in daily files."""
    config = generate.config([("arch", "A")], extra=["SuperUser=" + ADMIN])
    config = config.replace(b"IndexCommand=\r\n", b"IndexCommand=dir\r\n")
    config = config.replace(b"SearchCommand=\r\n", b"SearchCommand=grep\r\n")
    generate.write(os.path.join(out, "Mailvane.ini"), config)
    generate.members_file(out, 1, rng, 10, 28)
    text = generate.body(rng, POSTING_BYTES)
    for day in range((postings + PER_DAY - 1) // PER_DAY):
        lines = []
        for index in range(min(PER_DAY, postings - day * PER_DAY)):
            number = day * PER_DAY + index
            # One posting of all mentions the searched word.
            words = ["", "A word of the search: needle."] if number == postings // 2 else [""]
            lines += ["", "=" * 60, "From:    Poster%d at Branch" % (number % 97),
                      "Date:    12-21-2026 10:00:00", "Subject: Posting number %d" % number,
                      "-" * 60] + text + words
        generate.write(os.path.join(out, "00000001", day_file(day)), generate.crlf(lines))


def archive_mails(out, command):
    mails = [generate.command_mail(ADMIN, [command]) for _ in range(COMMAND_MAILS)]
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for lines in mails:
            f.write(generate.crlf(lines))


def archive_only(out, rng, size):
    """The archive without command mail: the baseline of GET."""
    archive(out, rng, size)
    generate.write(os.path.join(out, "Mailvane.exp"), b"")
    return 0


def archive_index(out, rng, size):
    """INDEX of the list's archive, 10 times: it lists every daily file."""
    archive(out, rng, size)
    archive_mails(out, "INDEX arch")
    return (size + PER_DAY - 1) // PER_DAY * COMMAND_MAILS


def archive_get(out, rng, size):
    """GET of one daily file of the archive (100 postings), 10 times."""
    archive(out, rng, size)
    archive_mails(out, "GET arch " + day_file(0))
    return COMMAND_MAILS


def archive_search(out, rng, size):
    """SEARCH of the whole archive for a word one posting holds, 10 times."""
    archive(out, rng, size)
    archive_mails(out, "SEARCH arch needle")
    return size * COMMAND_MAILS


# ------------------------------------------------------------ post office tools

def tool_office(out, lists=()):
    generate.write(os.path.join(out, "Mailvane.ini"),
                   generate.config(list(lists), extra=["GateWayDomain=" + DOMAIN,
                                                       "SMTPGateWay=Internet"]))


def export_folder(out, rng, size):
    """A mailbox folder of size messages to a list."""
    tool_office(out)
    inbox = os.path.join(out, "inbox")
    os.makedirs(inbox)
    text = generate.body(rng, POSTING_BYTES)
    for number in range(size):
        lines = ["From: Poster%d at Branch" % (number % 97), "To: chat at Mailvane",
                 "Subject: Message number %d" % number, "Date: 12-21-2026 10:00:00", ""] + text
        generate.write(os.path.join(inbox, "%07d.msg" % number), generate.crlf(lines))
    return size


def import_message(recipients, number, text):
    return (["Message:", "Date: 12-21-2026 10:00:00", "From: chat At Mailvane"] +
            ["bcc: %s" % r for r in recipients] +
            ["*To: chat At Mailvane", "Subject: [chat] Posting number %d" % number,
             "Contents:", "Text item: "] + text)


def write_import(out, messages):
    with open(os.path.join(out, "Mailvane.imp"), "wb") as f:
        for lines in messages:
            f.write(generate.crlf(lines))


def import_mailboxes(out, rng, size):
    """One posting in batches of 100 bcc: lines to size new mailboxes."""
    tool_office(out)
    text = generate.body(rng, POSTING_BYTES)
    members = ["Member%07d at PO%d" % (n, n % 50) for n in range(size)]
    write_import(out, [import_message(members[start:start + 100], 1, text)
                       for start in range(0, size, 100)])
    return size


def import_one_mailbox(out, rng, size):
    """size messages to one mailbox."""
    tool_office(out)
    text = generate.body(rng, POSTING_BYTES)
    write_import(out, [import_message(["Reader at HQ"], n, text) for n in range(size)])
    return size


def gateway_in(out, rng, size):
    """A Maildir of size Internet postings to a list."""
    tool_office(out, [("chat", "U")])
    generate.write(os.path.join(out, "Gateway.ini"), generate.crlf(["[Gateway]"]))
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(out, "Maildir", sub))
    os.makedirs(os.path.join(out, "inbox"))
    text = "\n".join(generate.body(rng, POSTING_BYTES)) + "\n"
    for number in range(size):
        mail = ("Return-Path: <poster%d@example.net>\nX-Original-To: chat@%s\n"
                "From: Poster <poster%d@example.net>\nTo: chat@%s\n"
                "Subject: Message number %d\nDate: Mon, 21 Dec 2026 10:00:00 +0000\n"
                "Message-ID: <m%d@example.net>\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=us-ascii\n\n" %
                (number % 97, DOMAIN, number % 97, DOMAIN, number, number)) + text
        with open(os.path.join(out, "Maildir", "new", "%010d.M%dP1.bench" % (number, number)),
                  "w") as f:
            f.write(mail)
    return size


def read_only_sendmail(out):
    """A sendmail beside the post offices that only reads its input."""
    path = os.path.join(os.path.dirname(os.path.abspath(out)), "read-only-sendmail")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec cat >/dev/null\n")
    os.chmod(path, 0o755)
    return path


def gateway_out_queue(out, rng, size):
    """size queued messages of two Internet recipients each."""
    tool_office(out, [("chat", "U")])
    generate.write(os.path.join(out, "Gateway.ini"), generate.crlf(
        ["[Gateway]", "Sendmail=" + read_only_sendmail(out)]))
    text = generate.body(rng, POSTING_BYTES)
    write_import(out, [import_message(["reader%d@example.net at Internet" % (2 * n),
                                       "reader%d@example.org at Internet" % (2 * n + 1)],
                                      n, text) for n in range(size)])
    # The import queues them, as it does in a cycle.
    subprocess.run([TOOL[0], "import", out], env=dict(os.environ, MAILVANE_NOW=NOW),
                   check=True, stdout=subprocess.DEVNULL)
    return size


# The mailvane-po that builds the queue of gateway-out (set by scaling.py).
TOOL = ["mailvane-po"]

# name: (build, unit, full sizes, quick sizes, baseline or None)
DIMENSIONS = {
    "archive-index": (archive_index, "archive file listed", ARCHIVE, QUICK_ARCHIVE, None),
    "archive-get": (archive_get, "GET", ARCHIVE, QUICK_ARCHIVE, "archive"),
    "archive-search": (archive_search, "archived posting searched", ARCHIVE, QUICK_ARCHIVE,
                       None),
    "po-export": (export_folder, "message", [1000, 10000, 100000], [100, 1000, 10000], None),
    "po-import-mailboxes": (import_mailboxes, "mailbox", [200, 2000, 20000, 100000],
                            [20, 200, 2000], None),
    "po-import-one-mailbox": (import_one_mailbox, "message", [200, 2000, 20000],
                              [20, 200, 2000], None),
    "gateway-in": (gateway_in, "message", [100, 1000, 10000], [10, 100, 1000], None),
    "gateway-out": (gateway_out_queue, "queued message", [100, 1000, 10000], [10, 100, 1000],
                    None),
}


# The baselines that only these dimensions use: measured, never shown.
BASELINES = {"archive": (archive_only, "command mail", [], [], None)}


def command(name, server, tool):
    """The program and arguments of a timed run of dimension name (in its copy)."""
    if name == "po-export":
        return [tool, "export", "inbox", "."]
    if name.startswith("po-import"):
        return [tool, "import", "."]
    if name == "gateway-in":
        return [tool, "gateway-in", "--post-office", ".", "Maildir", "inbox"]
    if name == "gateway-out":
        return [tool, "gateway-out", "."]
    return [server]
