#!/usr/bin/env python3
"""Kill test of gateway-in: a Maildir of many messages (with attachments)
is handed over by gateway-in, which is killed with SIGKILL at random
moments and started again after each kill. After every kill each message
is in the Maildir or complete in the mailbox folder (its text to the last
line, its attachment whole), and no mailbox file is partial; when a run
completes, every message is in the mailbox exactly once and the Maildir
is empty.

Usage: gateway_in_kill_test.py --po-binary build/mailvane-po [--kills 20] [--seed N]
"""

import argparse
import base64
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DOMAIN = "lists.example.org"
SERVER_INI = "\r\n".join(["[Config]", f"GateWayDomain={DOMAIN}", "SMTPGateWay=Internet",
                          "LogScreen=0", "", "[List Chat]", "File=00000001", "Type=O", ""])


def attachment(n):
    return bytes((n * 7 + i) % 256 for i in range(2000 + n))


def message(n):
    data = base64.encodebytes(attachment(n)).decode()
    return (f"X-Original-To: chat@{DOMAIN}\nFrom: bob{n}@example.net\nSubject: posting {n}\n"
            "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
            f"--B\nContent-Type: text/plain\n\nposting {n}\n" + "line\n" * 50 +
            f"end of {n}\n--B\nContent-Type: application/octet-stream; name=a{n}.bin\n"
            f"Content-Transfer-Encoding: base64\n\n{data}--B--\n")


def make_maildir(root, count):
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(root, "Maildir", sub))
    for n in range(count):
        sub = "new" if n % 3 else "cur"
        name = f"{1700000000 + n}.V1I{n}M0.host" + (":2,S" if sub == "cur" else "")
        with open(os.path.join(root, "Maildir", sub, name), "w") as f:
            f.write(message(n))


def in_maildir(root):
    found = set()
    for sub in ("new", "cur"):
        for name in os.listdir(os.path.join(root, "Maildir", sub)):
            with open(os.path.join(root, "Maildir", sub, name)) as f:
                found.add(int(f.read().split("Subject: posting ", 1)[1].split("\n", 1)[0]))
    return found


TEMPORARY = ".mv$"  # the ending of a file being written


def in_mailbox(root, finished=False):
    """The postings in the mailbox folder, each checked whole; a count per number.
    A file still being written (a kill can leave one) is allowed only between
    kills; a finished hand-over leaves none, in the attachment folders too."""
    inbox = os.path.join(root, "inbox")
    counts = {}
    for name in os.listdir(inbox):
        if name.endswith(TEMPORARY) and not finished:
            continue
        if name.endswith(".att") and finished:
            entries = os.listdir(os.path.join(inbox, name))
            assert len(entries) == 1 and not entries[0].endswith(TEMPORARY), (name, entries)
        path = os.path.join(inbox, name)
        if name.endswith(".msg"):
            with open(path, "rb") as f:
                text = f.read().decode()
            n = int(text.split("Subject: posting ", 1)[1].split("\r\n", 1)[0])
            assert text.endswith(f"end of {n}\r\n"), f"{name} is not complete"
            with open(os.path.join(inbox, name[:-4] + ".att", f"a{n}.bin"), "rb") as f:
                assert f.read() == attachment(n), f"{name}: its attachment is not whole"
            counts[n] = counts.get(n, 0) + 1
        elif not name.endswith(".att"):
            raise AssertionError(f"an unexpected file in the mailbox folder: {name}")
    return counts


def gateway_in(binary, root):
    return subprocess.Popen([binary, "gateway-in", "--post-office", root,
                             os.path.join(root, "Maildir"), os.path.join(root, "inbox")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def check_after_kill(root, count):
    waiting = in_maildir(root)
    handed = in_mailbox(root)
    lost = set(range(count)) - waiting - set(handed)
    assert not lost, f"lost messages: {sorted(lost)}"
    twice = [n for n, c in handed.items() if c > 1]
    assert not twice, f"messages twice in the mailbox: {twice}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--po-binary", required=True)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--messages", type=int, default=150)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"seed {seed}")
    root = tempfile.mkdtemp(prefix="mailvane-gw-kill-")
    try:
        os.makedirs(os.path.join(root, "inbox"))
        with open(os.path.join(root, "Mailvane.ini"), "w", newline="") as f:
            f.write(SERVER_INI)
        make_maildir(root, args.messages)
        # How long a whole hand-over takes here, for the range of the kills.
        started = time.monotonic()
        probe_root = tempfile.mkdtemp(prefix="mailvane-gw-probe-")
        shutil.copytree(root, probe_root, dirs_exist_ok=True)
        gateway_in(args.po_binary, probe_root).wait()
        span = max(time.monotonic() - started, 0.05)
        shutil.rmtree(probe_root, ignore_errors=True)

        kills = 0
        while kills < args.kills:
            process = gateway_in(args.po_binary, root)
            time.sleep(rng.uniform(0, span))
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                kills += 1
            process.wait()
            check_after_kill(root, args.messages)
            if not in_maildir(root):
                # A run completed: the next kills work on a fresh Maildir.
                assert in_mailbox(root, finished=True) == {n: 1 for n in range(args.messages)}
                shutil.rmtree(os.path.join(root, "inbox"))
                os.makedirs(os.path.join(root, "inbox"))
                shutil.rmtree(os.path.join(root, "Maildir"))
                make_maildir(root, args.messages)
        final = gateway_in(args.po_binary, root)
        _, errors = final.communicate()
        assert final.returncode == 0, errors.decode()
        assert not in_maildir(root), "the Maildir is not empty after a whole run"
        handed = in_mailbox(root, finished=True)
        assert handed == {n: 1 for n in range(args.messages)}, "not every message once"
        print(f"{kills} kills, every message handed over once")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
