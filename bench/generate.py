#!/usr/bin/env python3
"""Deterministic synthetic post offices for the benchmarks.

Writes a working directory that one run of mailvane can process: a
Mailvane.ini with the lists, their member files, the export file with
postings and command mail, archive files and digest subscribers, and the
English language file.

    bench/generate.py fanout OUTDIR --members 1000000
    bench/generate.py traffic OUTDIR --scale 4
    bench/generate.py churn OUTDIR
    bench/generate.py digests OUTDIR

Every dimension is an option (--lists, --members, --address-length,
--postings, --posting-size, --commands, --mix, --archived,
--digest-subscribers, --seed); left out, it takes the scenario's value
from DEFAULTS, so each scenario's post office stays the same.
"""

import argparse
import os
import random
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TODAY = "12-22-2026"
YESTERDAY_FILE = "261221"  # yymmdd of the day before


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def address(rng, number, length):
    # "Member0000012 Xxxx at PO7", padded to about the wanted length.
    base = "Member%07d" % number
    pad = max(0, length - len(base) - 9)
    filler = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(pad))
    return "%s %s at PO%d" % (base, filler, number % 50)


def body(rng, size):
    words = ["list", "server", "members", "mail", "digest", "archive", "posting",
             "budget", "meeting", "friday", "report", "office", "plan"]
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(12))
        lines.append(line)
        total += len(line) + 2
    return lines


def config(lists, extra=(), last_digest=TODAY):
    lines = ["[Config]", "LastDigest=" + last_digest, "AddressLimit=100",
             "LogScreen=0", "IndexCommand=", "SearchCommand="]
    lines += list(extra)
    lines += ["", "[Options]", "BreakLoop=1", ""]
    for number, (name, archive) in enumerate(lists, start=1):
        lines += ["[List %s]" % name, "Description=Benchmark list %s" % name,
                  "Owner=Owner at HQ", "File=%08d" % number, "Type=O",
                  "Archive=%s" % archive, "Reply=List", ""]
    return crlf(lines)


def posting(rng, sender, list_name, size, index):
    lines = ["Message:", "From: %s" % sender, "Date: 12-21-2026 10:%02d:00" % (index % 60),
             "To: %s at Mailvane" % list_name, "Subject: Posting number %d" % index,
             "Contents:", "Text item: "]
    return lines + body(rng, size)


def command_mail(sender, commands):
    return (["Message:", "From: %s" % sender, "Date: 12-21-2026 11:00:00",
             "To: ListServ at Mailvane", "Subject: commands", "Contents:", "Text item: "]
            + commands)


def members_file(out, number, rng, count, length):
    with open(os.path.join(out, "%08d.INI" % number), "wb") as f:
        chunk = []
        for i in range(count):
            chunk.append(address(rng, number * 10000000 + i, length) + "\r\n")
            if len(chunk) >= 10000:
                f.write("".join(chunk).encode("latin-1"))
                chunk = []
        f.write("".join(chunk).encode("latin-1"))


def language(out):
    shutil.copy(os.path.join(ROOT, "resources", "English.LRI"), os.path.join(out, "English.LRI"))


def fanout(out, rng, args):
    lists = [("Big", "U")] if args.lists == 1 else [
        ("Big%03d" % i, "U") for i in range(1, args.lists + 1)]
    write(os.path.join(out, "Mailvane.ini"), config(lists))
    for number in range(1, args.lists + 1):
        members_file(out, number, rng, args.members, args.address_length)
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for index in range(1, args.postings + 1):
            name = lists[(index - 1) % len(lists)][0]
            f.write(crlf(posting(rng, "Poster at Branch", name, args.posting_size, index)))


def traffic(out, rng, args):
    lists = [("list%03d" % i, "U") for i in range(1, args.lists + 1)]
    write(os.path.join(out, "Mailvane.ini"), config(lists))
    for number in range(1, args.lists + 1):
        members_file(out, number, rng, args.members, args.address_length)
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for index in range(args.postings * args.scale):
            name = lists[rng.randrange(len(lists))][0]
            f.write(crlf(posting(rng, "Poster%d at Branch" % (index % 97), name,
                                 args.posting_size, index)))


