#!/usr/bin/env python3
"""The iSCSI peer of the network cases: tgtd (Debian's tgt) inside a test bed's namespace on
127.10.0.1:3260 with one target, LUN 1 on a backing file the case made, and CHAP accounts when
asked; torn down with the bed's rules (targets deleted with --force, then the system, then the
daemon).

    iscsi_bed.py --check     a bed of its own: libiscsi's tools log in with no authentication,
                             with one-way and with mutual CHAP, and read the LUN back

Used by net_cases.py (the Quenmar cases once the platform's TCP4 runs on hostfw).
"""
import os
import random
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PORTAL = "127.10.0.1:3260"
TARGET_IQN = "iqn.2026-01.test.bed:disk"
BLOCK = 512


class IscsiTarget:
    """tgtd in bed's namespace. chap: (user, secret) the initiator must present; mutual: (user,
    secret) the target answers with. The daemon's control channel is a port of its own, so that
    beds side by side do not meet."""

    def __init__(self, bed, backing, chap=None, mutual=None, iqn=TARGET_IQN):
        self.bed = bed
        self.backing = backing
        self.chap = chap
        self.mutual = mutual
        self.iqn = iqn
        self.control = str(random.randrange(1000, 30000))
        self.daemon = None

    def admin(self, *args, check=True):
        return self.bed.ns_run("tgtadm", "-C", self.control, "--lld", "iscsi", *args, timeout=10, check=check)

    def __enter__(self):
        self.daemon = self.bed.start("tgtd", "-f", "-C", self.control, "--iscsi", "portal=" + PORTAL)
        try:
            # Ready once its control channel answers (at most 5 s).
            deadline = time.time() + 5
            while True:
                probe = self.bed.ns_run("tgtadm", "-C", self.control, "--op", "show", "--mode", "system",
                                        check=False)
                if "System:" in probe:
                    break
                if time.time() > deadline or self.daemon.poll() is not None:
                    raise RuntimeError("tgtd did not start: " + probe.strip())
                time.sleep(0.1)
            self.admin("--op", "new", "--mode", "target", "--tid", "1", "-T", self.iqn)
            self.admin("--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "1", "-b", self.backing)
            self.admin("--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL")
            if self.chap:
                self.admin("--op", "new", "--mode", "account", "--user", self.chap[0], "--password", self.chap[1])
                self.admin("--op", "bind", "--mode", "account", "--tid", "1", "--user", self.chap[0])
            if self.mutual:
                self.admin("--op", "new", "--mode", "account", "--user", self.mutual[0], "--password", self.mutual[1])
                self.admin("--op", "bind", "--mode", "account", "--tid", "1", "--user", self.mutual[0], "--outgoing")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        if self.daemon is None or self.daemon.poll() is not None:
            return
        self.admin("--op", "delete", "--mode", "target", "--tid", "1", "--force", check=False)
        self.bed.ns_run("tgtadm", "-C", self.control, "--op", "delete", "--mode", "system", check=False)
        try:
            self.daemon.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait(timeout=5)


def make_backing(directory, blocks=2048, seed=7):
    """A backing file of blocks 512-byte blocks of seeded bytes; returns its path and bytes."""
    data = random.Random(seed).randbytes(blocks * BLOCK)
    path = os.path.join(directory, "lun1.img")
    with open(path, "wb") as out:
        out.write(data)
    return path, data


def url(chap=None, mutual=None, lun=1):
    """The libiscsi URL of the bed's LUN."""
    credentials = ""
    if chap:
        credentials = "%s%%%s@" % chap
    text = "iscsi://%s%s/%s/%d" % (credentials, PORTAL, TARGET_IQN, lun)
    if mutual:
        text += "?target_user=%s&target_password=%s" % mutual
    return text


def check():
    """The bed on its own: libiscsi's tools against each account set-up."""
    from net_cases import TestBed   # noqa: E402
    with tempfile.TemporaryDirectory() as directory, TestBed() as bed:
        backing, _ = make_backing(directory)
        chap = ("initiator-user", "secret-twelve")
        mutual = ("target-user", "reverse-secret16")
        # (name, target's accounts, what the initiator presents, whether it reads the capacity)
        setups = [
            ("none", (None, None), (None, None), True),
            ("one-way CHAP", (chap, None), (chap, None), True),
            ("mutual CHAP", (chap, mutual), (chap, mutual), True),
            ("wrong secret refused", (chap, None), (("initiator-user", "other-secret"), None), False),
            ("no CHAP refused", (chap, None), (None, None), False),
        ]
        failed = 0
        for name, accounts, presented, readable in setups:
            with IscsiTarget(bed, backing, *accounts):
                text = bed.ns_run("iscsi-readcapacity16", "-i", "iqn.2026-01.test.bed:initiator",
                                  url(*presented), timeout=20, check=False)
                ok = ("LOGICAL BLOCK LENGTH IN BYTES:512" in text) == readable
                print("%s %s" % ("PASS" if ok else "FAIL", name))
                if not ok:
                    print(text)
                    failed += 1
        print("iscsi bed: %d passed, %d failed" % (len(setups) - failed, failed))
        return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    print(__doc__)
    sys.exit(2)
