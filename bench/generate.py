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
    write(os.path.join(out, "Mailvane.ini"), config([("Big", "U")]))
    members_file(out, 1, rng, args.members, args.address_length)
    write(os.path.join(out, "Mailvane.exp"),
          crlf(posting(rng, "Poster at Branch", "Big", 4096, 1)))


def traffic(out, rng, args):
    lists = [("list%03d" % i, "U") for i in range(1, 201)]
    write(os.path.join(out, "Mailvane.ini"), config(lists))
    for number in range(1, 201):
        members_file(out, number, rng, 500, args.address_length)
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for index in range(20000 * args.scale):
            name = lists[rng.randrange(len(lists))][0]
            f.write(crlf(posting(rng, "Poster%d at Branch" % (index % 97), name, 2048, index)))


def churn(out, rng, args):
    lists = [("team%02d" % i, "U") for i in range(1, 11)]
    write(os.path.join(out, "Mailvane.ini"), config(lists))
    for number in range(1, 11):
        members_file(out, number, rng, 10000, args.address_length)
    # 1,250 newcomers, each with four mails naming one list: three
    # membership changes (join, mail off, leave) and a review; the member
    # file ends as it began.
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for group in range(1250):
            name = lists[rng.randrange(len(lists))][0]
            sender = "Newcomer%05d at Branch" % group
            for command in ("SUBSCRIBE %s", "SET %s NOMAIL", "REVIEW %s", "UNSUBSCRIBE %s"):
                f.write(crlf(command_mail(sender, [command % name])))


def digests(out, rng, args):
    lists = [("arch%02d" % i, "A") for i in range(1, 11)]
    write(os.path.join(out, "Mailvane.ini"), config(lists, last_digest="12-21-2026"))
    for number in range(1, 11):
        members_file(out, number, rng, 100, args.address_length)
        archive = []
        for index in range(100):
            archive += ["", "=" * 60, "From:    Poster%d at Branch" % index,
                        "Date:    12-21-2026 10:00:00",
                        "Subject: Topic %d of the day" % rng.randrange(40),
                        "-" * 60] + body(rng, 2048)
        write(os.path.join(out, "%08d" % number, "MV%s.DGT" % YESTERDAY_FILE), crlf(archive))
    records = []
    kinds = ["1F", "1S", "1N", "1"]
    for index in range(10000):
        name = lists[index % 10][0]
        records.append('"%s","Reader%05d at HQ","%s","12-20-2026"' %
                       (name, index, kinds[index % len(kinds)]))
    # Subscribers of one list and kind stand together, as they do when
    # they join over time per list.
    records.sort()
    write(os.path.join(out, "Digest.ini"), crlf(records))
    write(os.path.join(out, "Mailvane.exp"), b"")


SCENARIOS = {"fanout": fanout, "traffic": traffic, "churn": churn, "digests": digests}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("outdir")
    parser.add_argument("--members", type=int, default=1000000)
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--address-length", type=int, default=28)
    parser.add_argument("--seed", type=int, default=1995)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.outdir, exist_ok=True)
    os.makedirs(os.path.join(args.outdir, "logs"), exist_ok=True)
    os.makedirs(os.path.join(args.outdir, "00000000"), exist_ok=True)
    language(args.outdir)
    SCENARIOS[args.scenario](args.outdir, rng, args)


if __name__ == "__main__":
    main()
