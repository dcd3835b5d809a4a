#!/usr/bin/env python3
"""Runs the benchmark scenarios and prints their table.

Builds the release binary, generates each scenario's post office once,
runs mailvane on fresh copies several times and compares the median run
time with the median time `cat` takes to copy the bytes the run wrote, on
the same file system in the same run. At the end it prints the targets
(the ratios of fan-out, traffic x1 and digests to the copy, a membership
change against one copy of a member file, the growth of the program time
per message from traffic x1 to the largest traffic run, the peak memory)
and whether each is met; --markdown writes them under the table too.
Each run and each copy starts after a sync, once the one before is
removed, so that none pays for writing back another's bytes.

    bench/run.py [--runs 3] [--quick] [--markdown docs/performance.md]
    bench/run.py --flush-cost [--runs 7] [--quick]

--flush-cost runs each scenario alternately as it is and with
MAILVANE_BENCH_NO_FLUSH=1 (a switch of mailvane for this benchmark only:
nothing is flushed to the disk and no writeback started early, checkpoints
are still written) and prints
the medians and their ratio: the cost of the flushes, the checkpoints'
included. Run it on a disk file system (not tmpfs): --scratch DIR.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NOW = "12-22-2026 08:00:00"


def build(build_dir, targets=("mailvane",)):
    for command in (["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DMAILVANE_BUILD_TESTS=OFF"],
                    ["cmake", "--build", build_dir, "--target"] + list(targets) +
                    ["-j", str(os.cpu_count() or 2)]):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stdout.write(done.stdout.decode(errors="replace"))
            sys.exit("building " + " ".join(targets) + " failed")
    return os.path.join(build_dir, "mailvane")


def sizes(directory):
    found = {}
    for base, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, directory)] = os.path.getsize(path)
    return found


def run_once(binary, template, work, extra_env=None):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(template, work)
    # The removal of the run before and the copy on the disk first, so that
    # no run pays for writing back what came before it.
    os.sync()
    before = sizes(work)
    env = dict(os.environ, MAILVANE_NOW=NOW, **(extra_env or {}))
    # /usr/bin/time reports the peak memory of mailvane itself.
    timer = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "..", "rss.txt")]
    command = (timer if os.path.exists("/usr/bin/time") else []) + [binary]
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("mailvane failed in " + work)
    peak = usage.ru_maxrss
    if command[0] == "/usr/bin/time":
        with open(os.path.join(work, "..", "rss.txt")) as f:
            peak = int(f.read().split()[-1])
    after = sizes(work)
    written = sum(max(0, size - before.get(name, 0)) for name, size in after.items())
    # Files rewritten in place count whole.
    read = sum(before.values())
    # Program time: the rusage of the child counts the processes it waited
    # for (mailvane under /usr/bin/time).
    cpu = usage.ru_utime + usage.ru_stime
    return elapsed, peak, read, written, cpu


def copy_time(scratch, nbytes, runs):
    source = os.path.join(scratch, "copy.src")
    with open(source, "wb") as f:
        block = b"x" * (1 << 20)
        left = nbytes
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
    times = []
    for _ in range(runs):
        target = os.path.join(scratch, "copy.dst")
        # Under the runs' conditions: what came before on the disk first.
        os.sync()
        start = time.perf_counter()
        with open(target, "wb") as out:
            subprocess.run(["cat", source], stdout=out, check=True)
        times.append(time.perf_counter() - start)
        os.remove(target)
    os.remove(source)
    return statistics.median(times)


def file_copy_time(path, runs):
    times = []
    for _ in range(runs * 3):
        start = time.perf_counter()
        with open(os.devnull, "wb") as out:
            subprocess.run(["cat", path], stdout=out, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def scenario(binary, scratch, name, generate_args, runs, per_change=None):
    template = os.path.join(scratch, name + ".template")
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py")] + generate_args +
                   [template], check=True)
    results = [run_once(binary, template, os.path.join(scratch, name + ".work"))
               for _ in range(runs)]
    elapsed = statistics.median(r[0] for r in results)
    cpu = statistics.median(r[4] for r in results)
    memory = max(r[1] for r in results)
    read, written = results[0][2], results[0][3]
    copy = copy_time(scratch, written, runs)
    extra = {}
    if per_change:
        # Each membership change against one copy of a member file.
        member_copy = file_copy_time(os.path.join(template, "00000001.INI"), runs)
        extra = {"change": elapsed / per_change, "member_copy": member_copy,
                 "change_ratio": elapsed / per_change / member_copy}
    shutil.rmtree(template)
    shutil.rmtree(os.path.join(scratch, name + ".work"))
    row = {"name": name, "time": elapsed, "cpu": cpu, "memory_kib": memory, "read": read,
           "written": written, "copy": copy, "ratio": elapsed / copy if copy else 0.0}
    row.update(extra)
    return row


def flush_cost(binary, scratch, name, generate_args, runs):
    """Median times with and without flushing, runs alternating."""
    template = os.path.join(scratch, name + ".template")
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py")] + generate_args +
                   [template], check=True)
    work = os.path.join(scratch, name + ".work")
    flushed, unflushed = [], []
    for _ in range(runs):
        flushed.append(run_once(binary, template, work)[0])
        unflushed.append(run_once(binary, template, work, {"MAILVANE_BENCH_NO_FLUSH": "1"})[0])
    shutil.rmtree(template)
    shutil.rmtree(work)
    with_flush = statistics.median(flushed)
    without = statistics.median(unflushed)
    return {"name": name, "with": with_flush, "without": without,
            "ratio": with_flush / without if without else 0.0}


def filesystem_of(path):
    done = subprocess.run(["df", "-T", path], stdout=subprocess.PIPE, universal_newlines=True)
    lines = done.stdout.strip().splitlines()
    return " ".join(lines[-1].split()[:2]) if len(lines) > 1 else "unknown"


def generate_args(kind, **options):
    args = [kind]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), str(value)]
    return args


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="smaller scenarios")
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--flush-cost", action="store_true",
                        help="each scenario with and without flushing")
    parser.add_argument("--scratch", help="where the post offices are made (default: a "
                        "temporary directory)")
    args = parser.parse_args()
    binary = build(args.build_dir)
    scratch = tempfile.mkdtemp(prefix="mailvane-bench-", dir=args.scratch)
    big = 100000 if args.quick else 1000000
    plan = [
        ("fan-out 10k", generate_args("fanout", members=10000)),
        ("fan-out %dk" % (big // 1000), generate_args("fanout", members=big)),
        ("traffic x1", generate_args("traffic", scale=1)),
        # 1,250 newcomers, each subscribed, set to NOMAIL and unsubscribed.
        ("churn", generate_args("churn"), 3750),
        ("digests", generate_args("digests")),
        ("traffic x4", generate_args("traffic", scale=4)),
    ]
    if not args.quick:
        plan.append(("traffic x16", generate_args("traffic", scale=16)))
    rows = []
    if args.flush_cost:
        print("post offices on " + filesystem_of(scratch))
        try:
            for entry in plan:
                row = flush_cost(binary, scratch, entry[0].replace(" ", "_"), entry[1], args.runs)
                print("%-14s with flushes %8.3f s  without %8.3f s  ratio %5.2f" % (
                    entry[0], row["with"], row["without"], row["ratio"]), flush=True)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        return
    try:
        for entry in plan:
            name, gen = entry[0], entry[1]
            changes = entry[2] if len(entry) > 2 else None
            row = scenario(binary, scratch, name.replace(" ", "_"), gen, args.runs, changes)
            row["name"] = name
            rows.append(row)
            line = ("%-14s %8.3f s  %7.1f MiB  read %11d  written %11d  copy %7.3f s  ratio %5.2f"
                    % (name, row["time"], row["memory_kib"] / 1024, row["read"],
                       row["written"], row["copy"], row["ratio"]))
            if "change" in row:
                line += "  per change %.2f ms vs member-file copy %.2f ms (%.2f)" % (
                    row["change"] * 1000, row["member_copy"] * 1000, row["change_ratio"])
            print(line, flush=True)
        traffic = [r for r in rows if r["name"].startswith("traffic")]
        for r in traffic:
            scale = int(r["name"].split("x")[1])
            r["per_message"] = r["time"] / (20000 * scale)
            r["cpu_per_message"] = r["cpu"] / (20000 * scale)
            print("%-14s %.1f us per message, program time (user + system) %.1f us" % (
                r["name"], r["per_message"] * 1e6, r["cpu_per_message"] * 1e6))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    checks = targets(rows)
    print("\ntargets")
    for name, measured, target, met in checks:
        print("  %-58s %-16s target %-14s %s" % (name, measured, target,
                                                 "met" if met else "NOT met"))
    if args.markdown:
        write_markdown(args.markdown, rows, checks)


def targets(rows):
    """The targets of the scenarios: (what, measured, target, met) each.

    A target whose scenario did not run (the 1,000,000-member fan-out and
    x16 without --quick) is checked on the largest that did, and named so.
    """
    by_name = {r["name"]: r for r in rows}
    fanout = max((r for r in rows if r["name"].startswith("fan-out")),
                 key=lambda r: int(r["name"].split()[1].rstrip("k")))
    checks = []

    def ratio(what, row, limit):
        checks.append((what, "%.2f" % row["ratio"], "%.1f" % limit, row["ratio"] <= limit))

    ratio("%s, ratio to the copy" % fanout["name"], fanout, 1.5)
    ratio("traffic x1, ratio to the copy", by_name["traffic x1"], 2.0)
    ratio("digests, ratio to the copy", by_name["digests"], 3.0)
    churn = by_name["churn"]
    checks.append(("churn, per membership change against one member-file copy",
                   "%.2f" % churn["change_ratio"], "under 3", churn["change_ratio"] < 3))
    traffic = [r for r in rows if "cpu_per_message" in r]
    first, last = traffic[0], traffic[-1]
    growth = last["cpu_per_message"] / first["cpu_per_message"] - 1
    checks.append(("growth %s to %s, program time per message (user + system)" % (
        first["name"].split()[1], last["name"].split()[1]), "%+.0f%%" % (growth * 100),
        "within 20%", growth <= 0.20))
    peak = max(rows, key=lambda r: r["memory_kib"])
    checks.append(("peak memory at any size (%s)" % peak["name"],
                   "%.1f MiB" % (peak["memory_kib"] / 1024), "under 32 MiB",
                   peak["memory_kib"] < 32 * 1024))
    return checks


def write_markdown(path, rows, checks):
    lines = ["| scenario | median time (s) | peak memory (MiB) | bytes read | bytes written |"
             " copy time (s) | ratio |", "|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %.3f | %.1f | %d | %d | %.3f | %.2f |" % (
            r["name"], r["time"], r["memory_kib"] / 1024, r["read"], r["written"], r["copy"],
            r["ratio"]))
    for r in rows:
        if "change" in r:
            lines.append("")
            lines.append("Churn: %.2f ms per membership change, %.2f ms to copy one member "
                         "file, ratio %.2f." % (r["change"] * 1000, r["member_copy"] * 1000,
                                                r["change_ratio"]))
    traffic = [r for r in rows if "per_message" in r]
    if traffic:
        lines.append("")
        lines.append("Growth: " + ", ".join("%s %.1f us per message" % (
            r["name"], r["per_message"] * 1e6) for r in traffic) + "; program time (user + "
            "system) " + ", ".join("%.1f us" % (r["cpu_per_message"] * 1e6) for r in traffic) +
            ".")
    lines += ["", "Targets:", "", "| scenario | measured | target | met |", "|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s |" % (name, measured, target, "met" if met else "not met")
              for name, measured, target, met in checks]
    stamp = "Measured %s on %d cores." % (datetime.date.today().isoformat(), os.cpu_count())
    with open(path + ".table", "w") as f:
        f.write(stamp + "\n\n" + "\n".join(lines) + "\n")
    print("table written to " + path + ".table")


if __name__ == "__main__":
    main()
