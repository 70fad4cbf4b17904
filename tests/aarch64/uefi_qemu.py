"""Runs AArch64 UEFI images under U-Boot's UEFI in qemu-system-aarch64 -M virt.

A run is: a FAT disk (MBR, one EFI system partition) holding the files of the test, a U-Boot
environment in the second pflash bank whose bootcmd loads and starts each image in turn, and one
QEMU process under a time limit whose serial console is captured. Standard library only.
"""

import os
import re
import shutil
import struct
import subprocess
import threading
import time
import zlib

UBOOT_BIOS = "/usr/lib/u-boot/qemu_arm64/u-boot.bin"

# U-Boot reads its environment from the start of the second flash bank (0x04000000 on virt):
# a little-endian CRC-32 of the data, then NUL-terminated "key=value" strings, an empty string
# ending the list, zero padding to the environment size. Found by observation: `saveenv` in a
# run with an empty bank wrote there and `printenv` reported 262140 bytes of room (256 KiB - 4).
ENV_SIZE = 0x40000
FLASH_BANK_SIZE = 64 * 1024 * 1024   # QEMU's virt board wants each bank exactly this size

LOAD_ADDRESS = "0x40400000"        # where `load` puts an image file (RAM starts at 0x40000000)

DISK_SIZE = 16 * 1024 * 1024
PARTITION_START = 1024 * 1024        # first partition at sector 2048

# Printed by the bootcmd after an image returns to U-Boot; an image that shuts the machine
# down never lets its marker appear.
RETURNED_MARKER = "== step {} returned"

_ANSI = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[78])")
_UBOOT_ARG = re.compile(r"^[A-Za-z0-9_./=+,:-]*$")


class RunError(Exception):
    """A run that could not be set up (a missing tool or file), as opposed to a failed check."""


def _require_tools():
    for tool in ("qemu-system-aarch64", "sfdisk", "mformat", "mmd", "mcopy"):
        if shutil.which(tool) is None:
            raise RunError(f"{tool} not found (tools/install-deps.sh installs it)")
    if not os.path.isfile(UBOOT_BIOS):
        raise RunError(f"{UBOOT_BIOS} not found (package u-boot-qemu)")


def make_environment(path, variables):
    """Writes a flash bank image whose U-Boot environment is `variables` (a dict)."""
    data = b"".join(f"{key}={value}".encode() + b"\0" for key, value in variables.items()) + b"\0"
    if len(data) > ENV_SIZE - 4:
        raise RunError("U-Boot environment too large")
    data += b"\0" * (ENV_SIZE - 4 - len(data))
    with open(path, "wb") as bank:
        bank.write(struct.pack("<I", zlib.crc32(data)))
        bank.write(data)
        bank.truncate(FLASH_BANK_SIZE)


def make_disk(path, files):
    """Writes a disk image with one FAT partition holding `files` ({"EFI/BOOT/X.EFI": source})."""
    with open(path, "wb") as disk:
        disk.truncate(DISK_SIZE)
    layout = f"label: dos\nstart={PARTITION_START // 512}, type=ef, bootable\n"
    # --no-tell-kernel: an image file has no partitions for the kernel to re-read (saves its sync).
    subprocess.run(["sfdisk", "--quiet", "--no-tell-kernel", path], input=layout.encode(), check=True,
                   stdout=subprocess.DEVNULL)
    volume = f"{path}@@{PARTITION_START}"
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mformat", "-i", volume, "-v", "FWTEST", "::"], env=env, check=True)
    made = set()
    for target in sorted(files):
        parts = target.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth])
            if folder not in made:
                subprocess.run(["mmd", "-i", volume, "::/" + folder], env=env, check=True)
                made.add(folder)
        source = files[target]
        if not os.path.isfile(source):
            raise RunError(f"{source} not found")
        subprocess.run(["mcopy", "-i", volume, source, "::/" + target], env=env, check=True)


def boot_command(steps):
    """The bootcmd that loads and starts each (path on the disk, load options) step in order."""
    commands = ["virtio scan"]
    for number, (path, options) in enumerate(steps, 1):
        for word in [path] + options.split():
            if not _UBOOT_ARG.match(word):
                raise RunError(f"unsupported character in {word!r}")
        # bootefi passes bootargs to the image as its load options.
        commands.append(f"setenv bootargs {options}" if options else "setenv bootargs")
        commands.append(f"load virtio 0:1 ${{kernel_addr_r}} {path}"
                        f" && bootefi ${{kernel_addr_r}} ${{fdtcontroladdr}}")
        commands.append(f"echo \"{RETURNED_MARKER.format(number)}\"")
    commands.append("poweroff")
    return "; ".join(commands)