# One group of command mails per newcomer, all naming one list. The
# default group makes three membership changes (subscribe, mail off,
# unsubscribe) and one review, and leaves the member file as it was.
COMMANDS = {"subscribe": "SUBSCRIBE %s", "nomail": "SET %s NOMAIL", "mail": "SET %s MAIL",
            "review": "REVIEW %s", "unsubscribe": "UNSUBSCRIBE %s"}


def churn(out, rng, args):
    lists = [("team%02d" % i, "U") for i in range(1, args.lists + 1)]
    write(os.path.join(out, "Mailvane.ini"), config(lists))
    for number in range(1, args.lists + 1):
        members_file(out, number, rng, args.members, args.address_length)
    mix = args.mix.split(",")
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for group in range(args.commands // len(mix)):
            name = lists[rng.randrange(len(lists))][0]
            sender = "Newcomer%05d at Branch" % group
            for kind in mix:
                f.write(crlf(command_mail(sender, [COMMANDS[kind] % name])))


def digests(out, rng, args):
    lists = [("arch%02d" % i, "A") for i in range(1, args.lists + 1)]
    write(os.path.join(out, "Mailvane.ini"), config(lists, last_digest="12-21-2026"))
    for number in range(1, args.lists + 1):
        members_file(out, number, rng, args.members, args.address_length)
        archive = []
        for index in range(args.archived):
            archive += ["", "=" * 60, "From:    Poster%d at Branch" % index,
                        "Date:    12-21-2026 10:00:00",
                        "Subject: Topic %d of the day" % rng.randrange(40),
                        "-" * 60] + body(rng, args.posting_size)
        write(os.path.join(out, "%08d" % number, "MV%s.DGT" % YESTERDAY_FILE), crlf(archive))
    records = []
    kinds = ["1F", "1S", "1N", "1"]
    for index in range(args.digest_subscribers):
        name = lists[index % len(lists)][0]
        records.append('"%s","Reader%05d at HQ","%s","12-20-2026"' %
                       (name, index, kinds[index % len(kinds)]))
    # Subscribers of one list and kind stand together, as they do when
    # they join over time per list.
    records.sort()
    write(os.path.join(out, "Digest.ini"), crlf(records))
    write(os.path.join(out, "Mailvane.exp"), b"")


SCENARIOS = {"fanout": fanout, "traffic": traffic, "churn": churn, "digests": digests}

# Each scenario's dimensions when no option names them. Postings are
# per --scale step in traffic; --posting-size is the size of the archived
# postings in digests.
DEFAULTS = {
    "fanout": dict(lists=1, members=1000000, postings=1, posting_size=4096),
    "traffic": dict(lists=200, members=500, postings=20000, posting_size=2048),
    "churn": dict(lists=10, members=10000, commands=5000,
                  mix="subscribe,nomail,review,unsubscribe"),
    "digests": dict(lists=10, members=100, archived=100, posting_size=2048,
                    digest_subscribers=10000),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("outdir")
    parser.add_argument("--lists", type=int, help="number of lists")
    parser.add_argument("--members", type=int, help="members per list")
    parser.add_argument("--address-length", type=int, default=28,
                        help="length of a member address")
    parser.add_argument("--postings", type=int, help="postings in the export file")
    parser.add_argument("--scale", type=int, default=1, help="traffic: times --postings")
    parser.add_argument("--posting-size", type=int, help="bytes of a posting's text")
    parser.add_argument("--commands", type=int, help="churn: number of command mails")
    parser.add_argument("--mix", help="churn: one newcomer's group of command mails, of "
                        + ", ".join(sorted(COMMANDS)))
    parser.add_argument("--archived", type=int, help="digests: archived postings per list")
    parser.add_argument("--digest-subscribers", type=int, help="digests: subscriptions")
    parser.add_argument("--seed", type=int, default=1995)
    args = parser.parse_args()
    for key, value in DEFAULTS[args.scenario].items():
        if getattr(args, key) is None:
            setattr(args, key, value)
    if args.mix and not set(args.mix.split(",")) <= set(COMMANDS):
        parser.error("--mix takes a comma-separated list of " + ", ".join(sorted(COMMANDS)))
    rng = random.Random(args.seed)
    os.makedirs(args.outdir, exist_ok=True)
    os.makedirs(os.path.join(args.outdir, "logs"), exist_ok=True)
    os.makedirs(os.path.join(args.outdir, "00000000"), exist_ok=True)
    language(args.outdir)
    SCENARIOS[args.scenario](args.outdir, rng, args)


if __name__ == "__main__":
    main()
