#!/usr/bin/env python3
"""The storage chain in hostfw, driven through the shell: a test-side SCSI adapter
(FakeScsiPassThru, over the file scsi-lun0.img of FS0) -> the SCSI bus and disk drivers -> the
partition driver -> the FAT driver -> map, ls, type, cp and mkdir on the LUN's volume; afterwards
fsck.fat and mtools check the LUN image.

    scsi_chain.py --list
    scsi_chain.py --hostfw HOSTFW --shell SHELL --images DIR CASE

The images are loaded with --driver (hostfw does not load them by default).
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "harness"))
import hostfw_harness as harness  # noqa: E402

TIMEOUT = 60
PAYLOAD = bytes((index * 7 + index // 511) & 0xFF for index in range(150000))
HELLO = b"hello from the LUN\r\n"


def sh(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def make_volume(tmp, path, size_mb, fat, fill=True):
    with open(path, "wb") as out:
        out.truncate(size_mb * 1024 * 1024)
    sh("mkfs.fat", "-F", str(fat), "-n", "LUNVOL", path)
    if fill:
        tree = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(tree, "Sub Folder"), exist_ok=True)
        with open(os.path.join(tree, "hello.txt"), "wb") as out:
            out.write(HELLO)
        with open(os.path.join(tree, "Sub Folder", "Inner Long Name.txt"), "wb") as out:
            out.write(b"inner\r\n")
        sh("mcopy", "-s", "-i", path, os.path.join(tree, "hello.txt"), os.path.join(tree, "Sub Folder"), "::/")


def partitioned(tmp, lun, table, fat):
    """A disk of 40 MiB with one partition from 1 MiB on (an sfdisk label), FAT inside it."""
    with open(lun, "wb") as out:
        out.truncate(40 * 1024 * 1024)
    subprocess.run(["sfdisk", "-q", lun], input=("label: %s\nstart=2048, type=%s\n" % table).encode(), check=True,
                   timeout=60)
    part = os.path.join(tmp, "part.img")
    make_volume(tmp, part, 38, fat)
    sh("dd", "if=" + part, "of=" + lun, "bs=512", "seek=2048", "conv=notrunc", "status=none")
    return 2048 * 512


def whole_disk(tmp, lun, fat):
    make_volume(tmp, lun, 40 if fat == 32 else 8, fat)
    return 0


def garbage(tmp, lun, fat):
    """A LUN whose first sector claims FAT with impossible numbers, the rest random."""
    make_volume(tmp, lun, 8, 12, fill=False)
    with open(lun, "r+b") as out:
        out.seek(11)
        out.write(bytes([0x00, 0x03, 0x07]))   # 768 bytes a sector, 7 sectors a cluster
    return None


SCRIPT = ("map -r\r"
          "ls fs1:\\\r"
          "type fs1:\\hello.txt\r"
          "type \"fs1:\\Sub Folder\\Inner Long Name.txt\"\r"
          "mkdir \"fs1:\\Made Here\"\r"
          "cp fs0:\\payload.bin \"fs1:\\Made Here\\Copied Payload.bin\"\r"
          "cp fs1:\\hello.txt fs1:\\again.txt\r"
          "ls \"fs1:\\Made Here\"\r"
          "exit\r")

def wants(path):
    return ["FS1:", "Scsi(0x0,0x0)" + path, "hello.txt", "Sub Folder", "hello from the LUN", "inner",
            "Copied Payload.bin", "150,000"]


class Case:
    def __init__(self, name, make, arg, wants, script=SCRIPT, fat=16):
        self.name, self.make, self.arg, self.wants, self.script, self.fat = name, make, arg, wants, script, fat


CASES = [
    Case("mbr-fat16", partitioned, ("dos", "6"), wants("/HD(1,MBR"), fat=16),
    Case("gpt-fat32", partitioned, ("gpt", "uefi"), wants("/HD(1,GPT"), fat=32),
    Case("whole-disk-fat12", whole_disk, None, wants(""), fat=12),
    Case("unusable-volume", garbage, None, ["BLK0:", "Scsi(0x0,0x0)"],
         script="map -r\rls fs1:\\\rexit\r"),
]


def run_case(case, options):
    with harness.scratch("scsi-chain") as tmp:
        volume = os.path.join(tmp, "fs0")
        os.makedirs(volume)
        lun = os.path.join(volume, "scsi-lun0.img")
        if case.make is partitioned:
            offset = partitioned(tmp, lun, case.arg, case.fat)
        else:
            offset = case.make(tmp, lun, case.fat)
        with open(os.path.join(volume, "payload.bin"), "wb") as out:
            out.write(PAYLOAD)
        images = options.images
        command = harness.hostfw_command(
            options.hostfw, options.shell, volume, mode="160x50",
            options=["--driver", os.path.join(images, "FakeScsiPassThru.efi"),
                     "--driver", os.path.join(images, "Scsi.efi"), "--driver", os.path.join(images, "Fat.efi")])
        done = harness.run(command, typed=case.script.encode(), timeout=TIMEOUT)
        if done is None:
            print("hostfw hung")
            return 1
        text = harness.console_text(done.stdout)
        errors = done.stderr.decode("utf-8", "replace")
        failures = harness.missing_in_order(text, case.wants, step_past=False)
        failures += ["hostfw: " + line for line in harness.report_lines(errors, r"fatal|leak")]
        if case.name == "unusable-volume":
            if "FS1:" in text.split("Shell> ls")[0]:
                failures.append("the unusable volume got a file system")
        elif not failures:
            failures += check_image(tmp, lun, offset)
        if failures:
            print("\n".join(failures))
            print("---- console ----\n" + text[-4000:])
            print("---- stderr ----\n" + errors[-2000:])
            return 1
        return 0


def check_image(tmp, lun, offset):
    """The LUN's volume after the run: fsck.fat finds nothing, mtools reads what the shell wrote."""
    volume = os.path.join(tmp, "check.img")
    with open(lun, "rb") as source, open(volume, "wb") as out:
        source.seek(offset)
        out.write(source.read())
    failures = []
    fsck = subprocess.run(["fsck.fat", "-n", volume], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if fsck.returncode != 0 or b"Free cluster summary" in fsck.stdout:
        failures.append("fsck.fat: " + fsck.stdout.decode("utf-8", "replace"))
    for name, want in (("::/Made Here/Copied Payload.bin", PAYLOAD), ("::/again.txt", HELLO),
                       ("::/hello.txt", HELLO)):
        got = subprocess.run(["mtype", "-i", volume, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=60).stdout
        if got != want:
            failures.append("%s: %d bytes, expected %d" % (name, len(got), len(want)))
    return failures


if __name__ == "__main__":
    sys.exit(harness.main(CASES, run_case, images=("--shell", "--images")))