def clean_console(raw):
    """Console bytes as text lines: no carriage returns, no terminal control sequences."""
    text = _ANSI.sub("", raw.decode("utf-8", errors="replace"))
    return [line.rstrip() for line in text.replace("\r", "").split("\n")]


# Typing into the serial console: a pause after the marker is seen (the image reaches its key
# wait), then one between keys, as the UART takes them one at a time.
KEYS_SETTLE = 1.5
KEYS_GAP = 0.3


def _run_typing(command, keys, timeout):
    """Runs QEMU, typing each (marker, [key bytes...]) group once its marker has been printed."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = bytearray()

    def read():
        while True:
            chunk = process.stdout.read1(4096)
            if not chunk:
                return
            output.extend(chunk)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    deadline = time.monotonic() + timeout
    seen = 0
    try:
        for marker, group in keys:
            found = -1
            while found < 0 and time.monotonic() < deadline and process.poll() is None:
                found = bytes(output).find(marker.encode(), seen)
                time.sleep(0.05)
            if found < 0:
                break
            seen = found + len(marker)
            time.sleep(KEYS_SETTLE)
            for key in group:
                process.stdin.write(key)
                process.stdin.flush()
                time.sleep(KEYS_GAP)
        process.wait(timeout=max(1.0, deadline - time.monotonic()))
        status = "ok" if process.returncode == 0 else f"exit {process.returncode}"
    except (subprocess.TimeoutExpired, BrokenPipeError):
        process.kill()
        process.wait()
        status = "timeout" if time.monotonic() >= deadline else "ended early"
    reader.join(2)
    return bytes(output), status


def run(workdir, files, steps, timeout=20, keys=(), netns=None):
    """Boots U-Boot with a disk of `files`, runs `steps`; returns (console lines, seconds, status).
    `keys`: (marker, [key bytes...]) groups typed into the console once each marker is printed.
    `netns`: a network namespace (made by the caller) whose tap0 becomes a virtio-net NIC; QEMU
    then runs inside it.

    status is "ok" when the machine powered off, "timeout" when the time limit ended it."""
    _require_tools()
    os.makedirs(workdir, exist_ok=True)
    disk = os.path.join(workdir, "disk.img")
    bank = os.path.join(workdir, "env.img")
    make_disk(disk, files)
    # The environment in flash replaces U-Boot's built-in one as a whole.
    make_environment(bank, {
        "bootdelay": "0",
        "kernel_addr_r": LOAD_ADDRESS,
        "bootcmd": boot_command(steps),
        "stdin": "pl011@9000000",
        "stdout": "pl011@9000000",
        "stderr": "pl011@9000000",
    })
    command = [
        "qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a57", "-m", "256",
        "-nographic", "-no-reboot",
        "-bios", UBOOT_BIOS,
        "-drive", f"if=pflash,unit=1,format=raw,file={bank}",
        "-drive", f"if=none,format=raw,file={disk},id=disk0",
        "-device", "virtio-blk-device,drive=disk0",
    ]
    if netns:
        command = ["ip", "netns", "exec", netns] + command + [
            "-netdev", "tap,id=n0,ifname=tap0,script=no,downscript=no",
            "-device", "virtio-net-device,netdev=n0,mac=52:54:00:12:34:56"]
    else:
        command += ["-net", "none"]
    started = time.monotonic()
    if keys:
        raw, status = _run_typing(command, keys, timeout)
    else:
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=timeout)
            raw, status = done.stdout, "ok" if done.returncode == 0 else f"exit {done.returncode}"
        except subprocess.TimeoutExpired as expired:
            raw, status = expired.stdout or b"", "timeout"
    seconds = time.monotonic() - started
    with open(os.path.join(workdir, "console.txt"), "wb") as log:
        log.write(raw)
    os.remove(disk)
    os.remove(bank)
    return clean_console(raw), seconds, status


def load_expectations(path):
    """Reads an expectation file: each line a console line that must appear, in order (ending in
    "*": a line that starts with the rest); "!text" a text that must appear nowhere; "#" a
    comment; blank lines ignored."""
    required, forbidden = [], []
    with open(path, encoding="utf-8") as expectations:
        for line in expectations:
            line = line.rstrip("\n").rstrip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("!"):
                forbidden.append(line[1:])
            else:
                required.append(line)
    return required, forbidden


def check_lines(lines, required, forbidden):
    """Returns the problems found: required lines missing (in order) and forbidden texts seen."""
    problems = []
    position = 0
    for want in required:
        for index in range(position, len(lines)):
            if lines[index] == want or (want.endswith("*") and lines[index].startswith(want[:-1])):
                position = index + 1
                break
        else:
            after = f" after line {position}" if position else ""
            problems.append(f"missing{after}: {want!r}")
    for text in forbidden:
        for number, line in enumerate(lines, 1):
            if text in line:
                problems.append(f"unexpected at line {number}: {line!r}")
    return problems
