#!/usr/bin/env python3
"""End-to-end cases of hostfw: its command line, exit statuses and output, run on the core's
test images.

    hostfw_cases.py --build DIR --list          names of the cases
    hostfw_cases.py --build DIR CASE            runs one case; exit 0 pass, 1 fail

DIR is the host build tree (DIR/bin/hostfw, DIR/images/*.efi); every image a case names is one of
that tree, so a missing one fails the case.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

# Every case boots with the virtual clock and strict checks, as the test suite's rule.
BASE = ["--clock", "virtual", "--strict"]


class Case:
    def __init__(self, name, args, status, stdout=(), stderr=(), absent=(), setup=None, debug_log=(),
                 sanitized=True, boot_images=None, stdout_path=None, debug_log_absent=(), check=None, env=None):
        self.name = name
        self.args = args            # list; "{images}", "{tmp}" are replaced
        self.status = status        # expected exit status
        self.stdout = stdout        # texts that must appear in standard output
        self.stderr = stderr        # texts that must appear in standard error
        self.absent = absent        # texts that must not appear in either
        self.setup = setup          # callable (tmp, images) preparing files
        self.debug_log = debug_log  # texts that must appear in {tmp}/debug.log
        self.sanitized = sanitized  # runs in sanitizer builds too
        # {boot name: image}: hostfw runs from a copy in {tmp}/bin whose images directory holds
        # just these, so that the boot manager path sees what the case sets up.
        self.boot_images = boot_images
        self.stdout_path = stdout_path  # standard output goes to this file instead of a pipe
        self.debug_log_absent = debug_log_absent  # texts that must not appear in {tmp}/debug.log
        self.check = check          # callable (tmp) giving a list of failures, after the run
        self.env = env or {}        # variables added to hostfw's environment ("{tmp}" replaced)


def random_file(tmp, images):
    rng = random.Random(4242)
    with open(os.path.join(tmp, "random.efi"), "wb") as out:
        out.write(bytes(rng.randrange(256) for _ in range(20000)))


def truncated_file(tmp, images):
    with open(os.path.join(images, "TestExitApp.efi"), "rb") as source:
        data = source.read()
    with open(os.path.join(tmp, "truncated.efi"), "wb") as out:
        out.write(data[:len(data) // 8])


def damaged_package_list(tmp, images):
    """A copy of HiiImagePackagesApp whose package list (in its ELF section) has a package of
    length 0."""
    with open(os.path.join(images, "HiiImagePackagesApp.efi"), "rb") as source:
        data = bytearray(source.read())
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQ", data, shoff + index * shentsize) for index in range(shnum)]
    names_offset = sections[shstrndx][4]
    for name, _, _, _, offset, _ in sections:
        if data[names_offset + name:].split(b"\0", 1)[0] == b".hostfw.hii":
            data[offset + 20:offset + 23] = bytes(3)   # the first package's length
            break
    else:
        raise RuntimeError("HiiImagePackagesApp.efi has no .hostfw.hii section")
    with open(os.path.join(tmp, "damaged.efi"), "wb") as out:
        out.write(data)


def pe_file(tmp, images):
    with open(os.path.join(tmp, "pe.efi"), "wb") as out:
        out.write(b"MZ" + bytes(4094))


def elf_without_entry(tmp, images):
    """A shared object of the system's: an ELF file the loader maps, without EfiMain."""
    import ctypes.util
    name = ctypes.util.find_library("m") or "libm.so.6"
    for directory in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64"):
        if os.path.exists(os.path.join(directory, name)):
            shutil.copy(os.path.join(directory, name), os.path.join(tmp, "noentry.efi"))
            return
    raise RuntimeError("no %s found" % name)


def pci_fixtures(tmp, images):
    with open(os.path.join(tmp, "looping.txt"), "w") as out:
        # A capability list that loops and an extended chain that points back at itself.
        out.write("00:01.0 looping\n00: 34 12 78 56 06 00 10 00 00 00 00 06 00 00 00 00\n"
                  "30: 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00\n40: 10 40 42 00\n"
                  "100: 01 00 01 10\n")
    with open(os.path.join(tmp, "bad.txt"), "w") as out:
        out.write("00:01.0\n00: 34 12 zz\n")
    with open(os.path.join(tmp, "large.txt"), "w") as out:
        out.write("#" * (1 << 20) + "\n")


