"""A private Postfix instance for tests.

Each instance has its own configuration, queue, data and mail directories
under one slot folder (/var/tmp/mailvane-postfix/slotN, claimed with a lock
so that tests running side by side never share one), listens for SMTP on a
free loopback port, delivers the addresses it is given (and, for a domain
given whole, every address of it) into Maildirs, and relays nowhere: any
other recipient is refused. Mail reaches it over SMTP (smtp_send, port) or
through its sendmail (sendmail_command, "sendmail -C CONF").

    with PostfixInstance(domains={"lists.example.test": "lists"},
                         users={"ann@users.example.test": "ann"}) as pf:
        pf.smtp_send(message)
        [path] = pf.wait_for_mail("ann", 1)

The instance is stopped when the with-block ends, however it ends, and
also at interpreter exit and on SIGTERM. Without Postfix, or when it
cannot be started, PostfixUnavailable is raised with the reason; tests
let it fail them (a test that needs Postfix never passes without it).

Root-only setup: Postfix starts an instance only as root, and only for a
configuration directory listed in alternate_config_directories of the
default /etc/postfix/main.cf. setup_postfix_tests.sh beside this file lists
the slots' directories; when they are not listed and the tests run as
root, the harness runs it itself.
"""

import atexit
import email
import email.policy
import fcntl
import os
import pwd
import shutil
import signal
import smtplib
import socket
import subprocess
import time

BASE = os.environ.get("MAILVANE_POSTFIX_BASE", "/var/tmp/mailvane-postfix")
SLOTS = int(os.environ.get("MAILVANE_POSTFIX_SLOTS", "8"))
HERE = os.path.dirname(os.path.abspath(__file__))
SETUP = os.path.join(HERE, "setup_postfix_tests.sh")
INSTALL_HINT = ("install it with: apt-get install postfix "
                "(answer the configuration question 'No configuration')")

_running = []


class PostfixUnavailable(RuntimeError):
    """Postfix is missing or the instance could not be started."""


def _postfix_tool(name):
    for directory in ("/usr/sbin", "/usr/bin", "/sbin"):
        path = os.path.join(directory, name)
        if os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if found is None:
        raise PostfixUnavailable(
            f"these tests need Postfix, and '{name}' was not found; {INSTALL_HINT}")
    return found


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _listed_directories():
    out = subprocess.run([_postfix_tool("postconf"), "-h", "alternate_config_directories"],
                         capture_output=True, text=True, check=False).stdout
    return set(out.replace(",", " ").split())


