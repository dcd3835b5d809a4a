#!/usr/bin/env python3
"""The SMTP gateway's benchmark: one posting to a list of 10,000 Internet
members goes through the server and the import into the outbound queue,
and gateway-out hands the queue to a private Postfix instance whose
delivery is discarded (tests/postfix/postfix_instance.py; needs Postfix
and root).

Three times are measured on fresh copies of the same queue:
- gateway-out with a stand-in sendmail that only reads the message (the
  gateway's own time: reading the queue, building each MIME message,
  starting the submission, recording it);
- gateway-out with Postfix's sendmail (the gateway and Postfix's
  submission, postdrop);
- from the end of that gateway-out until Postfix's queue is empty
  (Postfix's own delivery, discarded).

    bench/gateway.py [--members 10000] [--runs 3] [--build-dir build-release]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "postfix"))
from postfix_instance import PostfixInstance, _postfix_tool  # noqa: E402

NOW = "12-22-2026 08:00:00"


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def build(build_dir):
    for command in (["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DMAILVANE_BUILD_TESTS=OFF"],
                    ["cmake", "--build", build_dir, "--target", "mailvane", "mailvane-po", "-j",
                     str(os.cpu_count() or 2)]):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "mailvane"), os.path.join(build_dir, "mailvane-po")


def queue(po, members, server, po_tool):
    """A post office whose outbound queue holds the posting's copies."""
    with open(os.path.join(po, "Mailvane.ini"), "w", newline="") as f:
        f.write(crlf(["[Config]", "GateWayPO=Mailvane", "GateWayDomain=lists.example.test",
                      "SMTPGateWay=Internet", "", "[List Chat]", "Description=Benchmark list",
                      "File=00000001", "Type=O", ""]))
    with open(os.path.join(po, "00000001.INI"), "w", newline="") as f:
        f.write(crlf(["m%05d@members.example.test at Internet" % n for n in range(members)]))
    with open(os.path.join(po, "Gateway.ini"), "w", newline="") as f:
        f.write(crlf(["[Gateway]"]))
    shutil.copy(os.path.join(ROOT, "resources", "English.LRI"), po)
    with open(os.path.join(po, "Mailvane.exp"), "w", newline="") as f:
        f.write(crlf(["Message:", "From: poster@users.example.test at Internet",
                      "Date: 12-21-2026 16:02:11", "To: Chat at Mailvane", "Subject: Benchmark",
                      "Contents:", "Text item: "] + ["A line of the posting, %d." % n
                                                     for n in range(40)]))
    env = dict(os.environ, MAILVANE_NOW=NOW)
    subprocess.run([server], cwd=po, env=env, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([po_tool, "import", po], env=env, check=True, stdout=subprocess.DEVNULL)
    return len([n for n in os.listdir(os.path.join(po, "outbound")) if n.endswith(".msg")])


def gateway_out(po_tool, template, scratch, sendmail):
    work = os.path.join(scratch, "work")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(template, work)
    with open(os.path.join(work, "Gateway.ini"), "w", newline="") as f:
        f.write(crlf(["[Gateway]", "Sendmail=" + sendmail]))
    start = time.monotonic()
    subprocess.run([po_tool, "gateway-out", work], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--members", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-release"))
    args = parser.parse_args()
    server, po_tool = build(args.build_dir)
    with tempfile.TemporaryDirectory() as scratch, PostfixInstance() as pf:
        # Everything for another domain is discarded, not delivered.
        subprocess.run([_postfix_tool("postconf"), "-c", pf.conf, "-e",
                        "default_transport = discard:benchmark"], check=True)
        subprocess.run([_postfix_tool("postfix"), "-c", pf.conf, "reload"], check=True,
                       capture_output=True)
        template = os.path.join(scratch, "template")
        os.makedirs(template)
        entries = queue(template, args.members, server, po_tool)
        fake = os.path.join(scratch, "read-only-sendmail")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nexec cat >/dev/null\n")
        os.chmod(fake, 0o755)
        own, with_postfix, drain = [], [], []
        for _ in range(args.runs):
            own.append(gateway_out(po_tool, template, scratch, fake))
            with_postfix.append(gateway_out(po_tool, template, scratch,
                                            " ".join(pf.sendmail_command())))
            start = time.monotonic()
            pf.wait_until_idle(timeout=600)
            drain.append(time.monotonic() - start)
    n = args.members
    print("%d members, %d queued messages (AddressLimit 100), median of %d runs:"
          % (n, entries, args.runs))
    for label, times in (("gateway-out, sendmail only reading", own),
                         ("gateway-out into Postfix's sendmail", with_postfix),
                         ("Postfix's queue emptied after that", drain)):
        median = statistics.median(times)
        print("  %-38s %7.3f s  %6.1f us per recipient" % (label, median, median / n * 1e6))


if __name__ == "__main__":
    main()