def pcap_of_both_runs(tmp):
    """One pcap header, then whole records to the end of the file, frames of both runs among them."""
    data = open(os.path.join(tmp, "frames.pcap"), "rb").read()
    if data[:4] != struct.pack("<I", 0xA1B2C3D4):
        return ["the capture has no pcap header"]
    offset, frames = 24, 0
    while offset + 16 <= len(data):
        length, = struct.unpack_from("<I", data, offset + 8)
        if length > 65535:
            return ["a record of %d bytes at offset %d: a second header?" % (length, offset)]
        offset += 16 + length
        frames += 1
    if offset != len(data):
        return ["the capture ends inside a record"]
    # ARP request and reply, echo request and reply: four frames a run.
    return [] if frames >= 8 else ["%d frames captured, expected those of both runs" % frames]


def ping_then_reset(tmp, images):
    """A shell script that pings the user network's host, then resets once (a flag file on fs0:)."""
    os.makedirs(os.path.join(tmp, "fs"))
    with open(os.path.join(tmp, "fs", "ping-reset.nsh"), "w") as out:
        out.write("ifconfig -s eth0 static 127.10.0.20 255.255.255.0 127.10.0.2\nping -n 1 127.10.0.2\n"
                  "if exist fs0:\\flag then\n  exit\nendif\necho x > fs0:\\flag\nreset\n")


def broken_slirp(tmp, images):
    """{tmp}/lib/libslirp.so.0 that the dynamic loader refuses (found first through LD_LIBRARY_PATH)."""
    os.makedirs(os.path.join(tmp, "lib"))
    with open(os.path.join(tmp, "lib", "libslirp.so.0"), "wb") as out:
        out.write(b"not a library")


def file_system(tmp, images):
    os.makedirs(os.path.join(tmp, "fs"))
    for name in ("TestExitApp.efi", "TestCounterApp.efi", "TestLoaderApp.efi"):
        shutil.copy(os.path.join(images, name), os.path.join(tmp, "fs", name))


EXIT_APP = "{images}/TestExitApp.efi"

def kelvath_copy(tmp, images):
    """Kelvath.efi in {tmp}, so that the files beside it are the test's."""
    shutil.copy(os.path.join(images, "Kelvath.efi"), os.path.join(tmp, "Kelvath.efi"))


def kelvath_random_database(tmp, images):
    kelvath_copy(tmp, images)
    rng = random.Random(25)
    with open(os.path.join(tmp, "Kelvath.raw"), "wb") as out:
        out.write(bytes(rng.randrange(256) for _ in range(600)))


def kelvath_pei_database(tmp, images):
    """Databases of one build whose tokens 1 and 2 are in the PEI database (token 1 a 16-bit 9),
    handed over in HOBs from Kelvath.pei."""
    kelvath_copy(tmp, images)
    with open(os.path.join(tmp, "both.pcd"), "w") as description:
        description.write("guid gSpace A1AFF049-FDEB-442A-B320-13AB4CB72BBC\n"
                          "pei\ntoken PeiTimeOut uint16 value=9\ntoken PeiTestKey bool value=TRUE\n"
                          "dxe\ntoken VpdBase uint64 space=gSpace ex=0x30006 value=0\n")
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "PcdDatabase.py")
    subprocess.run([sys.executable, "-B", tool, "--pei", os.path.join(tmp, "Kelvath.pei"),
                    "--dxe", os.path.join(tmp, "Kelvath.raw"), os.path.join(tmp, "both.pcd")], check=True)


PCD_CLIENT = "{images}/PcdClientApp.efi"

