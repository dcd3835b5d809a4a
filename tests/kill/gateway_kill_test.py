#!/usr/bin/env python3
"""Kill test of the SMTP gateway's outbound side: mailvane-po gateway-out
sends a queue of messages through a stand-in sendmail (which records each
accepted recipient and takes a little while per submission, so that kills
land inside submissions) and is killed with SIGKILL at random moments, then
run again, until a run completes.

After every kill each queued entry left is complete (its envelope, header
and text), and at the end the queue is empty, every recipient of every
message has received it, and a recipient has it twice only where a kill
came between the mail server's acceptance and the queue's record of it:
at most one submission (RecipientLimit recipients) per kill.

Usage: gateway_kill_test.py --po-binary build/mailvane-po [--kills 40] [--seed N]
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

FAKE_SENDMAIL = r"""#!/usr/bin/env python3
import os, sys, time
data = sys.stdin.buffer.read()
ident = b"?"
for line in data.split(b"\n"):
    if line.lower().startswith(b"message-id:"):
        ident = line.split(b":", 1)[1].strip()
        break
args = sys.argv[1:]
recipients = args[args.index("--") + 1:]
time.sleep(0.01)
with open(os.environ["GATEWAY_KILL_LOG"], "ab") as log:
    for r in recipients:
        log.write(ident + b" " + r.encode() + b"\n")
    log.flush()
    os.fsync(log.fileno())
"""

LIMIT = 3


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def set_up(directory, messages, recipients):
    fake = os.path.join(directory, "fake-sendmail")
    with open(fake, "w") as f:
        f.write(FAKE_SENDMAIL)
    os.chmod(fake, 0o755)
    with open(os.path.join(directory, "Mailvane.ini"), "w", newline="") as f:
        f.write(crlf(["[Config]", "GateWayPO=Mailvane", "GateWayDomain=lists.example.org",
                      "SMTPGateWay=Internet", ""]))
    with open(os.path.join(directory, "Gateway.ini"), "w", newline="") as f:
        f.write(crlf(["[Gateway]", "Sendmail=" + fake, "RecipientLimit=%d" % LIMIT]))
    lines = []
    for m in range(messages):
        lines += ["Message:", "From: Postmaster At Mailvane"]
        lines += ["To: u%d@example.net at Internet" % r for r in range(recipients)]
        lines += ["Subject: message %d" % m, "Contents:", "Received: from x",
                  "Message-ID: <m%d@example.net>" % m, "", "Text of message %d." % m]
    with open(os.path.join(directory, "Mailvane.adm"), "w", newline="") as f:
        f.write(crlf(lines))


def check_queue(directory):
    queue = os.path.join(directory, "outbound")
    for name in os.listdir(queue):
        if not name.endswith(".msg") or name.startswith("."):
            continue
        with open(os.path.join(queue, name), "rb") as f:
            text = f.read()
        parts = text.split(b"\r\n\r\n", 2)
        if len(parts) < 3 or not parts[0].startswith(b"Envelope-To: "):
            raise AssertionError("%s is not a complete queue entry: %r" % (name, text[:200]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--po-binary", default="build/mailvane-po")
    parser.add_argument("--kills", type=int, default=40)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    messages, recipients = 20, 7
    with tempfile.TemporaryDirectory() as directory:
        log = os.path.join(directory, "accepted.log")
        env = dict(os.environ, GATEWAY_KILL_LOG=log)
        set_up(directory, messages, recipients)
        subprocess.run([args.po_binary, "import", directory], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        kills = 0
        while True:
            child = subprocess.Popen([args.po_binary, "gateway-out", directory], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     start_new_session=True)
            if kills < args.kills:
                time.sleep(rng.uniform(0, 0.25))
                if child.poll() is None:
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()
                    kills += 1
                    check_queue(directory)
                    continue
            _, err = child.communicate()
            if child.returncode == 0:
                break
            if kills >= args.kills:
                raise AssertionError("gateway-out failed: %s" % err.decode())
        with open(log, "rb") as f:
            accepted = f.read().decode().split("\n")[:-1]
        wanted = {"<m%d@example.net> u%d@example.net" % (m, r)
                  for m in range(messages) for r in range(recipients)}
        missing = wanted - set(accepted)
        twice = len(accepted) - len(set(accepted))
        check_queue(directory)
        left = [n for n in os.listdir(os.path.join(directory, "outbound"))
                if not n.startswith(".")]
        print("seed %d: %d kills, %d submissions recorded, %d sent twice, %d missing, "
              "%d left in the queue" % (seed, kills, len(accepted), twice, len(missing), len(left)))
        if missing or left or twice > kills * LIMIT:
            print("FAILED: missing %s, left %s" % (sorted(missing)[:5], left))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
