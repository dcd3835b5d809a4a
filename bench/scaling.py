#!/usr/bin/env python3
"""Grows the post office in one dimension at a time and prints the cost.

For every dimension it builds post offices of growing size (at least
100-fold from the smallest to the largest), runs mailvane (or the post
office tool) on each and prints, per size, the program's time (user +
system, and wall) per unit of work, its peak memory, the ratio of the
largest to the smallest time per unit, and whether the targets are met:
time per unit within 2x of the smallest size, memory under 32 MiB.

    bench/scaling.py [--quick] [--runs 3] [--only lists,body] [--markdown FILE]

--quick uses small sizes (seconds per dimension); --binary and --tool
name prebuilt programs (else the release build in build-release is made).
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import generate  # noqa: E402  (the generators of bench/run.py's scenarios)
import scaling_tools  # noqa: E402  (archives, the post office tools, the gateway)
from run import build  # noqa: E402

NOW = "12-22-2026 08:00:00"
TIME_TARGET = 2.0
MEMORY_TARGET_KIB = 32 * 1024
MIN_CPU = 0.5  # seconds of program time per size, at least
MAX_RUNS = 100
QUICK_MIN_CPU = 0.1
KEEP_FILES = 2000  # copies of more files are kept to the end


# ------------------------------------------------------------ post offices

def base_office(out):
    for sub in ("logs", "00000000"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    generate.language(out)


def small_lists(out, rng, count, members, names="list%05d", extra=(), archive="U"):
    lists = [(names % i, archive) for i in range(1, count + 1)]
    generate.write(os.path.join(out, "Mailvane.ini"),
                   generate.config(lists, extra=list(extra)))
    for number in range(1, count + 1):
        generate.members_file(out, number, rng, members, 28)
    return lists


def export(out, messages):
    with open(os.path.join(out, "Mailvane.exp"), "wb") as f:
        for lines in messages:
            f.write(generate.crlf(lines))


ADMIN = "Owner at HQ"  # owner of every list and the super user


def lists_read(out, rng, size):
    """Lists in list sections; 20 postings to random lists."""
    lists = small_lists(out, rng, size, 5)
    export(out, [generate.posting(rng, "Poster at Branch", rng.choice(lists)[0], 1024, i)
                 for i in range(20)])
    return size


def lists_change(out, rng, size):
    """As lists_read, with 5 CREATE and 5 DESTROY mails among the postings."""
    lists = small_lists(out, rng, size, 5,
                        extra=["SuperUser=" + ADMIN, "NextListNo=%d" % (size + 1)])
    mails = []
    for i in range(20):
        mails.append(generate.posting(rng, "Poster at Branch", rng.choice(lists)[0], 1024, i))
        if i % 4 == 1:
            mails.append(generate.command_mail(ADMIN, ["CREATE new%02d Benchmark list" % i]))
        elif i % 4 == 3:
            mails.append(generate.command_mail(ADMIN, ["DESTROY " + lists[i % len(lists)][0]]))
    export(out, mails)
    return 10


def lists_membership(out, rng, size):
    """As lists_read, with 10 SUBSCRIBE and 10 UNSUBSCRIBE mails among the postings."""
    lists = small_lists(out, rng, size, 5)
    mails = []
    for i in range(20):
        mails.append(generate.posting(rng, "Poster at Branch", rng.choice(lists)[0], 1024, i))
        name = lists[(i // 2 * 7919) % len(lists)][0]
        verb = "SUBSCRIBE" if i % 2 == 0 else "UNSUBSCRIBE"
        mails.append(generate.command_mail("Newcomer%02d at Branch" % (i // 2),
                                           ["%s %s" % (verb, name)]))
    export(out, mails)
    return 20


def commands_per_mail(out, rng, size):
    """One command mail of SUBSCRIBE and UNSUBSCRIBE lines over 10 lists."""
    lists = small_lists(out, rng, 10, 100)
    lines = []
    for i in range(size):
        verb = "SUBSCRIBE" if i % 2 == 0 else "UNSUBSCRIBE"
        lines.append("%s %s" % (verb, lists[(i // 2) % len(lists)][0]))
    export(out, [generate.command_mail("Newcomer at Branch", lines)])
    return size


def lists_per_posting(out, rng, size):
    """One posting addressed to every one of the lists (10 members each)."""
    lists = small_lists(out, rng, size, 10)
    lines = generate.posting(rng, "Poster at Branch", lists[0][0], 1024, 1)
    to = lines.index("To: %s at Mailvane" % lists[0][0])
    lines[to:to + 1] = ["To: %s at Mailvane" % name for name, _ in lists]
    export(out, [lines])
    return size * 10


def body_size(out, rng, size):
    """One posting of size KiB to a list of 100 members."""
    lists = small_lists(out, rng, 1, 100)
    export(out, [generate.posting(rng, "Poster at Branch", lists[0][0], size * 1024, 1)])
    return size


def member_file(out, rng, size):
    """20 membership changes on a list of size members (as one unit each)."""
    lists = small_lists(out, rng, 1, size)
    mails = []
    for i in range(10):
        sender = "Newcomer%02d at Branch" % i
        mails.append(generate.command_mail(sender, ["SUBSCRIBE " + lists[0][0]]))
        mails.append(generate.command_mail(sender, ["UNSUBSCRIBE " + lists[0][0]]))
    export(out, mails)
    return 20 * size


def digest_append_order(out, rng, size):
    """Digest.ini records of 10 lists interleaved, as SET DIGEST appends them."""
    lists = small_lists(out, rng, 10, 10, names="arch%02d", archive="A")
    generate.write(os.path.join(out, "Mailvane.ini"),
                   generate.config(lists, last_digest="12-21-2026"))
    for number in range(1, 11):
        archive = []
        for index in range(20):
            archive += ["", "=" * 60, "From:    Poster%d at Branch" % index,
                        "Date:    12-21-2026 10:00:00", "Subject: Topic %d" % index,
                        "-" * 60] + generate.body(rng, 1024)
        generate.write(os.path.join(out, "%08d" % number, "MV%s.DGT" % generate.YESTERDAY_FILE),
                       generate.crlf(archive))
    kinds = ["1F", "1S", "1N", "1"]
    records = ['"%s","Reader%07d at HQ","%s","12-20-2026"' %
               (lists[i % 10][0], i, kinds[(i // 10) % 4]) for i in range(size)]
    generate.write(os.path.join(out, "Digest.ini"), generate.crlf(records))
    export(out, [])
    return size


def access_file(out, rng, size):
    """access.ini of size records: exact addresses with levels, lists,
    languages and passwords, and one in ten a "*" pattern (a fixed start of
    ten addresses, or a post office's fixed end)."""
    levels = ["", "LISTOWNER", "Member", "NONE", "POSTMASTER"]
    with open(os.path.join(out, "access.ini"), "wb") as f:
        chunk = []
        for i in range(size):
            if i % 10 == 5:
                pattern = ("Reader%06d*" % (i // 10) if i % 20 == 5
                           else "*at PO%04d" % (i % 5000))
                line = '"%s","LISTOWNER","list%05d","","X","Y"' % (pattern, 1 + i % 10)
            else:
                line = '"%s","%s","%s","%s","X","Y"' % (
                    access_sender(i), levels[i % 5] if i % 50 else "",
                    "list%05d" % (1 + i % 10) if i % 3 else "*", "English" if i % 7 == 0 else "")
            chunk.append(line + "\r\n")
            if len(chunk) >= 10000:
                f.write("".join(chunk).encode("latin-1"))
                chunk = []
        f.write("".join(chunk).encode("latin-1"))


def access_sender(i):
    return "Reader%07d at PO%04d" % (i, i % 5000)


def access_office(out, rng, size):
    lists = small_lists(out, rng, 10, 10, extra=["SuperUser=" + ADMIN])
    access_file(out, rng, size)
    return lists


def access_records(out, rng, size):
    """access.ini of size records, read once (one posting)."""
    lists = access_office(out, rng, size)
    export(out, [generate.posting(rng, access_sender(rng.randrange(size)), lists[0][0], 1024, 0)])
    return size


def access_questions(out, rng, size):
    """100 postings and 20 command mails (INFO, REVIEW) from senders with
    records, matched by patterns or unknown, beyond access-records."""
    lists = access_office(out, rng, size)
    senders = [access_sender(rng.randrange(size)) for _ in range(100)]
    senders += ["Reader%07d at PO%04d" % (size + i, i) for i in range(10)]  # by "*at PO"
    senders += ["Stranger%d at Far" % i for i in range(10)]
    mails = [generate.posting(rng, access_sender(rng.randrange(size)), lists[0][0], 1024, 0)]
    for i in range(100):
        mails.append(generate.posting(rng, rng.choice(senders), rng.choice(lists)[0], 1024, i))
    for i in range(20):
        mails.append(generate.command_mail(rng.choice(senders), [
            "INFO " + rng.choice(lists)[0], "REVIEW " + rng.choice(lists)[0]]))
    export(out, mails)
    return 120


def access_grant(out, rng, size):
    """5 command mails of one GRANT each (access.ini rewritten), beyond
    access-records."""
    lists = access_office(out, rng, size)
    mails = [generate.posting(rng, access_sender(rng.randrange(size)), lists[0][0], 1024, 0)]
    for i in range(5):
        mails.append(generate.command_mail(ADMIN, ["GRANT LISTOWNER TO %s FOR %s" % (
            access_sender(rng.randrange(size)), rng.choice(lists)[0])]))
    export(out, mails)
    return 5


def digest_records(out, rng, size):
    """LISTS and INFO * from a digest subscriber, over 100 lists of 10
    members and size Digest.ini records of the lists interleaved."""
    lists = small_lists(out, rng, 100, 10)
    records = ['"%s","Reader%07d at HQ","1F","12-20-2026"' % (lists[i % 100][0], i)
               for i in range(size)]
    generate.write(os.path.join(out, "Digest.ini"), generate.crlf(records))
    export(out, [generate.command_mail("Reader0000001 at HQ", ["LISTS", "INFO *"])])
    return size


CHANGE_MAILS = 2  # newcomers, each with SUBSCRIBE, SET NOMAIL and UNSUBSCRIBE


def member_change(out, rng, size):
    """Membership changes on one list of size members, one command mail
    each; the member file ends as it began."""
    lists = small_lists(out, rng, 1, size)
    name = lists[0][0]
    mails = []
    for i in range(CHANGE_MAILS):
        sender = "Newcomer%02d at Branch" % i
        for command in ("SUBSCRIBE " + name, "SET %s NOMAIL" % name, "UNSUBSCRIBE " + name):
            mails.append(generate.command_mail(sender, [command]))
    export(out, mails)
    return 3 * CHANGE_MAILS * size


def member_change_base(out, rng, size):
    """As member_change, with a command that changes nothing in each mail."""
    small_lists(out, rng, 1, size)
    export(out, [generate.command_mail("Newcomer%02d at Branch" % (i // 3), ["RELEASE"])
                 for i in range(3 * CHANGE_MAILS)])
    return 3 * CHANGE_MAILS * size


def monthly_digests(out, rng, size):
    """Monthly digests (full, summary only, no summary) over a month of
    archive files holding size messages with distinct subjects."""
    lists = small_lists(out, rng, 1, 10, names="arch%02d", archive="A")
    generate.write(os.path.join(out, "Mailvane.ini"),
                   generate.config(lists, last_digest="12-21-2026"))
    days = 30
    text = generate.body(rng, 200)
    for day in range(days):
        archive = []
        for index in range(day, size, days):
            archive += ["", "=" * 60, "From:    Poster%d at Branch" % (index % 50),
                        "Date:    12-21-2026 10:00:00", "Subject: Topic number %d" % index,
                        "-" * 60] + text
        stamp = time.strftime("%y%m%d", time.gmtime(time.mktime((2026, 11, 22 + day, 12, 0, 0,
                                                                   0, 0, 0))))
        generate.write(os.path.join(out, "00000001", "MV%s.DGT" % stamp),
                       generate.crlf(archive))
    records = ['"%s","Reader%d at HQ","31%s","11-20-2026"' % (lists[0][0], i, kind)
               for i, kind in enumerate(["F", "S", "N"])]
    generate.write(os.path.join(out, "Digest.ini"), generate.crlf(records))
    export(out, [])
    return size


# name: (build, unit, full sizes, quick sizes, baseline dimension or None)
DIMENSIONS = {
    "lists": (lists_read, "list", [50, 500, 5000, 50000], [10, 100, 1000, 4000], None),
    "create-destroy": (lists_change, "CREATE or DESTROY", [50, 500, 5000, 50000],
                       [10, 100, 1000, 4000], "lists"),
    "subscribe": (lists_membership, "SUBSCRIBE or UNSUBSCRIBE", [10, 500, 5000, 50000],
                  [10, 100, 1000, 4000], "lists"),
    "commands": (commands_per_mail, "command", [10, 100, 1000, 10000], [5, 50, 500], None),
    "lists-per-posting": (lists_per_posting, "recipient", [20, 200, 2000, 20000],
                          [10, 100, 1000], None),
    "body": (body_size, "KiB of body", [16, 160, 1600, 16000], [4, 40, 400], None),
    "member-file": (member_file, "member per change", [1000, 10000, 100000, 1000000],
                    [100, 1000, 10000], None),
    "digest-order": (digest_append_order, "subscription", [100, 1000, 10000, 100000, 1000000],
                     [100, 1000, 10000], None),
    "access-records": (access_records, "access record", [100, 10000, 100000, 1000000],
                       [100, 1000, 10000], None),
    "access-questions": (access_questions, "mail asking", [100, 10000, 100000, 1000000],
                         [100, 1000, 10000], "access-records"),
    "access-grant": (access_grant, "GRANT", [100, 10000, 100000, 1000000],
                     [100, 1000, 10000], "access-records"),
    "digest-records": (digest_records, "record", [10, 1000, 100000, 1000000],
                       [10, 100, 1000, 10000], None),
    "member-change-base": (member_change_base, "member per mail", [1000, 10000, 100000, 1000000],
                           [1000, 10000, 100000], None),
    "member-change": (member_change, "member per change", [1000, 10000, 100000, 1000000],
                      [1000, 10000, 100000], "member-change-base"),
    "monthly-digests": (monthly_digests, "archived message", [1000, 10000, 100000],
                        [100, 1000, 10000], None),
}
DIMENSIONS.update(scaling_tools.DIMENSIONS)
# Dimensions whose cost per unit of size (a change here) is also given in
# copies of one of their files (the time cat takes to copy it into another
# file, measured beside each size).
COPIED_FILES = {"member-change": "00000001.INI"}
# Dimensions whose output grows faster than their units: the time is also
# given per byte of this file as the run leaves it.
OUTPUT_FILES = {"lists-per-posting": "Mailvane.imp"}
MISSING = []


# ------------------------------------------------------------------ timing

def output_size(name, work):
    """The bytes of name's output file in work, 0 for a dimension without one."""
    path = os.path.join(work, OUTPUT_FILES.get(name, ""))
    return os.path.getsize(path) if name in OUTPUT_FILES and os.path.isfile(path) else 0


def run_once(command, template, work):
    shutil.copytree(template, work)
    env = dict(os.environ, MAILVANE_NOW=NOW)
    # /usr/bin/time reports the peak memory of mailvane itself (the
    # rusage of a child started from Python counts Python's pages too).
    rss = os.path.join(work, "..", "rss.txt")
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss] + command, cwd=work,
                               env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed in %s" % (" ".join(command), work))
    with open(rss) as f:
        peak = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, wall, peak


def remove_unless_many_files(directory):
    """Removes directory now, or at the end when it holds many files.

    ext4 (as profiled here) passes over every inode freed in the last
    minutes for each file it makes, so removing one run's many files would
    slow down the next run's in proportion to their number; small copies
    go at once, to spare the disk.
    """
    if sum(len(dirs) + len(files) for _, dirs, files in os.walk(directory)) <= KEEP_FILES:
        shutil.rmtree(directory)


def file_copy_time(template, name, scratch, runs=5):
    """The median wall time of cat copying the file into another file."""
    times = []
    target = os.path.join(scratch, "copy.dst")
    for _ in range(runs):
        start = time.perf_counter()
        with open(target, "wb") as out:
            subprocess.run(["cat", os.path.join(template, name)], stdout=out, check=True)
        times.append(time.perf_counter() - start)
        os.remove(target)
    return statistics.median(times)


def measure(programs, scratch, name, make, size, runs, min_cpu=MIN_CPU):
    template = os.path.join(scratch, "%s-%d.template" % (name, size))
    base_office(template)
    units = make(template, random.Random(1995), size)
    # Small post offices run until their times add up to MIN_CPU, so that
    # the mean is steady against the timer's and the machine's noise.
    command = scaling_tools.command(name, *programs)
    results = []
    while len(results) < runs or (sum(r[0] for r in results) < min_cpu and
                                  len(results) < MAX_RUNS):
        work = os.path.join(scratch, "work-%s-%d-%d" % (name, size, len(results)))
        results.append(run_once(command, template, work))
        output = output_size(name, work)
        remove_unless_many_files(work)
    copy = file_copy_time(template, COPIED_FILES[name], scratch) if name in COPIED_FILES else None
    remove_unless_many_files(template)
    return {"copy": copy, "output": output, "size": size, "units": units, "runs": len(results),
            "cpu": statistics.mean(r[0] for r in results),
            "wall": statistics.mean(r[1] for r in results),
            "memory": max(r[2] for r in results)}


def dimension_rows(programs, scratch, name, runs, quick, done):
    """The rows of one dimension: per size, the cost of one more unit.

    Per unit is the growth of the time from the size before, over the
    growth of the work (so the start of the program and the fixed part of
    the mail fall out); the smallest size shows its whole time per unit.
    A dimension with a baseline shows its time beyond the baseline's run
    of the same size, per unit.
    """
    make, unit, full, small, baseline = DIMENSIONS[name]
    min_cpu = QUICK_MIN_CPU if quick else MIN_CPU
    rows = []
    for size in (small if quick else full):
        row = measure(programs, scratch, name, make, size, runs, min_cpu)
        if baseline:
            base = next((r for r in done.get(baseline, []) if r["size"] == size), None)
            if base is None:
                build_base = (DIMENSIONS.get(baseline) or scaling_tools.BASELINES[baseline])[0]
                base = measure(programs, scratch, baseline, build_base, size, runs, min_cpu)
            row["cpu_unit"] = max(0.0, row["cpu"] - base["cpu"]) / row["units"]
            row["wall_unit"] = max(0.0, row["wall"] - base["wall"]) / row["units"]
        elif rows:
            grown = row["units"] - rows[-1]["units"]
            row["cpu_unit"] = max(0.0, row["cpu"] - rows[-1]["cpu"]) / grown
            row["wall_unit"] = max(0.0, row["wall"] - rows[-1]["wall"]) / grown
        else:
            row["cpu_unit"] = row["cpu"] / row["units"]
            row["wall_unit"] = row["wall"] / row["units"]
        rows.append(row)
        print("  %s %d: %.6f s cpu, %.6f s wall, %d KiB, %d runs" %
              (name, size, row["cpu"], row["wall"], row["memory"], row["runs"]), file=sys.stderr)
    return unit, baseline is not None, rows


def ratio_of(rows, baseline):
    # Growth against growth needs two sizes; the first growth the timer
    # could see is the smallest measure of one unit.
    grown = rows if baseline or len(rows) < 3 else rows[1:]
    first = next((r for r in grown if r["cpu_unit"] > 0), grown[0])
    return rows[-1]["cpu_unit"] / max(first["cpu_unit"], 1e-9)


def table(results):
    lines = ["| dimension | size | unit | cpu per unit (us) | wall per unit (us) |"
             " peak memory (MiB) | largest/smallest (cpu) | target |",
             "|---|---|---|---|---|---|---|---|"]
    for name, (unit, baseline, rows) in results.items():
        ratio = ratio_of(rows, baseline)
        memory_ok = all(r["memory"] < MEMORY_TARGET_KIB for r in rows)
        met = "met" if ratio <= TIME_TARGET and memory_ok else "NOT met"
        for i, row in enumerate(rows):
            last = i == len(rows) - 1
            lines.append("| %s | %s | %s | %.2f | %.2f | %.1f | %s | %s |" % (
                name if i == 0 else "", "{:,}".format(row["size"]), unit if i == 0 else "",
                row["cpu_unit"] * 1e6, row["wall_unit"] * 1e6, row["memory"] / 1024.0,
                "%.2f" % ratio if last else "", met if last else ""))
    return "\n".join(lines)


def copy_table(results):
    """The dimensions of COPIED_FILES: wall time per change in copies of the file."""
    lines = ["| dimension | size | wall per change (ms) | copy of the file (ms) |"
             " copies per change |", "|---|---|---|---|---|"]
    for name, (_, _, rows) in results.items():
        if name not in COPIED_FILES:
            continue
        for i, row in enumerate(rows):
            change = row["wall_unit"] * row["size"]
            lines.append("| %s | %s | %.2f | %.2f | %.1f |" % (
                name if i == 0 else "", "{:,}".format(row["size"]), change * 1e3,
                row["copy"] * 1e3, change / max(row["copy"], 1e-9)))
    return "\n".join(lines) if len(lines) > 2 else ""


def output_table(results):
    """The dimensions of OUTPUT_FILES: program time per byte of output."""
    lines = ["| dimension | size | output (MB) | cpu per output byte (ns) |"
             " growth from the size before, cpu per byte (ns) |", "|---|---|---|---|---|"]
    for name, (_, _, rows) in results.items():
        if name not in OUTPUT_FILES:
            continue
        for i, row in enumerate(rows):
            grown = ""
            if i > 0 and row["output"] > rows[i - 1]["output"]:
                grown = "%.2f" % (max(0.0, row["cpu"] - rows[i - 1]["cpu"]) * 1e9 /
                                  (row["output"] - rows[i - 1]["output"]))
            lines.append("| %s | %s | %.2f | %.2f | %s |" % (
                name if i == 0 else "", "{:,}".format(row["size"]), row["output"] / 1e6,
                row["cpu"] * 1e9 / max(row["output"], 1), grown))
    return "\n".join(lines) if len(lines) > 2 else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="small sizes")
    parser.add_argument("--runs", type=int, default=3, help="runs per size (median)")
    parser.add_argument("--only", help="comma-separated dimensions, of " + ", ".join(DIMENSIONS))
    parser.add_argument("--binary", help="a mailvane binary (else build-release is built)")
    parser.add_argument("--tool", help="a mailvane-po binary (else build-release is built)")
    parser.add_argument("--markdown", help="also write the table to this file")
    args = parser.parse_args()
    names = args.only.split(",") if args.only else list(DIMENSIONS)
    unknown = [n for n in names if n not in DIMENSIONS]
    if unknown:
        parser.error("unknown dimension: " + ", ".join(unknown))
    built = os.path.join(ROOT, "build-release")
    if not (args.binary and args.tool):
        build(built, ("mailvane", "mailvane-po"))
    programs = (os.path.abspath(args.binary or os.path.join(built, "mailvane")),
                os.path.abspath(args.tool or os.path.join(built, "mailvane-po")))
    scaling_tools.TOOL[0] = programs[1]
    results = {}
    with tempfile.TemporaryDirectory(prefix="mailvane-scaling-") as scratch:
        for name in names:
            results[name] = dimension_rows(programs, scratch, name, args.runs, args.quick,
                                           {k: v[2] for k, v in results.items()})
    text = table(results)
    copies = copy_table(results)
    if copies:
        text += "\n\n" + copies
    outputs = output_table(results)
    if outputs:
        text += "\n\n" + outputs
    print(text)
    if MISSING:
        print("\nNot yet measured: " + "; ".join(MISSING) + ".")
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