CASES = [
    # The command line.
    Case("help", ["--help"], 0, stdout=["usage: hostfw [options] [IMAGE [ARGS...]]", "--no-reboot", "--debug-log"]),
    Case("unknown-option", ["--bogus", EXIT_APP], 2, stderr=["hostfw: unknown option '--bogus'", "usage:"]),
    Case("missing-value", ["--fs"], 2, stderr=["--fs needs a value"]),
    Case("bad-clock", ["--clock", "sometimes", EXIT_APP], 2, stderr=["--clock takes real or virtual"]),
    Case("bad-mode", ["--mode", "80", EXIT_APP], 2, stderr=["--mode takes COLSxROWS"]),
    Case("flag-with-value", ["--strict=yes", EXIT_APP], 2, stderr=["--strict takes no value"]),
    Case("missing-image", ["{tmp}/nothing.efi"], 2, stderr=["hostfw: no image {tmp}/nothing.efi"]),
    Case("missing-driver", ["--driver", "{tmp}/nothing.efi", EXIT_APP], 2, stderr=["no driver image"]),
    Case("bad-fs", BASE + ["--fs", "{tmp}", "--fs", "{tmp}/nothing", EXIT_APP, "-status", "0"], 2,
         stderr=["--fs {tmp}/nothing: No such file or directory"], absent=["exit at depth"]),
    Case("bad-disk", BASE + ["--disk", "{tmp}", EXIT_APP, "-status", "0"], 2,
         stderr=["--disk {tmp}: not a regular file"], absent=["exit at depth"]),
    Case("pci-help", ["--help"], 0, stdout=["--pci FILE", "lspci -xxxx"]),
    Case("pci-fixture", BASE + ["--pci", "{tmp}/looping.txt", EXIT_APP, "-status", "0"], 0, setup=pci_fixtures),
    Case("pci-bad-byte", ["--pci", "{tmp}/bad.txt", EXIT_APP], 2, setup=pci_fixtures,
         stderr=["hostfw: --pci {tmp}/bad.txt: line 2: 'zz' is not a byte of two hexadecimal digits"]),
    Case("pci-too-large", ["--pci", "{tmp}/large.txt", EXIT_APP], 2, setup=pci_fixtures,
         stderr=["hostfw: --pci {tmp}/large.txt: larger than the 1048576 bytes"]),
    Case("pci-not-a-file", ["--pci", "{tmp}", EXIT_APP], 2, stderr=["hostfw: --pci {tmp}: a directory, not a regular file"]),
    # Exit statuses and what the image returned.
    Case("exit-success", BASE + [EXIT_APP, "-status", "0"], 0,
         stderr=["TestExitApp exit data: exit at depth 0: TestExitApp.efi -status 0"], absent=["returned"]),
    Case("exit-warning", BASE + [EXIT_APP, "-status", "1", "-return"], 0, absent=["returned"]),
    Case("exit-error-with-data", BASE + [EXIT_APP, "-status", "800000000000000E", "-depth", "4", "two words", ""], 1,
         stderr=['TestExitApp exit data: exit at depth 4: TestExitApp.efi -status 800000000000000E -depth 4 '
                 '"two words" ""',
                 "TestExitApp returned 0x800000000000000E (Not Found)"]),
    Case("options-after-image-are-its-own", BASE + [EXIT_APP, "--strict", "-status", "0"], 0,
         stderr=["exit at depth 0: TestExitApp.efi --strict -status 0"]),
    # Invalid UTF-8 in an argument becomes U+FFFD and never cuts the command line.
    Case("invalid-utf8-argument", BASE + [EXIT_APP, "-status", "0", "a\udcc0\udc80b", "c\udce0\udc80\udc80d", "e\udcffz",
                                          "last"], 0,
         stderr=["-status 0 a\ufffdb c\ufffdd e\ufffdz last"]),
    Case("double-dash", BASE + ["--", EXIT_APP, "-status", "0"], 0),
    Case("shutdown", BASE + [EXIT_APP, "-shutdown"], 0, stderr=["reset: shutdown"]),
    Case("leak-listed-once", BASE + ["--debug-log", "{tmp}/debug.log", EXIT_APP, "-leak", "-status", "0"], 0,
         debug_log=["leak: TestExitApp: pool", "24 bytes"], debug_log_absent=["(unloaded)"]),
    # Output that cannot be written is not a success.
    Case("stdout-full", BASE + [EXIT_APP, "-status", "0"], 1, stdout_path="/dev/full",
         stderr=["hostfw: output was lost: cannot write standard output: No space left on device"]),
    Case("debug-log-full", BASE + ["--debug-log", "/dev/full", EXIT_APP, "-status", "0"], 1,
         stderr=["hostfw: output was lost: cannot write the debug log: No space left on device"]),
    Case("reset-no-reboot", BASE + ["--no-reboot", EXIT_APP, "-reset"], 4, stderr=["reset: cold"]),
    # A reset starts the machine again: the debug log goes on from the lines of the run before.
    Case("reset-restarts-the-log", BASE + ["--debug-log", "{tmp}/debug.log", "--vars", "{tmp}/vars.bin", EXIT_APP,
                                           "-reset-once", "-status", "0"], 0,
         debug_log=["reset: cold", "reset: starting the machine again", "hostfw: loaded TestExitApp"]),
    Case("reset-keeps-the-capture", BASE + ["--nic", "user", "--net-pcap", "{tmp}/frames.pcap", "--vars", "{tmp}/vars.bin",
                                            "--fs", "{tmp}/fs", "{images}/Shell.efi", "-nostartup", "fs0:\\ping-reset.nsh"], 0,
         setup=ping_then_reset, stderr=["reset: cold"], check=pcap_of_both_runs),
    # libslirp is loaded for a user NIC alone: a start without one runs where it cannot be loaded,
    # and a user NIC then ends hostfw with why.
    Case("no-user-nic-no-libslirp", BASE + [EXIT_APP, "-status", "0"], 0, setup=broken_slirp,
         env={"LD_LIBRARY_PATH": "{tmp}/lib"}, stderr=["TestExitApp exit data: exit at depth 0"]),
    Case("user-nic-libslirp-unloadable", BASE + ["--nic", "user", EXIT_APP, "-status", "0"], 3, setup=broken_slirp,
         env={"LD_LIBRARY_PATH": "{tmp}/lib"},
         stderr=["hostfw: fatal: hostfw: --nic user: libslirp cannot be loaded: {tmp}/lib/libslirp.so.0"],
         absent=["exit at depth"]),
    # Fatal reports name the image.
    Case("fatal-dead-loop", BASE + [EXIT_APP, "-deadloop"], 3, stderr=["hostfw: fatal: TestExitApp: dead loop"]),
    Case("fatal-assert", BASE + [EXIT_APP, "-assert"], 3,
         stderr=["ASSERT [TestExitApp]", "TestExitApp.cpp(", "hostfw: fatal: TestExitApp: dead loop"]),
    Case("fatal-fault", BASE + [EXIT_APP, "-fault"], 3,
         stderr=["hostfw: fatal: TestExitApp: segmentation fault at address 0x10"], sanitized=False),
    Case("fatal-exit-data-not-pool", BASE + [EXIT_APP, "-static-data"], 3,
         stderr=["hostfw: fatal: TestExitApp: Exit data at"]),
    Case("misuse-without-strict", ["--clock", "virtual", EXIT_APP, "-static-data"], 1,
         stderr=["hostfw: misuse: TestExitApp: Exit data at", "TestExitApp returned 0x8000000000000015 (Aborted)"]),
    Case("debug-log-file", BASE + ["--debug-log", "{tmp}/debug.log", EXIT_APP, "-assert"], 3,
         stderr=["hostfw: fatal: TestExitApp: dead loop"], absent=["ASSERT [TestExitApp]"],
         debug_log=["ASSERT [TestExitApp]", "hostfw: fatal: TestExitApp: dead loop"]),
    # Files that are not images.
    Case("random-file", BASE + ["{tmp}/random.efi"], 1, setup=random_file,
         stderr=["cannot load {tmp}/random.efi: 0x8000000000000001 (Load Error)"]),
    Case("truncated-image", BASE + ["{tmp}/truncated.efi"], 1, setup=truncated_file, stderr=["(Load Error)"]),
    Case("elf-without-entry", BASE + ["--debug-log", "{tmp}/debug.log", "{tmp}/noentry.efi"], 1,
         setup=elf_without_entry, stderr=["(Load Error)"],
         debug_log=["LoadImage noentry: it exports no EfiMain entry point"]),
    Case("pe-image", BASE + ["{tmp}/pe.efi"], 1, setup=pe_file, stderr=["(Unsupported)"]),
    # Images that load images, drivers, the console.
    Case("loader-two-loads", BASE + ["--fs", "{tmp}/fs", "{images}/TestLoaderApp.efi", "-twice", "TestCounterApp.efi"], 0,
         setup=file_system,
         stderr=["TestLoaderApp exit data: load=0x0; load=0x0; run: start=0x0 data=starts=1 value=42",
                 "; run: start=0x0 data=starts=1 value=42"]),
    Case("loader-exit-data", BASE + ["--fs", "{tmp}/fs", "{images}/TestLoaderApp.efi", "-buffer", "TestExitApp.efi",
                                     "-status", "8000000000000007", "-depth", "3"], 0,
         setup=file_system,
         stderr=["run: start=0x8000000000000007 data=exit at depth 3: TestExitApp.efi -status 8000000000000007 "
                 "-depth 3 unload=0x8000000000000002"]),
    Case("loader-missing-file", BASE + ["--fs", "{tmp}/fs", "{images}/TestLoaderApp.efi", "Nothing.efi"], 1,
         setup=file_system, stderr=["TestLoaderApp returned 0x800000000000000E (Not Found)"]),
    Case("driver-option", BASE + ["--debug-log", "{tmp}/debug.log", "--driver", "{images}/TestBusDriver.efi",
                                  EXIT_APP, "-status", "0"], 0,
         stdout=["TestBusDriver: started"], debug_log=["hostfw: loaded TestBusDriver at 0x"]),
    # Image loads are in a debug log file only, not on standard error.
    Case("loads-not-on-standard-error", BASE + ["--driver", "{images}/TestBusDriver.efi", EXIT_APP, "-status", "0"], 0,
         stdout=["TestBusDriver: started"], absent=["hostfw: loaded"]),
    Case("probe-console", BASE + ["{images}/ProbeApp.efi"], 0,
         stdout=["probe: started", "firmware: hostfw", "probe: done"]),
    Case("probe-shutdown", BASE + ["{images}/ProbeApp.efi", "-shutdown"], 0, stdout=["probe: done"],
         stderr=["reset: shutdown"]),
    # The boot manager path: the front page from the firmware volume, then the options of BootOrder
    # (the shell among them as "UEFI Shell"); the probe only when neither is built.
    Case("boot-manager-path", BASE + ["--no-drivers"], 0, stdout=["probe: started"],
         boot_images={"ProbeApp": "ProbeApp"}),
    Case("boot-manager-shell-option", BASE + ["--no-drivers"], 0,
         stdout=["TestExitApp: exit at depth 0:"], absent=["probe: started"],
         boot_images={"ProbeApp": "ProbeApp", "Shell": "TestExitApp"}),
    Case("boot-manager-front-page-then-shell", BASE + ["--no-drivers"], 0,
         stdout=["probe: started", "TestExitApp: exit at depth 0:"],
         boot_images={"Talvane": "ProbeApp", "Shell": "TestExitApp"}),
    # The HII package list an image carries: on its handle, registered, a string read back.
    Case("hii-image-package-list", BASE + ["{images}/HiiImagePackagesApp.efi"], 0,
         stdout=["hii image list: found", "hii image list: registered",
                 "hii image en-US: Hello from the image's package list", "hii image fr-FR: cha\u00eene neuf",
                 "hii image: done"],
         stderr=["HiiImagePackagesApp exit data: Hello from the image's package list"]),
    Case("hii-image-without-package-list", BASE + ["{images}/HiiImageWithoutPackagesApp.efi"], 0,
         stdout=["hii image list: none"], absent=["present"]),
    Case("hii-image-damaged-package-list", BASE + ["{tmp}/damaged.efi"], 1, setup=damaged_package_list,
         stderr=["its HII package list is not valid", "cannot load {tmp}/damaged.efi: 0x8000000000000001 (Load Error)"],
         absent=["image packages test: started"]),
    # Kelvath among the suite's drivers, its database in the firmware volume and the HOB list.
    # A resident driver's memory at the machine's end is in use, not a leak: listed only with
    # --verbose.
    Case("kelvath-suite-database", BASE + ["--debug-log", "{tmp}/debug.log", PCD_CLIENT, "-shutdown"], 0,
         stdout=["pcd client: four protocols found", "pcd boot time-out (token 1): 5",
                 "pcd variable Timeout: 2 bytes, attributes 0x7, value 7", "pcd client: done"],
         absent=["ASSERT"], debug_log_absent=["leak: Kelvath", "in use at exit"]),
    Case("kelvath-resident-memory-verbose", BASE + ["--verbose", "--debug-log", "{tmp}/debug.log", PCD_CLIENT,
                                                    "-shutdown"], 0,
         stdout=["pcd client: done"], debug_log=["in use at exit: Kelvath: pool"], debug_log_absent=["leak: Kelvath"]),
    Case("kelvath-pei-database", BASE + ["--driver", "{tmp}/Kelvath.efi", PCD_CLIENT, "-shutdown"], 0,
         setup=kelvath_pei_database,
         stdout=["pcd boot time-out (token 1): 9", "pcd test key (token 2): 1", "pcd variable Timeout: Not Found",
                 "pcd client: done"]),
    Case("kelvath-malformed-database", BASE + ["--debug-log", "{tmp}/debug.log", "--driver", "{tmp}/Kelvath.efi",
                                               PCD_CLIENT], 1,
         setup=kelvath_random_database, stdout=["pcd client: the PCD protocols are not installed"],
         debug_log=["Kelvath - DXE database refused: wrong signature or build version."], absent=["ASSERT"]),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--sanitized", action="store_true", help="the build uses the sanitizers")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()

    if options.list:
        for case in CASES:
            if case.sanitized or not options.sanitized:
                print(case.name)
        return 0
    found = [case for case in CASES if case.name == options.case]
    if not found:
        print("no case %r" % options.case, file=sys.stderr)
        return 1
    case = found[0]
    hostfw = os.path.join(options.build, "bin", "hostfw")
    images = os.path.join(options.build, "images")
    missing = [arg for arg in case.args if arg.startswith("{images}/") and
               not os.path.exists(arg.replace("{images}", images))]
    if missing:
        print("FAIL: %s not built in %s" % (", ".join(missing), options.build))
        return 1

    with tempfile.TemporaryDirectory(prefix="hostfw-system-") as tmp:
        if case.boot_images is not None:
            os.makedirs(os.path.join(tmp, "bin"))
            os.makedirs(os.path.join(tmp, "images"))
            shutil.copy(hostfw, os.path.join(tmp, "bin", "hostfw"))
            hostfw = os.path.join(tmp, "bin", "hostfw")
            for name, image in case.boot_images.items():
                shutil.copy(os.path.join(images, image + ".efi"), os.path.join(tmp, "images", name + ".efi"))
        if case.setup:
            case.setup(tmp, images)
        expand = lambda text: text.replace("{images}", images).replace("{tmp}", tmp)
        command = [hostfw] + [expand(arg) for arg in case.args]
        environment = dict(os.environ, **{name: expand(value) for name, value in case.env.items()})
        if case.stdout_path:
            with open(expand(case.stdout_path), "wb") as out:
                result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                        timeout=60, env=environment)
        else:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=environment)
        stdout = (result.stdout or b"").decode("utf-8", "replace")
        stderr = result.stderr.decode("utf-8", "replace")
        failures = []
        if result.returncode != case.status:
            failures.append("exit status %d, expected %d" % (result.returncode, case.status))
        for text in case.stdout:
            if expand(text) not in stdout:
                failures.append("standard output lacks %r" % expand(text))
        for text in case.stderr:
            if expand(text) not in stderr:
                failures.append("standard error lacks %r" % expand(text))
        for text in case.absent:
            if expand(text) in stdout or expand(text) in stderr:
                failures.append("output has %r" % expand(text))
        if case.debug_log or case.debug_log_absent:
            log_path = os.path.join(tmp, "debug.log")
            log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
            for text in case.debug_log:
                if expand(text) not in log:
                    failures.append("debug log lacks %r" % expand(text))
            for text in case.debug_log_absent:
                if expand(text) in log:
                    failures.append("debug log has %r" % expand(text))
        if case.check:
            failures += case.check(tmp)
        if failures:
            print("command: %s" % " ".join(command))
            print("--- standard output\n%s--- standard error\n%s---" % (stdout, stderr))
            for failure in failures:
                print("FAIL: %s" % failure)
            return 1
        print("ok: %s" % case.name)
        return 0


if __name__ == "__main__":
    sys.exit(main())
