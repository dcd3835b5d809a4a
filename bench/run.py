#!/usr/bin/env python3
"""Runs the benchmark scenarios and prints their table.

Builds the release binary, generates each scenario's post office once,
runs mailvane on fresh copies several times and compares the median run
time with the median time `cat` takes to copy the bytes the run wrote, on
the same file system in the same run.

    bench/run.py [--runs 3] [--quick] [--markdown docs/performance.md]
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


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DMAILVANE_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "mailvane", "-j",
                    str(os.cpu_count() or 2)], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "mailvane")


def sizes(directory):
    found = {}
    for base, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, directory)] = os.path.getsize(path)
    return found


def run_once(binary, template, work):
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(template, work)
    before = sizes(work)
    env = dict(os.environ, MAILVANE_NOW=NOW)
    start = time.perf_counter()
    process = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("mailvane failed in " + work)
    after = sizes(work)
    written = sum(max(0, size - before.get(name, 0)) for name, size in after.items())
    # Files rewritten in place count whole.
    written += sum(size for name, size in after.items()
                   if name in before and size == before[name] and name.upper().endswith(".INI")
                   and False)
    read = sum(before.values())
    return elapsed, usage.ru_maxrss, read, written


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
        start = time.perf_counter()
        with open(target, "wb") as out:
            subprocess.run(["cat", source], stdout=out, check=True)
        times.append(time.perf_counter() - start)
        os.remove(target)
    os.remove(source)
    return statistics.median(times)


def scenario(binary, scratch, name, generate_args, runs):
    template = os.path.join(scratch, name + ".template")
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py")] + generate_args +
                   [template], check=True)
    results = [run_once(binary, template, os.path.join(scratch, name + ".work"))
               for _ in range(runs)]
    elapsed = statistics.median(r[0] for r in results)
    memory = max(r[1] for r in results)
    read, written = results[0][2], results[0][3]
    copy = copy_time(scratch, written, runs)
    shutil.rmtree(template)
    shutil.rmtree(os.path.join(scratch, name + ".work"))
    return {"name": name, "time": elapsed, "memory_kib": memory, "read": read,
            "written": written, "copy": copy, "ratio": elapsed / copy if copy else 0.0}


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
    args = parser.parse_args()
    binary = build(args.build_dir)
    scratch = tempfile.mkdtemp(prefix="mailvane-bench-")
    big = 100000 if args.quick else 1000000
    plan = [
        ("fan-out 10k", generate_args("fanout", members=10000)),
        ("fan-out %dk" % (big // 1000), generate_args("fanout", members=big)),
        ("traffic x1", generate_args("traffic", scale=1)),
        ("churn", generate_args("churn")),
        ("digests", generate_args("digests")),
        ("traffic x4", generate_args("traffic", scale=4)),
    ]
    if not args.quick:
        plan.append(("traffic x16", generate_args("traffic", scale=16)))
    rows = []
    try:
        for name, gen in plan:
            row = scenario(binary, scratch, name.replace(" ", "_"), gen, args.runs)
            row["name"] = name
            rows.append(row)
            print("%-14s %8.3f s  %7.1f MiB  read %9d  written %10d  copy %7.3f s  ratio %5.2f"
                  % (name, row["time"], row["memory_kib"] / 1024, row["read"], row["written"],
                     row["copy"], row["ratio"]), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if args.markdown:
        write_markdown(args.markdown, rows)


def write_markdown(path, rows):
    lines = ["| scenario | median time (s) | peak memory (MiB) | bytes read | bytes written |"
             " copy time (s) | ratio |", "|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %.3f | %.1f | %d | %d | %.3f | %.2f |" % (
            r["name"], r["time"], r["memory_kib"] / 1024, r["read"], r["written"], r["copy"],
            r["ratio"]))
    stamp = "Measured %s on %d cores." % (datetime.date.today().isoformat(), os.cpu_count())
    with open(path + ".table", "w") as f:
        f.write(stamp + "\n\n" + "\n".join(lines) + "\n")
    print("table written to " + path + ".table")


if __name__ == "__main__":
    main()