def _ensure_setup():
    """Lists the slots' configuration directories for Postfix, or fails."""
    wanted = {f"{BASE}/slot{n}/conf" for n in range(SLOTS)}
    if wanted <= _listed_directories():
        return
    if os.geteuid() != 0:
        raise PostfixUnavailable(
            "the Postfix tests run as root (Postfix starts instances only for root), "
            f"after 'sudo {SETUP}'")
    os.makedirs(BASE, exist_ok=True)
    with open(os.path.join(BASE, "setup.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not wanted <= _listed_directories():
            result = subprocess.run([SETUP], capture_output=True, text=True, check=False)
            if result.returncode != 0:
                raise PostfixUnavailable(f"{SETUP} failed: {result.stderr.strip()}")


def _stop_all_at_exit():
    for instance in list(_running):
        instance.stop()


def _on_sigterm(signum, frame):
    _stop_all_at_exit()
    raise SystemExit(128 + signum)


atexit.register(_stop_all_at_exit)


class PostfixInstance:
    """One private Postfix instance; use it as a context manager."""

    def __init__(self, domains=None, users=None, message_size_limit=50 * 1024 * 1024):
        # domains: {domain: maildir name} delivers the whole domain into one
        # Maildir; users: {address: maildir name}.
        self.domains = dict(domains or {})
        self.users = dict(users or {})
        self.message_size_limit = message_size_limit
        self.port = None
        self.root = None
        self._lock = None
        self._started = False

    # --- where things are ---
    @property
    def conf(self):
        return os.path.join(self.root, "conf")

    @property
    def mail_root(self):
        return os.path.join(self.root, "mail")

    def maildir(self, name):
        """The Maildir of a map entry's name (its new/, cur/, tmp/ inside)."""
        return os.path.join(self.mail_root, name)

    @property
    def log_file(self):
        return os.path.join(self.root, "maillog")

    def log(self):
        try:
            with open(self.log_file, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def running(self):
        """True while the instance's master process is alive."""
        pid = self._master_pid() if self.root else 0
        if pid <= 0:
            return False
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        return True

    def sendmail_command(self):
        """The instance's sendmail as an argument list (add options, "--", recipients)."""
        return [_postfix_tool("sendmail"), "-C", self.conf]

    # --- life cycle ---
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        _postfix_tool("postfix")
        _ensure_setup()
        self._claim_slot()
        try:
            self._write_configuration()
            self.port = _free_port()
            self._set_listener()
            self._run_postfix("check")
            _running.append(self)
            if signal.getsignal(signal.SIGTERM) in (signal.SIG_DFL, None):
                signal.signal(signal.SIGTERM, _on_sigterm)
            self._started = True
            self._run_postfix("start")
            self._wait_for_listener()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        """Stops the instance (if it runs) and frees its slot; safe to call twice."""
        if self._started:
            self._started = False
            pid = self._master_pid()
            subprocess.run([_postfix_tool("postfix"), "-c", self.conf, "stop"],
                           capture_output=True, check=False)
            self._wait_for_master_to_end(pid)
        if self in _running:
            _running.remove(self)
        if self._lock is not None:
            self._lock.close()
            self._lock = None

    # --- mail ---
    def smtp_send(self, message, sender=None, recipients=None):
        """Sends an email.message.Message (or bytes with sender and recipients) over SMTP;
        returns the refused recipients as smtplib does."""
        with smtplib.SMTP("127.0.0.1", self.port, timeout=30) as smtp:
            if isinstance(message, (bytes, str)):
                return smtp.sendmail(sender, recipients, message)
            return smtp.send_message(message, from_addr=sender, to_addrs=recipients)

    def maildir_files(self, name):
        """The message files of a Maildir (new/ and cur/), oldest first."""
        files = []
        for sub in ("new", "cur"):
            directory = os.path.join(self.maildir(name), sub)
            if os.path.isdir(directory):
                files += [os.path.join(directory, f) for f in os.listdir(directory)]
        return sorted(files, key=lambda p: (os.stat(p).st_mtime, p))

    def wait_for_mail(self, name, count, timeout=60):
        """Waits until the Maildir holds at least count messages; returns their files.
        Fails with the instance's log when they do not arrive."""
        deadline = time.monotonic() + timeout
        while True:
            files = self.maildir_files(name)
            if len(files) >= count:
                return files
            if time.monotonic() > deadline:
                raise AssertionError(f"{name}: {len(files)} of {count} messages arrived; "
                                     f"the instance's log:\n{self.log()}")
            time.sleep(0.05)

    def wait_until_idle(self, timeout=60):
        """Waits until the instance's queue is empty (every message delivered or bounced)."""
        deadline = time.monotonic() + timeout
        while True:
            queued = subprocess.run([_postfix_tool("postqueue"), "-c", self.conf, "-j"],
                                    capture_output=True, text=True, check=False).stdout
            if not queued.strip() and not self._incoming():
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"the queue did not empty: {queued}\n{self.log()}")
            time.sleep(0.05)

    @staticmethod
    def read_message(path):
        """A delivered file as an email.message.EmailMessage."""
        with open(path, "rb") as f:
            return email.message_from_binary_file(f, policy=email.policy.default)

    # --- inside ---
    def _incoming(self):
        found = []
        for sub in ("incoming", "active", "maildrop"):
            directory = os.path.join(self.root, "queue", sub)
            for _, _, files in os.walk(directory):
                found += files
        return found

    def _claim_slot(self, timeout=600):
        # Waits for a free slot when all are taken (tests of several builds
        # running side by side on one machine).
        os.makedirs(BASE, exist_ok=True)
        deadline = time.monotonic() + timeout
        while True:
            for n in range(SLOTS):
                lock = open(os.path.join(BASE, f"slot{n}.lock"), "w")
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    lock.close()
                    continue
                self._lock = lock
                self.root = os.path.join(BASE, f"slot{n}")
                self._stop_leftover()
                shutil.rmtree(self.root, ignore_errors=True)
                return
            if time.monotonic() > deadline:
                raise PostfixUnavailable(f"all {SLOTS} Postfix test slots under {BASE} stayed "
                                         "in use")
            time.sleep(0.5)

    def _stop_leftover(self):
        # An instance a killed test left running in this slot.
        if os.path.isfile(os.path.join(self.root, "conf", "main.cf")):
            subprocess.run([_postfix_tool("postfix"), "-c", os.path.join(self.root, "conf"),
                            "stop"], capture_output=True, check=False)

    def _write_configuration(self):
        for sub in ("conf", "queue", "data", "mail"):
            os.makedirs(os.path.join(self.root, sub))
        nobody = pwd.getpwnam("nobody")
        os.chown(os.path.join(self.root, "data"), pwd.getpwnam("postfix").pw_uid, -1)
        os.chown(self.mail_root, nobody.pw_uid, nobody.pw_gid)
        entries = [f"{address} {name}/" for address, name in self.users.items()]
        entries += [f"@{domain} {name}/" for domain, name in self.domains.items()]
        with open(os.path.join(self.conf, "vmailbox"), "w") as f:
            f.write("\n".join(entries) + "\n")
        domains = sorted(set(self.domains) | {a.split("@", 1)[1] for a in self.users})
        settings = {
            "compatibility_level": "3.6",
            "queue_directory": os.path.join(self.root, "queue"),
            "data_directory": os.path.join(self.root, "data"),
            "maillog_file": self.log_file,
            "myhostname": "mailvane-test.invalid",
            "mydestination": "",
            "relayhost": "",
            "inet_interfaces": "127.0.0.1",
            "inet_protocols": "ipv4",
            "mynetworks": "127.0.0.0/8",
            "smtpd_relay_restrictions": "permit_mynetworks, reject_unauth_destination",
            "virtual_mailbox_domains": ", ".join(domains),
            "virtual_mailbox_base": self.mail_root,
            "virtual_mailbox_maps": "texthash:" + os.path.join(self.conf, "vmailbox"),
            "virtual_uid_maps": f"static:{nobody.pw_uid}",
            "virtual_gid_maps": f"static:{nobody.pw_gid}",
            "virtual_mailbox_limit": "0",
            "message_size_limit": str(self.message_size_limit),
            # Nothing leaves the instance: mail for any other domain bounces.
            "default_transport": "error:5.7.1 the test instance relays nowhere",
            "relay_transport": "error:5.7.1 the test instance relays nowhere",
            "alias_maps": "",
            "alias_database": "",
            "local_recipient_maps": "",
            "biff": "no",
            "smtpd_banner": "$myhostname ESMTP",
            "bounce_queue_lifetime": "0",
            "maximal_queue_lifetime": "0",
            "delay_warning_time": "0",
        }
        with open(os.path.join(self.conf, "main.cf"), "w") as f:
            for key, value in settings.items():
                f.write(f"{key} = {value}\n")
        for master in ("/etc/postfix/master.cf", "/usr/share/postfix/master.cf.dist"):
            if os.path.isfile(master):
                shutil.copy(master, os.path.join(self.conf, "master.cf"))
                return
        raise PostfixUnavailable("no master.cf to start from (/etc/postfix/master.cf)")

    def _set_listener(self):
        # The smtp service of master.cf listens on the instance's own port only.
        path = os.path.join(self.conf, "master.cf")
        with open(path) as f:
            lines = f.read().splitlines()
        out = []
        for line in lines:
            fields = line.split()
            if len(fields) > 1 and fields[1] == "inet" and not line.startswith("#"):
                if fields[0] == "smtp":
                    line = line.replace("smtp", f"127.0.0.1:{self.port}", 1)
                else:
                    line = "#" + line
            out.append(line)
        with open(path, "w") as f:
            f.write("\n".join(out) + "\n")

    def _run_postfix(self, command):
        result = subprocess.run([_postfix_tool("postfix"), "-c", self.conf, command],
                                capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise PostfixUnavailable(f"postfix -c {self.conf} {command} failed: "
                                     f"{result.stderr.strip()}\n{self.log()}")

    def _wait_for_listener(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise PostfixUnavailable(f"the instance does not listen on port {self.port}:\n"
                                 f"{self.log()}")

    def _master_pid(self):
        try:
            with open(os.path.join(self.root, "queue", "pid", "master.pid")) as f:
                return int(f.read().strip() or 0)
        except (FileNotFoundError, ValueError):
            return 0

    @staticmethod
    def _wait_for_master_to_end(pid, timeout=30):
        deadline = time.monotonic() + timeout
        while pid > 0 and time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)
        if pid > 0:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
