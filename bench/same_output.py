#!/usr/bin/env python3
"""Runs two mailvane binaries over the same post offices and compares
every file they leave, byte for byte.

A change that is meant to keep the program's behaviour (a refactoring, a
speed-up) must leave each benchmark scenario's output, state files, log
and archives as the binary before it did (of the checkpoint only the
export file it names and its phase). The post offices are each
scenario at a small size, the bundled sample, and the small office of
examples/; every run has the same MAILVANE_NOW.

    bench/same_output.py OLD_BINARY NEW_BINARY [--keep]

Prints "same" or "DIFFERENT" with the first differing files per post
office; exits 1 when any differs.
"""

import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from checkpoint_record import checkpoint_lines  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NOW = "12-22-2026 08:00:00"

# Each scenario small enough to run in seconds, big enough to take
# several batches and digest records.
GENERATED = {
    "fanout": ["fanout", "--members", "20000"],
    "traffic": ["traffic", "--lists", "20", "--members", "200", "--postings", "400"],
    "churn": ["churn"],
    "digests": ["digests", "--lists", "4", "--digest-subscribers", "2000"],
}


def make_post_offices(scratch):
    made = {}
    for name, args in GENERATED.items():
        out = os.path.join(scratch, name)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), args[0], out] +
                       args[1:], check=True, stdout=subprocess.DEVNULL)
        made[name] = out
    for name in ("postoffice", "small-office"):
        out = os.path.join(scratch, name)
        shutil.copytree(os.path.join(ROOT, "examples", name), out)
        for language in glob.glob(os.path.join(ROOT, "resources", "*.LRI")):
            shutil.copy(language, out)
        made[name] = out
    return made


def run(binary, template, work):
    # copy2 keeps the times of change, which the run's checkpoint records.
    shutil.copytree(template, work, copy_function=shutil.copy2)
    env = dict(os.environ, MAILVANE_NOW=NOW)
    subprocess.run([binary], cwd=work, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# The checkpoint of a finished run says where the run last committed its
# progress; how often it commits is not output, so only the export file it
# names and its phase are compared.
CHECKPOINT = "Mailvane.chk"


def checkpoint_summary(path):
    with open(path, "rb") as f:
        lines = checkpoint_lines(f.read())
    return [line for line in lines if line.startswith(("Export=", "Phase="))]


def same_file(a, b, name):
    if name == CHECKPOINT:
        return checkpoint_summary(a) == checkpoint_summary(b)
    return filecmp.cmp(a, b, shallow=False)


def differences(a, b, prefix=""):
    """The relative paths that differ between the folders a and b."""
    found = []
    compared = filecmp.dircmp(a, b)
    found += [prefix + n for n in compared.left_only + compared.right_only]
    found += [prefix + n for n in compared.common_files
              if not same_file(os.path.join(a, n), os.path.join(b, n), n)]
    for sub in compared.common_dirs:
        found += differences(os.path.join(a, sub), os.path.join(b, sub), prefix + sub + "/")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--keep", action="store_true", help="keep the work folders")
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    scratch = tempfile.mkdtemp(prefix="mailvane-same-output.")
    failed = False
    try:
        for name, template in make_post_offices(os.path.join(scratch, "templates")).items():
            run(old, template, os.path.join(scratch, name, "old"))
            run(new, template, os.path.join(scratch, name, "new"))
            found = differences(os.path.join(scratch, name, "old"),
                                os.path.join(scratch, name, "new"))
            if found:
                failed = True
                print("%s: DIFFERENT: %s" % (name, ", ".join(sorted(found)[:5])))
            else:
                print("%s: same" % name)
    finally:
        if args.keep or failed:
            print("work folders kept in " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
