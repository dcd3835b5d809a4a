#!/usr/bin/env python3
"""Kill test: runs mailvane over a workload and kills it with SIGKILL at
random moments, running it again after each kill, and checks after every
kill that the post office's state survived.

The post office has large lists (so that a run takes long enough for kills
to land inside it), digest subscribers with an archive to send, access
records and a proxy. The workload, read again by every run, holds postings
and command mail: SUBSCRIBE, UNSUBSCRIBE, ADD, REMOVE, SET NOMAIL, SET
DIGEST, GRANT, REVOKE, CREATE and DESTROY, a SUBSCRIBE from the Internet
(which waits for its confirmation) and a bounce record of the gateway. Every run is a day later than
the one before, so that digests are due in each.

After every kill:
- Mailvane.ini, the member files (NNNNNNNN.INI), Digest.ini, access.ini,
  Proxies.ini and the state files Confirm.ini, Bounces.ini and Replies.ini
  are complete under their real names (every line ended by
  CR LF) and parse (sections and keys; records of quoted items);
- no member, digest subscription, access record or list of the start
  state is missing, unless a command of the workload removes it (a member
  may have moved between its member file and Digest.ini, or changed its
  form, as the workload's SET commands ask);
- every backup (NNNNNNNN.BAK, DIGEST.BAK, access.BAK, proxies.BAK,
  mailvane.BAK) is complete, parses, and holds no entry that neither the
  start state nor the workload put there.
At the end a run without a kill must complete the workload, and one more
command afterwards must leave the member file's previous version in its
backup. A run that completes is followed by a new export file of the same
workload (as the next cycle brings), so that every run has work to do.

Exactly once: the workload is then run again from its start state, killed
at random moments and run again until a run completes, and the import
files (Mailvane.imp, which also holds the digests of Mailvane.IMP, and
Mailvane.adm) must be byte for byte those of an uninterrupted run under
the same MAILVANE_NOW. Only the output of the command mail done again may
differ: from the one the checkpoint left behind names (checkpoints of
command mail in a row are grouped) through the command mail right after
it; the second attempt finds the first one's changes made and answers
accordingly. Where each message's output lies in an
uninterrupted run is found by runs over the first messages alone.

Whole cycles: a smaller post office (a list of 200 members, 12 postings
waiting in a mailbox folder, one with an attachment) runs
`mailvane-po cycle` (export, the server, import), killed with SIGKILL (its
whole process group, the server included) at random moments and run
again until a cycle completes, then once more; every mailbox must then
hold exactly the copies an uninterrupted cycle delivers (none lost, none
twice), the mailbox folder must be empty and the tools' own files gone.

Usage: kill_test.py --binary build/mailvane [--kills 100] [--cycle-kills N]
[--seed N] (--kills counts each phase's kills, --cycle-kills those of whole
cycles, by default as many; mailvane-po is taken from beside the binary)
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from checkpoint_record import checkpoint_lines  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

CHAT, NEWS, OLD = "00000001", "00000002", "00000003"
# An Internet sender, whose SUBSCRIBE waits for a confirmation, and the
# days of the failures a bounce record of the gateway names (the member is
# suspended by a run on the last of them).
STRANGER = "stranger@far.example at Internet"
BOUNCE_DAYS = ["11-28-2026", "11-29-2026", "11-30-2026", "12-01-2026", "12-02-2026"]
CHAT_MEMBERS = 30000
NEWS_MEMBERS = 8000
OLD_MEMBERS = 500


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def members(prefix, count, post_office="HQ"):
    return ["%s%05d at %s" % (prefix, i, post_office) for i in range(count)]


def mail(sender, commands, to="ListServ at Mailvane", subject="commands"):
    return (["Message:", "From: " + sender, "Date: 12-21-2026 09:00:00", "To: " + to,
             "Subject: " + subject, "Contents:", "Text item: "] + commands)


def posting(sender, to, subject, body):
    return (["Message:", "From: " + sender, "Date: 12-21-2026 09:00:00", "To: " + to,
             "Subject: " + subject, "Contents:", "Text item: "] + body)


class Workload:
    """The start state, the workload and what the workload removes."""

    def __init__(self):
        self.lists = {"Chat": CHAT, "News": NEWS, "Old": OLD}
        self.members = {
            CHAT: members("c", CHAT_MEMBERS) + ["{Quiet at HQ}", "[Relay at Far]"],
            NEWS: members("n", NEWS_MEMBERS, "Branch"),
            OLD: members("o", OLD_MEMBERS),
        }
        self.digests = [("Chat", "Dee at HQ", "1F", "12-01-2026"),
                        ("Chat", "Sue at Branch", "7S", "12-01-2026"),
                        ("News", "Ned at HQ", "1F", "12-01-2026")]
        self.access = [("Owen at HQ", "ListOwner", "News", "English", "X", ""),
                       ("Ann at HQ", "ListOwner", "Chat", "English", "X", ""),
                       ("Gone at HQ", "ListOwner", "News", "English", "X", "")]
        self.proxies = [("Chat", "listserv@far.example", "Chat", "ListServ", "")]
        self.ini = crlf([
            "[Config]", "GateWayPO=Mailvane,ListServ", "GateWayDomain=lists.example.org",
            "SMTPGateWay=Internet", "DefaultLanguage=English", "ListProcName=Postmaster,ListServ",
            "IndexCommand=", "SearchCommand=", "SuperUser=Boss at HQ", "AddressLimit=100",
            "NextListNo=4", "FirstDigest=12-01-2026", "LastDigest=12-01-2026", "LogType=S",
            "LogLevel=3", "LogScreen=0", "", "[Options]", "OpenCreation=1", "CopyMethod=B", "",
            "[List Chat]", "Description=Talk", "Owner=Owen at HQ", "File=" + CHAT, "Type=O",
            "Archive=A", "Reply=List", "",
            "[List News]", "Description=News", "Owner=Owen at HQ", "File=" + NEWS, "Type=O",
            "Archive=A", "Reply=Poster", "",
            "[List Old]", "Description=Old", "Owner=Owen at HQ", "File=" + OLD, "Type=O",
            "Archive=U", "Reply=Poster"])
        body = ["Line %d of a posting that every member receives." % i for i in range(40)]
        # (command sender or None for a posting, the message's lines)
        self.messages = [
            (None, posting("c00001 at HQ", "Chat at Mailvane", "Hello all", body)),
            ("Newbie at Branch", mail("Newbie at Branch", ["SUBSCRIBE Chat", "SUBSCRIBE News"])),
            ("c00002 at HQ", mail("c00002 at HQ", ["UNSUBSCRIBE Chat"])),
            ("c00004 at HQ", mail("c00004 at HQ", ["SET Chat NOMAIL"])),
            ("c00005 at HQ", mail("c00005 at HQ", ["SET Chat DIGEST"])),
            ("Owen at HQ", mail("Owen at HQ", ["ADD Chat Added at Far", "REMOVE Chat c00003 at HQ",
                                               "ADD News Helper at HQ",
                                               "REMOVE News n00007 at Branch"])),
            (None, posting("n00001 at Branch", "News at Mailvane", "Today", body)),
            ("Boss at HQ", mail("Boss at HQ", ["CREATE Fresh A list made by the workload",
                                               "DESTROY Old",
                                               "GRANT ListOwner TO Helper at HQ FOR News",
                                               "REVOKE ListOwner FROM Gone at HQ FOR News"])),
            ("Ned at HQ", mail("Ned at HQ", ["SET News NOMAIL"])),
            (STRANGER, mail(STRANGER, ["SUBSCRIBE Chat"])),
            ("Gateway at Internet",
             mail("Gateway at Internet",
                  ['"Chat","c00010 at HQ","permanent","%s"' % d for d in BOUNCE_DAYS],
                  to="Postmaster-BOUNCES at Mailvane", subject="Delivery failures")),
            (None, posting("c00006 at HQ", "Chat at Mailvane", "Again", body))]
        self.export = crlf([line for _, lines in self.messages for line in lines])
        # Where each message starts in the export file, and its sender when
        # it is command mail.
        self.command_at = {}
        offset = 0
        for index, (_, lines) in enumerate(self.messages):
            self.command_at[offset] = index
            offset += len(crlf(lines).encode("latin-1"))
        # What the workload takes away from the start state.
        self.removed_members = {(CHAT, "c00002 at HQ"), (CHAT, "c00003 at HQ"),
                                (NEWS, "n00007 at Branch")}
        self.removed_lists = {"Old"}
        self.removed_access = {"Gone at HQ"}
        # Entries the workload may add (anything else in a file is garbage).
        self.added_members = {"Newbie at Branch", "Added at Far", "Helper at HQ"}
        self.added_lists = {"Fresh"}

    def install(self, directory):
        def write(name, text):
            path = os.path.join(directory, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(text.encode("latin-1"))
        write("Mailvane.ini", self.ini)
        for base, entries in self.members.items():
            write(base + ".INI", crlf(entries))
        write(CHAT + "/Welcome.Txt", crlf(["Welcome to Chat."]))
        os.makedirs(os.path.join(directory, NEWS), exist_ok=True)
        write("Digest.ini", crlf(quote(r) for r in self.digests))
        write("access.ini", crlf(quote(r) for r in self.access))
        write("Proxies.ini", crlf(quote(r) for r in self.proxies))
        self.new_export(directory)
        shutil.copy(os.path.join(SOURCE, "resources", "English.LRI"), directory)


    def new_export(self, directory):
        """The workload's export file written anew, as a new cycle's."""
        with open(os.path.join(directory, "Mailvane.exp"), "wb") as f:
            f.write(self.export.encode("latin-1"))


def quote(record):
    return ",".join('"%s"' % item for item in record)


class Broken(Exception):
    pass


def read_lines(path, what):
    """The lines of a complete CR LF file; Broken when a line is cut."""
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        raise Broken("%s does not end with CR LF: %r" % (what, data[-80:]))
    lines = data.decode("latin-1").split("\r\n")[:-1] if data else []
    for line in lines:
        if "\n" in line:
            raise Broken("%s has a line without its CR: %r" % (what, line[:80]))
    return lines


RECORD = re.compile(r'^"([^"]*)"(?:,"([^"]*)")*$')


def read_records(path, width, what):
    records = []
    for line in read_lines(path, what):
        items = line.split('","')
        if not RECORD.match(line) or len(items) != width:
            raise Broken("%s has a record that does not parse: %r" % (what, line))
        items[0] = items[0][1:]
        items[-1] = items[-1][:-1]
        records.append(tuple(items))
    return records


def unwrap(entry):
    if len(entry) >= 2 and entry[0] + entry[-1] in ("{}", "[]"):
        return entry[1:-1]
    return entry


def parse_ini(path):
    """The list sections of Mailvane.ini: name -> file; Broken when cut."""
    lines = read_lines(path, os.path.basename(path))
    sections, current = {}, None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            sections[current] = {}
        elif line:
            if current is None or "=" not in line:
                raise Broken("Mailvane.ini has a line outside a section: %r" % line)
            key, value = line.split("=", 1)
            sections[current][key] = value
    for needed in ("Config", "Options"):
        if needed not in sections:
            raise Broken("Mailvane.ini has no [%s] section" % needed)
    for key in ("GateWayPO", "LastDigest", "NextListNo", "SuperUser"):
        if key not in sections["Config"]:
            raise Broken("Mailvane.ini has no %s" % key)
    lists = {}
    for name, keys in sections.items():
        if name.startswith("List "):
            if "File" not in keys or not re.match(r"^\d{8}$", keys["File"]):
                raise Broken("list %s has no file" % name)
            lists[name[5:]] = keys["File"]
    return lists


STATE_FILES = (("Confirm.ini", 6), ("Bounces.ini", 4), ("Replies.ini", 3))
STATE_BACKUPS = {"CONFIRM.BAK": 6, "BOUNCES.BAK": 4, "REPLIES.BAK": 3}


def find(directory, name):
    """The file of a case-insensitive name, or None."""
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def check(directory, work, events):
    lists = parse_ini(os.path.join(directory, "Mailvane.ini"))
    for name, base in work.lists.items():
        if name in work.removed_lists:
            continue
        if lists.get(name) != base:
            raise Broken("list %s is missing from Mailvane.ini" % name)
    for name in lists:
        if name not in work.lists and name not in work.added_lists:
            raise Broken("Mailvane.ini has a list nobody made: %s" % name)

    digest_path = find(directory, "Digest.ini")
    digests = read_records(digest_path, 4, "Digest.ini") if digest_path else []
    digest_entries = {(r[0].upper(), unwrap(r[1]).upper()) for r in digests}
    name_of = {base: name for name, base in work.lists.items()}
    known = {m.upper() for entries in work.members.values() for m in entries}
    known |= {unwrap(m).upper() for entries in work.members.values() for m in entries}
    known |= {m.upper() for m in work.added_members}
    known |= {r[1].upper() for r in work.digests}

    def entries_of(path, what):
        found = set()
        for line in read_lines(path, what):
            if unwrap(line).upper() not in known:
                raise Broken("%s holds an entry nobody put there: %r" % (what, line))
            found.add(unwrap(line).upper())
        return found

    for base, start_entries in work.members.items():
        name = name_of[base]
        if name in work.removed_lists:
            continue
        path = find(directory, base + ".INI")
        if path is None:
            raise Broken("member file %s.INI is missing" % base)
        present = entries_of(path, base + ".INI")
        for entry in start_entries:
            address = unwrap(entry)
            if (base, address) in work.removed_members:
                continue
            if address.upper() not in present and (name.upper(), address.upper()) not in digest_entries:
                raise Broken("member %s of %s is lost" % (address, name))
    for record in work.digests:
        key = (record[0].upper(), record[1].upper())
        base = work.lists[record[0]]
        path = find(directory, base + ".INI")
        if key not in digest_entries and record[1].upper() not in entries_of(path, base + ".INI"):
            raise Broken("digest subscription %s of %s is lost" % (record[1], record[0]))

    access_path = find(directory, "access.ini")
    access = read_records(access_path, 6, "access.ini") if access_path else []
    addresses = {r[0].upper() for r in access}
    for record in work.access:
        if record[0] not in work.removed_access and record[0].upper() not in addresses:
            raise Broken("access record of %s is lost" % record[0])
    proxies_path = find(directory, "Proxies.ini")
    proxies = read_records(proxies_path, 5, "Proxies.ini") if proxies_path else []
    if ("Chat", "listserv@far.example") not in {(r[0], r[1]) for r in proxies}:
        raise Broken("the proxy record of Chat is lost")

    # The state files of confirmations, bounce scores and reply counts.
    for name, width in STATE_FILES:
        path = find(directory, name)
        if path is not None:
            read_records(path, width, name)

    # Backups: complete, and nothing in them that nobody put there.
    for entry in os.listdir(directory):
        path = os.path.join(directory, entry)
        upper = entry.upper()
        if re.match(r"^\d{8}\.BAK$", upper):
            entries_of(path, entry)
            events["backups checked"] += 1
        elif upper == "DIGEST.BAK":
            read_records(path, 4, entry)
            events["backups checked"] += 1
        elif upper == "ACCESS.BAK":
            read_records(path, 6, entry)
            events["backups checked"] += 1
        elif upper == "MAILVANE.BAK":
            parse_ini(path)
            events["backups checked"] += 1
        elif upper == "PROXIES.BAK":
            read_records(path, 5, entry)
            events["backups checked"] += 1
        elif upper in STATE_BACKUPS:
            read_records(path, STATE_BACKUPS[upper], entry)
            events["backups checked"] += 1


def day(n):
    """MAILVANE_NOW for the n-th run: one day after the other from 12-02-2026."""
    t = time.mktime((2026, 12, 2 + n, 10, 0, 0, 0, 0, -1))
    return time.strftime("%m-%d-%Y %H:%M:%S", time.localtime(t))


def run(binary, directory, n, kill_after=None):
    """One run; killed with SIGKILL after kill_after seconds when given.
    True when the kill landed (the run was still going)."""
    env = dict(os.environ, MAILVANE_NOW=day(n))
    process = subprocess.Popen([binary], cwd=directory, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if kill_after is None:
        _, err = process.communicate()
        if process.returncode != 0:
            raise Broken("a run without a kill exited %d: %s" % (process.returncode, err))
        return False
    try:
        process.wait(timeout=kill_after)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        process.wait()
        return True
    if process.returncode != 0:
        raise Broken("a run exited %d" % process.returncode)
    return False


def final_checks(directory, work, binary, n):
    lists = parse_ini(os.path.join(directory, "Mailvane.ini"))
    if "Fresh" not in lists or "Old" in lists:
        raise Broken("the workload's CREATE and DESTROY did not complete: %s" % sorted(lists))
    chat = {unwrap(l) for l in read_lines(find(directory, CHAT + ".INI"), "Chat")}
    for present in ("Newbie at Branch", "Added at Far"):
        if present not in chat:
            raise Broken("%s did not become a member of Chat" % present)
    pending = read_records(find(directory, "Confirm.ini"), 6, "Confirm.ini")
    if not any(r[1] == "SUBSCRIBE" and r[3] == STRANGER and r[5] == "P" for r in pending):
        raise Broken("the stranger's SUBSCRIBE is not waiting for its confirmation")
    for absent in ("c00002 at HQ", "c00003 at HQ", STRANGER):
        if absent in chat:
            raise Broken("%s is still a member of Chat" % absent)
    # One more command: the backup must then hold the version before it.
    before = open(find(directory, CHAT + ".INI"), "rb").read()
    with open(os.path.join(directory, "Mailvane.exp"), "wb") as f:
        f.write(crlf(mail("Late at Far", ["SUBSCRIBE Chat"])).encode())
    run(binary, directory, n)
    backup = find(directory, CHAT + ".BAK")
    if backup is None or open(backup, "rb").read() != before:
        raise Broken("the backup of Chat's member file is not its previous version")


IMPORT_FILES = ("Mailvane.imp", "Mailvane.adm")


TOKEN = re.compile(rb"CONFIRM [0-9A-F]{32}")


def import_files(directory):
    """The import files, each confirmation token (random in every run, of
    one length) replaced by one text."""
    found = {}
    for name in IMPORT_FILES:
        path = find(directory, name)
        data = open(path, "rb").read() if path else b""
        found[name] = TOKEN.sub(b"CONFIRM " + b"T" * 32, data)
    return found


def in_flight_commands(directory, work):
    """The indexes of the command mail a run after a kill does again: from
    the message at the checkpoint's position, when it is command mail,
    through the command mail right after it (its group)."""
    path = find(directory, "Mailvane.chk")
    if path is None:
        return []
    phase = position = None
    for line in checkpoint_lines(open(path, "rb").read()):
        if line.startswith("Phase="):
            phase = line[6:]
        elif line.startswith("Position="):
            position = int(line[9:])
    if phase != "messages" or position not in work.command_at:
        return []
    index = work.command_at[position]
    found = []
    while index < len(work.messages) and work.messages[index][0] is not None:
        found.append(index)
        index += 1
    return found


def output_bounds(binary, work):
    """Where the output of each message of the workload starts in each
    import file of an uninterrupted run: runs over the first k messages,
    without the digest step, which comes after them all."""
    bounds = {name: [] for name in IMPORT_FILES}
    for k in range(len(work.messages) + 1):
        directory = tempfile.mkdtemp(prefix="mailvane-kill-prefix-")
        try:
            work.install(directory)
            ini = work.ini.replace("LastDigest=12-01-2026", "LastDigest=" + day(0)[:10])
            with open(os.path.join(directory, "Mailvane.ini"), "wb") as f:
                f.write(ini.encode("latin-1"))
            with open(os.path.join(directory, "Mailvane.exp"), "wb") as f:
                f.write(crlf([l for _, lines in work.messages[:k] for l in lines]).encode("latin-1"))
            run(binary, directory, 0)
            for name, data in import_files(directory).items():
                bounds[name].append(len(data))
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    return bounds


def matches_but(result, reference, cuts):
    """True when result is reference with each region of cuts (start, end)
    replaced by any bytes."""
    segments, start = [], 0
    for cut_start, cut_end in sorted(cuts):
        segments.append(reference[start:cut_start])
        start = cut_end
    segments.append(reference[start:])
    if len(segments) == 1:
        return result == reference
    if not result.startswith(segments[0]) or not result.endswith(segments[-1]):
        return False
    at = len(segments[0])
    for segment in segments[1:-1]:
        at = result.find(segment, at)
        if at < 0:
            return False
        at += len(segment)
    return at <= len(result) - len(segments[-1])


def exactly_once(binary, work, rng, kills, duration, events):
    """Kills runs of the workload until a run completes, again and again
    from the start state; each time the import files must be those of an
    uninterrupted run."""
    reference_dir = tempfile.mkdtemp(prefix="mailvane-kill-reference-")
    try:
        work.install(reference_dir)
        run(binary, reference_dir, 0)
        reference = import_files(reference_dir)
    finally:
        shutil.rmtree(reference_dir, ignore_errors=True)
    bounds = output_bounds(binary, work)
    landed = 0
    while landed < kills:
        directory = tempfile.mkdtemp(prefix="mailvane-kill-once-")
        try:
            work.install(directory)
            excused = set()
            while run(binary, directory, 0, rng.uniform(0, duration * 1.1)):
                landed += 1
                excused.update(in_flight_commands(directory, work))
            events["exactly-once trials"] += 1
            result = import_files(directory)
            for name in IMPORT_FILES:
                cuts = [(bounds[name][i], bounds[name][i + 1]) for i in excused]
                same = matches_but(result[name], reference[name], cuts)
                if not same:
                    raise Broken("%s after %d kills differs from an uninterrupted run's "
                                 "(excused: %s; kept in %s)"
                                 % (name, landed, [work.messages[i][0] for i in sorted(excused)],
                                    directory))
        except Broken:
            raise
        shutil.rmtree(directory, ignore_errors=True)
    events["exactly-once kills"] = landed


CYCLE_MEMBERS = 200
CYCLE_POSTINGS = 12
TOOL_FILES = ["export.journal", "import.journal", "import.kept", "import.work.adm",
              "import.work.imp", "Mailvane.exp.mv$"]


def install_cycle(directory):
    """A post office for whole cycles, its postings waiting in inbox/."""
    def write(name, text):
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode("latin-1"))
    write("Mailvane.ini", crlf([
        "[Config]", "GateWayPO=Mailvane,ListServ", "ListProcName=ListServ",
        "SuperUser=Boss at HQ", "NextListNo=2", "FirstDigest=12-01-2026",
        "LastDigest=12-02-2026", "LogType=S", "LogLevel=3", "LogScreen=0", "",
        "[List Chat]", "Description=Talk", "Owner=Owen at HQ", "File=" + CHAT, "Type=O",
        "Reply=List"]))
    write(CHAT + ".INI", crlf(members("t", CYCLE_MEMBERS)))
    for n in range(1, CYCLE_POSTINGS + 1):
        write("inbox/p%02d.msg" % n, crlf([
            "From: t%05d at HQ" % n, "To: Chat at Mailvane", "Subject: Posting %d" % n, "",
            "The text of posting %d." % n]))
    write("inbox/p03.att/note.txt", "attached to posting 3")
    shutil.copy(os.path.join(SOURCE, "resources", "English.LRI"), directory)


def cycle(tool, binary, directory, kill_after=None):
    """One whole cycle; its process group killed after kill_after seconds
    when given. True when the kill landed."""
    env = dict(os.environ, MAILVANE_NOW=day(0))
    process = subprocess.Popen([tool, "cycle", "--server", binary, "inbox", "."], cwd=directory,
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        _, err = process.communicate(timeout=kill_after)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return True
    if process.returncode != 0:
        raise Broken("a cycle exited %d: %s" % (process.returncode, err))
    return False


def delivered(directory):
    """Each mailbox's copies: the message files with their attachments."""
    boxes = {}
    root = os.path.join(directory, "mailboxes")
    for box in sorted(os.listdir(root)) if os.path.isdir(root) else []:
        copies = []
        folder = os.path.join(root, box)
        for name in os.listdir(folder):
            if not name.endswith(".msg"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                copy = f.read()
            attachments = os.path.join(folder, name[:-4] + ".att")
            for attached in sorted(os.listdir(attachments)) if os.path.isdir(attachments) else []:
                with open(os.path.join(attachments, attached), "rb") as f:
                    copy += b"\0" + attached.encode() + b"\0" + f.read()
            copies.append(copy)
        boxes[box] = sorted(copies)
    return boxes


def whole_cycles(binary, rng, kills, events):
    """Kills whole cycles until one completes, again and again from the
    start; each time the mailboxes must be those of an uninterrupted cycle."""
    tool = os.path.join(os.path.dirname(binary), "mailvane-po")
    reference_dir = tempfile.mkdtemp(prefix="mailvane-kill-cycle-reference-")
    try:
        install_cycle(reference_dir)
        started = time.monotonic()
        cycle(tool, binary, reference_dir)
        duration = time.monotonic() - started
        reference = delivered(reference_dir)
    finally:
        shutil.rmtree(reference_dir, ignore_errors=True)
    # Every member gets every posting but its own.
    if sum(len(copies) for copies in reference.values()) != (CYCLE_MEMBERS - 1) * CYCLE_POSTINGS:
        raise Broken("an uninterrupted cycle did not deliver every posting to every member")
    landed = 0
    while landed < kills:
        directory = tempfile.mkdtemp(prefix="mailvane-kill-cycle-")
        install_cycle(directory)
        while cycle(tool, binary, directory, rng.uniform(0, duration * 1.1)):
            landed += 1
        cycle(tool, binary, directory)
        events["cycle trials"] += 1
        if delivered(directory) != reference:
            raise Broken("the mailboxes after %d killed cycles differ from an uninterrupted "
                         "cycle's (kept in %s)" % (landed, directory))
        left = [name for name in os.listdir(os.path.join(directory, "inbox"))
                if name.endswith(".msg")] + [name for name in TOOL_FILES
                                             if os.path.exists(os.path.join(directory, name))]
        if left:
            raise Broken("left behind after the cycles: %s (in %s)" % (left, directory))
        shutil.rmtree(directory, ignore_errors=True)
    events["cycle kills"] = landed
    events["cycle duration"] = duration


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--cycle-kills", type=int, default=None,
                        help="kills of whole cycles (default: --kills)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    work = Workload()
    directory = tempfile.mkdtemp(prefix="mailvane-kill-")
    events = {"kills": 0, "runs completed": 0, "backups checked": 0,
              "exactly-once trials": 0, "exactly-once kills": 0, "cycle trials": 0,
              "cycle kills": 0, "cycle duration": 0.0}
    try:
        work.install(directory)
        check(directory, work, events)
        # How long an undisturbed run takes, on a copy.
        probe = tempfile.mkdtemp(prefix="mailvane-kill-probe-")
        try:
            work.install(probe)
            started = time.monotonic()
            run(binary, probe, 0)
            duration = time.monotonic() - started
        finally:
            shutil.rmtree(probe, ignore_errors=True)
        n = 0
        while events["kills"] < args.kills:
            n += 1
            if run(binary, directory, n, rng.uniform(0, duration * 1.1)):
                events["kills"] += 1
            else:
                events["runs completed"] += 1
                work.new_export(directory)
            try:
                check(directory, work, events)
            except Broken as error:
                raise Broken("after run %d (%s): %s" % (n, day(n), error))
        n += 1
        run(binary, directory, n)
        check(directory, work, events)
        final_checks(directory, work, binary, n + 1)
        exactly_once(binary, work, rng, args.kills, duration, events)
        whole_cycles(binary, rng, args.kills if args.cycle_kills is None else args.cycle_kills,
                     events)
    except Broken as error:
        print("kill test FAILED (seed %d, directory %s): %s" % (seed, directory, error))
        args.keep = True
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(directory, ignore_errors=True)
    print("kill test: %d kills, %d runs completed in between, %d backups checked; "
          "exactly once: %d kills in %d trials, import files as uninterrupted; "
          "whole cycles: %d kills in %d trials, mailboxes as uninterrupted (a cycle takes "
          "%.2f s); an undisturbed run takes %.2f s (seed %d)"
          % (events["kills"], events["runs completed"], events["backups checked"],
             events["exactly-once kills"], events["exactly-once trials"], events["cycle kills"],
             events["cycle trials"], events["cycle duration"], duration, seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
