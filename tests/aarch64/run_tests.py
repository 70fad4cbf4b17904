#!/usr/bin/env python3
"""The AArch64 image tests: each image runs under U-Boot's UEFI in QEMU and its console is checked
against tests/aarch64/expected/<case>.txt; where hostfw can run the host build of the same images,
the lines both platforms agree on are compared too.

    run_tests.py AARCH64_IMAGES HOST_BUILD [CASE...]

AARCH64_IMAGES: images linked with the QEMU board's debug port (build/aarch64/images-qemu).
HOST_BUILD: the host build tree (bin/hostfw, images/). A hostfw half that cannot run (no hostfw,
or the image printed nothing) fails; FW_REQUIRE_HOSTFW=0 makes it a skip instead, for trees where
hostfw cannot run an image yet. Logs go to AARCH64_IMAGES/../aarch64-tests/.
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uefi_qemu  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTFW_TIMEOUT = 20


def probe_lines(lines):
    """What ProbeApp prints that does not depend on the firmware under it."""
    return [line for line in lines if line.startswith(("probe:", "protocol ", "variable "))]


def hii_lines(lines):
    """The lines of HiiStringsApp that come from the firmware's HII database."""
    return [line for line in lines if line.startswith("hii ")]


def format_lines(lines):
    """What FormatApp prints through the format engine and the device-path text routines."""
    return [line for line in lines if line.startswith(("format ", "path "))]


def boot_lines(lines):
    """What the boot manager library's run prints of the image it booted and the outcome."""
    return [line for line in lines if line.startswith(("BootTargetApp ran", "status:"))]


def shell_lines(lines):
    """What the shell's start-up script prints, and the engine's report of an unknown command."""
    return [line for line in lines if line.startswith(("shell:", "'foo'", "UEFI Interactive Shell"))]


def quenmar_lines(lines):
    """What QuenmarProbe prints of MD5 and of the driver's protocols."""
    return [line for line in lines if line.startswith(("md5 ", "quenmar: "))]


def uboot_lines(lines):
    """What the U-Boot case's script prints that both machines agree on."""
    return [line for line in lines if line.startswith(("both:", "Image '"))]


def pcd_lines(lines):
    """What PcdClientApp reads and sets through Kelvath's protocols."""
    return [line for line in lines if line.startswith("pcd ") and not line.startswith("pcd volume:")]


def browser_lines(lines):
    """What the browser test's scripted display engine and driver print (the line of the image
    that provides configuration routing appears only where the firmware has none)."""
    return [line for line in lines if line.startswith("browser ")]


def question_lines(lines):
    return [line[line.index("stored "):] if "stored " in line else line[line.index("limits"):]
            for line in lines if "stored " in line or "limits " in line]


def display_lines(lines):
    """The recorded console after DisplayForm, its highlighted rows, and the answer."""
    return [line for line in lines if line.startswith(("screen ", "lit ", "display answer:"))]


def front_page_lines(lines):
    """What Talvane reports on the debug port of its run and both firmwares share (U-Boot's HII
    database takes no forms packages, hostfw's does)."""
    return [line for line in lines if line.startswith("Talvane:") and "refused" not in line]


def front_page_shell_lines(lines):
    """The banner of the shell that the Boot Manager booted, once."""
    return [line for line in lines if line.startswith("UEFI Interactive Shell")][:1]


def echo_lines_after_driver(lines):
    """The echo lines of the run in which the driver was started before the client."""
    marker = uefi_qemu.RETURNED_MARKER.format(1)
    if marker in lines:
        lines = lines[lines.index(marker) + 1:]
    return [line for line in lines if line.startswith("echo ")]


# Sorquin's form through the setup browser and Lumbrin: Enter Configuration Menu, VLAN ID 5,
# priority 3 (v: down), Add VLAN, then Esc out of both forms.
VLAN_FORM_KEYS = [b"\r", b"\r", b"5", b"\r", b"v", b"\r", b"3", b"\r", b"v", b"\r", b"\x1b", b"\x1b"]

# The edits of the uboot-edit case: "new " before the first line, then the first byte made 0x41.
EDIT_KEYS = [b"n", b"e", b"w", b" ", b"\x13", b"\r", b"\x11"]
# Enter on the ordered list's repair, v (down) to the checkbox, space; the highlight stays on the
# checkbox: v to the unsigned numeric, + (one step), Esc, then y: save and exit.
QUESTION_KEYS = [b"\r", b"v", b" ", b"v", b"+", b"\x1b", b"y"]
HEXEDIT_KEYS = [b"4", b"1", b"\x13", b"\r", b"\x11"]
DISK_KEYS = [b"\x11"]   # hexedit -d only looks: Ctrl-Q

DOWN, ESC = b"\x1b[B", b"\x1b"
# The shell leaves by its start-up script; its count-down is left alone (a key would end it).
FRONT_PAGE_BOOT_KEYS = [
    ("Select Language", [DOWN, DOWN, b"\r"]),
    ("Boot Manager Menu", [b"\r"]),
]
FRONT_PAGE_KEYS = FRONT_PAGE_BOOT_KEYS + [
    ("front page: the shell ran", []),
    ("Boot Manager Menu", [ESC]),
    # Back on the front page the highlight is on "Boot Manager": two down to "Continue".
    ("Select Language", [DOWN, DOWN, b"\r"]),
]

# Each group once its marker is printed (the form's rows: Configured, Enable DHCP, Local IP Address).
IPV4_FORM_KEYS = [
    ("Select Language", [DOWN, b"\r"]),
    ("Network Device List", [b"\r"]),
    ("MAC:52:54:00:12:34:56", [b"\r"]),
    ("(MAC:525400123456)", [b"\r"]),
    ("Save Changes and Exit", [b" ", DOWN, DOWN, b"\r"]),
    ("Please type in your data", [bytes([char]) for char in b"192.168.1.256"] + [b"\r"]),
    ("Invalid IP address!", [b"\r", ESC]),
    ("Press 'Y'", [b"n", ESC, ESC, ESC]),
    ("Select Language", [DOWN, DOWN, DOWN, b"\r"]),
]

def storage_lines(lines):
    """What the storage case's script prints on both machines."""
    return [line for line in lines if line.startswith("both:")]


def storage_lun(logdir):
    """The LUN behind the test-side SCSI adapter: a 2 MiB FAT12 volume (no partition table) with
    a file whose text both machines print."""
    lun = os.path.join(logdir, "storage-lun.img")
    text = os.path.join(logdir, "storage-hello.txt")
    with open(text, "w") as out:
        out.write("both: hello from the LUN\r\n")
    if os.path.exists(lun):
        os.remove(lun)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "LUNVOL", lun, "2048"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mcopy", "-i", lun, text, "::/Lun Hello.txt"], check=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return {"scsi-lun0.img": lun}


# name: the case; files: disk path -> image; steps: (disk path, load options) started in turn;
# network: on a NIC in a namespace of the network test bed (no hostfw half here);
# hostfw: arguments after `hostfw` ({host} is the host build), compare: the lines that must agree.
CASES = [
    {
        "name": "probe",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "ProbeApp.efi"},
        "steps": [("efi/boot/bootaa64.efi", "-shutdown")],
        "hostfw": ["--clock", "virtual", "{host}/images/ProbeApp.efi", "-shutdown"],
        "compare": probe_lines,
    },
    {
        # The client first loads the driver from its file itself and unloads it again; then
        # U-Boot starts the driver, which stays resident, and the client finds its protocol.
        "name": "echo",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "EchoClient.efi",
            "EFI/TESTS/EchoDriver.efi": "EchoDriver.efi",
        },
        "steps": [
            ("efi/boot/bootaa64.efi", ""),
            ("efi/tests/EchoDriver.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "hostfw": ["--clock", "virtual", "--driver", "{host}/images/EchoDriver.efi",
                   "{host}/images/EchoClient.efi", "-shutdown"],
        "compare": echo_lines_after_driver,
    },
    {
        # Formatted text and device-path text through the support library; the wide console keeps
        # hostfw from wrapping the long lines that the serial console of U-Boot leaves whole.
        "name": "format",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "FormatApp.efi"},
        "steps": [("efi/boot/bootaa64.efi", "-shutdown")],
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "{host}/images/FormatApp.efi", "-shutdown"],
        "compare": format_lines,
    },
    {
        # A generated string package registered with each firmware's own HII database and read
        # back in English and in French after PlatformLang changes: the two must agree.
        "name": "hii",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "HiiStringsApp.efi"},
        "steps": [("efi/boot/bootaa64.efi", "-shutdown")],
        "hostfw": ["--clock", "virtual", "{host}/images/HiiStringsApp.efi", "-shutdown"],
        "compare": hii_lines,
    },
    {
        # The boot manager library finds a lone file name on the machine's file systems, checks
        # that it is an image of the platform and boots it under a temporary Boot####.
        "name": "bootmanager",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "BmBootApp.efi", "BootTargetApp.efi": "BootTargetApp.efi"},
        "steps": [("efi/boot/bootaa64.efi", "bootfile /BootTargetApp.efi -shutdown")],
        "hostfw": ["--clock", "virtual", "--fs", "{host}/images", "{host}/images/BmBootApp.efi",
                   "bootfile", "/BootTargetApp.efi", "-shutdown"],
        "compare": boot_lines,
    },
    {
        # Kelvath from a firmware volume: U-Boot has none, so PcdVolumeDriver serves Kelvath's file
        # (its image and its database) and starts it; the client then reads and sets the tokens.
        "name": "pcd",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "PcdClientApp.efi",
            "EFI/TESTS/PcdVolumeDriver.efi": "PcdVolumeDriver.efi",
            "EFI/TESTS/Kelvath.efi": "Kelvath.efi",
            "EFI/TESTS/Kelvath.raw": "Kelvath.raw",
        },
        "steps": [
            ("efi/tests/PcdVolumeDriver.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--driver", "{host}/images/Kelvath.efi",
                   "{host}/images/PcdClientApp.efi", "-shutdown"],
        "compare": pcd_lines,
    },
    {
        # The setup browser image, then a form set shown through it by a scripted display engine:
        # callbacks, browser data both ways, defaults, a reference, submit. U-Boot has no
        # configuration routing: the browser image brings its own and says so.
        "name": "browser",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "BrowserFormApp.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
        },
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "hostfw": ["--clock", "virtual", "--driver", "{host}/images/SetupBrowser.efi",
                   "{host}/images/BrowserFormApp.efi", "-shutdown"],
        "compare": browser_lines,
    },
    {
        # Lumbrin started as a driver, then a form of hand-built records drawn through its
        # DisplayForm on a recorded 80x25 console with scripted keys: the screen must agree.
        "name": "display",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "DisplayFormApp.efi",
            "EFI/TESTS/Lumbrin.efi": "Lumbrin.efi",
        },
        "steps": [
            ("efi/tests/Lumbrin.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--driver", "{host}/images/Lumbrin.efi",
                   "{host}/images/DisplayFormApp.efi", "-shutdown"],
        "compare": display_lines,
    },
    {
        # The setup browser image and Lumbrin, then a form set of every question kind shown
        # through both with keys typed into the console; the stored values must agree.
        "name": "questions",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "SetupQuestionsApp.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Lumbrin.efi": "Lumbrin.efi",
        },
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Lumbrin.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "timeout": 40,
        "keys": [("questions: keys", QUESTION_KEYS)],
        # All at once from a key file: the second Esc is the key the unsaved-changes question
        # reads and drops on entry (typed by hand, nothing is waiting then).
        "hostfw_keys": b"\rv v+\x1b\x1by",
        "hostfw": ["--clock", "virtual", "--mode", "80x25", "--keys", "{keys}", "{host}/images/SetupQuestionsApp.efi",
                   "-shutdown"],
        "compare": question_lines,
    },
    {
        # The shell from the FAT disk runs startup.nsh next to its image (no countdown) and ends
        # with the script's exit. hostfw has the script on a --fs volume, named as the start file
        # (the script writes no file, as that volume is the source folder).
        # The banner's firmware line differs by platform and is not compared.
        "name": "shell",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "Shell.efi", "EFI/BOOT/startup.nsh": "startup.nsh"},
        "sources": {"startup.nsh": os.path.join(HERE, "scripts", "startup.nsh")},
        "steps": [("efi/boot/bootaa64.efi", "-nointerrupt")],
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--fs", os.path.join(HERE, "scripts"),
                   "{host}/images/Shell.efi", "-nointerrupt", "fs0:\\startup.nsh"],
        "compare": shell_lines,
    },
    {
        # What U-Boot lacks or does otherwise, met by the shell: directories given to load, no
        # decompress protocol, a variable store that refuses a long "path", ".." above a FAT
        # root, and thousands of script lines (a device-path lookup per line leaked a page each).
        # hostfw runs the script from a scratch copy of the same files, as it writes some.
        "name": "uboot",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "Shell.efi", "EFI/BOOT/startup.nsh": "uboot.nsh"},
        "sources": {"uboot.nsh": os.path.join(HERE, "scripts", "uboot.nsh")},
        "steps": [("efi/boot/bootaa64.efi", "-nointerrupt")],
        "timeout": 60,
        "hostfw_volume": {"EFI/BOOT/startup.nsh": os.path.join(HERE, "scripts", "uboot.nsh")},
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--fs", "{volume}", "{host}/images/Shell.efi",
                   "-nointerrupt", "fs0:\\EFI\\BOOT\\startup.nsh"],
        "compare": uboot_lines,
    },
    {
        # edit and hexedit save over files that exist: U-Boot's FAT renames nothing, so the save
        # writes them in place; hexedit -d reads a block of U-Boot's disk, which wants aligned buffers. The keys are typed into the serial console (Ctrl-S saves, Enter
        # takes the name, Ctrl-Q leaves); hostfw gets them as its key file, its volume refusing
        # renames too.
        "name": "uboot-edit",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "Shell.efi", "EFI/BOOT/startup.nsh": "uboot-edit.nsh"},
        "sources": {"uboot-edit.nsh": os.path.join(HERE, "scripts", "uboot-edit.nsh")},
        "steps": [("efi/boot/bootaa64.efi", "-nointerrupt")],
        "timeout": 40,
        "keys": [("keys:edit", EDIT_KEYS), ("keys:hexedit", HEXEDIT_KEYS), ("keys:disk", DISK_KEYS)],
        "hostfw_volume": {"EFI/BOOT/startup.nsh": os.path.join(HERE, "scripts", "uboot-edit.nsh")},
        "hostfw_keys": b"".join(EDIT_KEYS + HEXEDIT_KEYS + DISK_KEYS),
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--fs", "{volume}", "--fs-no-rename", "--keys", "{keys}",
                   "{host}/images/Shell.efi", "-nointerrupt", "fs0:\\EFI\\BOOT\\startup.nsh"],
        "compare": uboot_lines,
    },
    {
        # The front page application on a firmware without a setup browser: its pages are
        # installed and removed again, the front page is not shown, and it returns.
        # Its debug port is the console under U-Boot and standard error under hostfw.
        "name": "frontpage",
        "files": {"EFI/BOOT/BOOTAA64.EFI": "Talvane.efi"},
        "steps": [("efi/boot/bootaa64.efi", "")],
        "hostfw": ["--clock", "virtual", "--no-drivers", "{host}/images/Talvane.efi"],
        "hostfw_stream": "stderr",
        "compare": front_page_lines,
    },
    {
        # The front page through the setup browser and Lumbrin, typed at on the serial console:
        # Down twice to the Boot Manager, Enter on the disk's option boots the shell (the disk's
        # default file), whose start-up script exits back to the Boot Manager, Esc to the front
        # page (its highlight on the first line again), and Continue (four lines down) leaves it.
        # hostfw gets the keys up to the boot; it ends when the Boot Manager waits again.
        "name": "frontpage-browser",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Shell.efi",
            "EFI/BOOT/startup.nsh": "frontpage.nsh",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Lumbrin.efi": "Lumbrin.efi",
            "EFI/TESTS/Talvane.efi": "Talvane.efi",
        },
        "sources": {"frontpage.nsh": os.path.join(HERE, "scripts", "frontpage.nsh")},
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Lumbrin.efi", ""),
            ("efi/tests/Talvane.efi", ""),
        ],
        "timeout": 60,
        "keys": FRONT_PAGE_KEYS,
        "hostfw_volume": {"EFI/BOOT/BOOTAA64.EFI": "{host}/images/Shell.efi",
                          "EFI/BOOT/startup.nsh": os.path.join(HERE, "scripts", "frontpage.nsh")},
        "hostfw_keys": b"".join(key for _, group in FRONT_PAGE_BOOT_KEYS for key in group),
        "hostfw": ["--clock", "virtual", "--mode", "80x25", "--fs", "{volume}", "--keys", "{keys}",
                   "{host}/images/Talvane.efi"],
        "compare": front_page_shell_lines,
    },
    {
        # Quenmar started by the firmware (U-Boot from its file, hostfw with the suite's drivers);
        # the probe checks the images' MD5 on the RFC 1321 suite and the driver's protocols. On
        # U-Boot the setup browser's image keeps the forms packages U-Boot's HII database refuses
        # (Quenmar's entry registers its form).
        "name": "quenmar",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "QuenmarProbe.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Quenmar.efi": "Quenmar.efi",
        },
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Quenmar.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown"),
        ],
        "hostfw": ["--clock", "virtual", "--mode", "200x40", "{host}/images/QuenmarProbe.efi", "-shutdown"],
        "compare": quenmar_lines,
    },
    {
        # The storage chain: a test-side SCSI adapter serving the file scsi-lun0.img of the boot
        # volume, the SCSI bus and disk drivers and the FAT image; the shell connects everything
        # and finds, reads and copies the LUN's file on whichever file system serves it (U-Boot's
        # own FAT takes the LUN's block I/O when its driver binds first).
        "name": "storage",
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Shell.efi",
            "EFI/BOOT/startup.nsh": "storage.nsh",
            "EFI/TESTS/FakeScsiPassThru.efi": "FakeScsiPassThru.efi",
            "EFI/TESTS/Scsi.efi": "Scsi.efi",
            "EFI/TESTS/Fat.efi": "Fat.efi",
            "scsi-lun0.img": "scsi-lun0.img",
        },
        "sources": {"storage.nsh": os.path.join(HERE, "scripts", "storage.nsh")},
        "generate": storage_lun,
        "steps": [
            ("efi/tests/FakeScsiPassThru.efi", ""),
            ("efi/tests/Scsi.efi", ""),
            ("efi/tests/Fat.efi", ""),
            ("efi/boot/bootaa64.efi", "-nointerrupt"),
        ],
        "timeout": 40,
        "hostfw_volume": {"EFI/BOOT/startup.nsh": os.path.join(HERE, "scripts", "storage.nsh"),
                          "scsi-lun0.img": "{logdir}/storage-lun.img"},
        "hostfw": ["--clock", "virtual", "--mode", "160x40", "--fs", "{volume}",
                   "--driver", "{host}/images/FakeScsiPassThru.efi", "--driver", "{host}/images/Scsi.efi",
                   "--driver", "{host}/images/Fat.efi",
                   "{host}/images/Shell.efi", "-nointerrupt", "fs0:\\EFI\\BOOT\\startup.nsh"],
        "compare": storage_lines,
    },
    {
        # The Link driver on U-Boot's simple network (virtio-net on tap0 in a namespace): an ARP
        # request that Linux answers, then a VLAN 5 child whose request goes out tagged and whose
        # tagged answer comes from the test bed's relay.
        "name": "link",
        "network": True,
        "captured": ["vlan 5, p 0, ethertype ARP (0x0806), Reply 127.10.0.1 is-at 02:00:00:00:05:01"],
        "timeout": 40,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "LinkProbe.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/boot/bootaa64.efi", "-station 127.10.0.2 -resolve 127.10.0.1"),
            ("efi/boot/bootaa64.efi", "-vlan 5 -station 127.10.0.2 -resolve 127.10.0.1 -shutdown"),
        ],
    },
    {
        # Dovrik's IPv4 form on U-Boot: the setup browser, Lumbrin, Link and Dovrik started, then
        # the front page typed at on the serial console: Device Manager, the NIC's row, its IPv4
        # form; "Configured" checked, a refused address and its popup, Esc and N (discard), back
        # to the front page and Continue.
        "name": "ipv4-form",
        "network": True,
        "timeout": 90,
        "files": {
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Lumbrin.efi": "Lumbrin.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
            "EFI/TESTS/Talvane.efi": "Talvane.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Lumbrin.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/tests/Talvane.efi", ""),
        ],
        "keys": IPV4_FORM_KEYS,
    },
    {
        # Dovrik over the Link driver on U-Boot's simple network: eth0 gets 127.10.0.2, an IP4
        # child's echo requests are answered by Linux in the namespace.
        "name": "dovrik",
        "network": True,
        "timeout": 40,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Ip4Probe.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/boot/bootaa64.efi", "-shutdown 0"),
        ],
    },
    {
        # Transport4 over Dovrik on U-Boot's simple network, dnsmasq in the namespace: Dovrik's DHCP
        # policy gets the lease through Transport4's DHCP4, a DHCP4 child of the probe gets it too,
        # and DNS4 resolves a name dnsmasq serves.
        "name": "transport4",
        "network": True,
        "dnsmasq": ["--host-record=target.test,127.10.0.77", "--local=/test/"],
        "timeout": 60,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Transport4Probe.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
            "EFI/TESTS/Transport4.efi": "Transport4.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/tests/Transport4.efi", ""),
            ("efi/boot/bootaa64.efi", "-policy -dhcp -resolve target.test -shutdown"),
        ],
    },
    {
        # TCP4 of Transport4 over Dovrik on U-Boot's simple network: a child connects to a Linux
        # server in the namespace, 4 MiB of the test pattern each way (more frames in flight than
        # U-Boot's virtio-net receive ring holds stopped its receiving), and a graceful close.
        "name": "tcp4",
        "network": True,
        "tcp_peer": ["server", "5000", "4194304", "4194304"],
        "timeout": 90,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Tcp4Probe.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
            "EFI/TESTS/Transport4.efi": "Transport4.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/tests/Transport4.efi", ""),
            ("efi/boot/bootaa64.efi", "-static 127.10.0.2 -connect 127.10.0.1 5000 -send 4194304 -recv 4194304 -shutdown"),
        ],
    },
    {
        # Quenmar on U-Boot's simple network through Transport4's TCP4, Dovrik and Link: IScsiProbe
        # stores an attempt (no authentication) for tgtd in the namespace, restarts Quenmar on the
        # NIC, and through the session's pass-thru reads the capacity and blocks 0-7 of tgt's LUN
        # (seeded bytes: their CRC32), writes block 100 and reads it back. The setup browser's
        # image keeps the forms packages U-Boot's HII database refuses.
        "name": "iscsi",
        "network": True,
        "iscsi": True,
        "timeout": 90,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "IScsiProbe.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
            "EFI/TESTS/Transport4.efi": "Transport4.efi",
            "EFI/TESTS/Quenmar.efi": "Quenmar.efi",
        },
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/tests/Transport4.efi", ""),
            ("efi/tests/Quenmar.efi", ""),
            ("efi/boot/bootaa64.efi", "none -shutdown"),
        ],
    },
    {
        # Net6 over the Link driver on U-Boot's simple network: the link-local address passes
        # duplicate address detection (its neighbour solicitation from :: on the wire) and an IP6
        # child's echo requests to Linux's link-local address are answered.
        "name": "net6",
        "network": True,
        "captured": ["fe80::10:ff:fe00:1 > fe80::5054:ff:fe12:3456: ICMP6, echo reply, id 17488, seq 3"],
        "timeout": 40,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Net6Probe.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Net6.efi": "Net6.efi",
        },
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Net6.efi", ""),
            ("efi/boot/bootaa64.efi", "-ping6 fe80::10:ff:fe00:1 -shutdown"),
        ],
    },
    {
        # The shell's ifconfig and ping over Dovrik and the Link driver on U-Boot's simple
        # network, against Linux in the namespace (fragments both ways with 3972 bytes).
        "name": "netshell",
        "network": True,
        "timeout": 60,
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "Shell.efi",
            "EFI/BOOT/startup.nsh": "netshell.nsh",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
        },
        "sources": {"netshell.nsh": os.path.join(HERE, "scripts", "netshell.nsh")},
        "steps": [
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/boot/bootaa64.efi", "-nointerrupt"),
        ],
    },
    {
        # Sorquin on the Link driver's VLAN configuration: VLAN 5 added through its form (the
        # setup browser image and Lumbrin, keys typed), the child's IPv4 interface with Dovrik,
        # its frames tagged on the namespace's tcpdump.
        "name": "sorquin",
        "network": True,
        "timeout": 60,
        "keys": [("vlanprobe: keys", VLAN_FORM_KEYS)],
        "captured": ["vlan 5, p 3, ethertype IPv4 (0x0800), 127.10.0.2 > 127.10.0.1: ICMP echo request"],
        "files": {
            "EFI/BOOT/BOOTAA64.EFI": "VlanProbe.efi",
            "EFI/TESTS/SetupBrowser.efi": "SetupBrowser.efi",
            "EFI/TESTS/Lumbrin.efi": "Lumbrin.efi",
            "EFI/TESTS/Link.efi": "Link.efi",
            "EFI/TESTS/Dovrik.efi": "Dovrik.efi",
            "EFI/TESTS/Sorquin.efi": "Sorquin.efi",
        },
        "steps": [
            ("efi/tests/SetupBrowser.efi", ""),
            ("efi/tests/Lumbrin.efi", ""),
            ("efi/tests/Link.efi", ""),
            ("efi/tests/Dovrik.efi", ""),
            ("efi/tests/Sorquin.efi", ""),
            ("efi/boot/bootaa64.efi", "-form -shutdown"),
        ],
    },
]


def report(problems, lines, limit=60):
    for problem in problems:
        print(f"    {problem}")
    print("    console (last lines):")
    for line in [line for line in lines if line][-limit:]:
        print(f"      | {line}")


def run_hostfw(case, host, uboot_lines, logdir):
    """The hostfw half: True when it passed or was skipped, False when it failed."""
    name = case["name"]
    hostfw = os.path.join(host, "bin", "hostfw")
    require = os.environ.get("FW_REQUIRE_HOSTFW", "1") != "0"
    verdict = "FAIL" if require else "SKIP"
    if not os.access(hostfw, os.X_OK):
        print(f"{verdict} {name} on hostfw: {hostfw} not built yet")
        return not require
    volume = os.path.join(logdir, f"{name}.hostfw-volume")
    if "hostfw_volume" in case:
        shutil.rmtree(volume, ignore_errors=True)
        for target, source in case["hostfw_volume"].items():
            os.makedirs(os.path.dirname(os.path.join(volume, target)), exist_ok=True)
            shutil.copy(source.format(host=host, logdir=logdir), os.path.join(volume, target))
    keys = os.path.join(logdir, f"{name}.hostfw-keys")
    if "hostfw_keys" in case:
        with open(keys, "wb") as out:
            out.write(case["hostfw_keys"])
    arguments = [argument.format(host=host, volume=volume, keys=keys) for argument in case["hostfw"]]
    try:
        done = subprocess.run([hostfw] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=HOSTFW_TIMEOUT)
        output, errors, code = done.stdout, done.stderr, done.returncode
    except subprocess.TimeoutExpired as expired:
        output, errors, code = expired.stdout or b"", expired.stderr or b"", "timeout"
    with open(os.path.join(logdir, f"{name}.hostfw.txt"), "wb") as log:
        log.write(output + b"\n---- stderr ----\n" + errors)
    lines = uefi_qemu.clean_console(errors if case.get("hostfw_stream") == "stderr" else output)
    wanted = case["compare"](uboot_lines)
    got = case["compare"](lines)
    if not got:
        # The image never printed: hostfw cannot run it yet (services still stand-ins).
        print(f"{verdict} {name} on hostfw: the image did not run (exit {code})")
        for line in uefi_qemu.clean_console(errors)[-5:]:
            if line:
                print(f"    hostfw: {line}")
        return not require
    problems = []
    if code != 0:
        problems.append(f"hostfw ended with {code}, not 0 (shutdown)")
    if got != wanted:
        problems.append("hostfw and U-Boot disagree:")
        for index in range(max(len(got), len(wanted))):
            left = wanted[index] if index < len(wanted) else "<none>"
            right = got[index] if index < len(got) else "<none>"
            mark = " " if left == right else "!"
            problems.append(f"  {mark} U-Boot: {left!r:60}  hostfw: {right!r}")
    if problems:
        print(f"FAIL {name} on hostfw")
        report(problems, lines)
        return False
    print(f"PASS {name} on hostfw ({len(got)} lines agree with U-Boot)")
    return True


def run_network_case(case, workdir, files):
    """A case on a NIC: U-Boot's simple network over virtio-net on tap0 of a namespace of the
    network test bed, with tcpdump and the VLAN relay there; the capture's lines are appended."""
    sys.path.insert(0, os.path.join(HERE, "..", "network"))
    import net_cases
    with net_cases.TestBed() as bed:
        os.makedirs(workdir, exist_ok=True)
        capture_file = os.path.join(workdir, "tap0.pcap")
        capture = net_cases.tcpdump(bed, capture_file, 200)
        relay = bed.start(sys.executable, net_cases.__file__, "--peer-relay", str(case.get("timeout", 20)))
        if "dnsmasq" in case:
            net_cases.dnsmasq(bed, workdir, *case["dnsmasq"])
        target = None
        if case.get("iscsi"):   # tgtd with LUN 1 on a backing file of seeded bytes (iscsi_bed.py)
            import iscsi_bed
            backing, _ = iscsi_bed.make_backing(workdir)
            target = iscsi_bed.IscsiTarget(bed, backing).__enter__()
        peer = None
        if "tcp_peer" in case:   # a TCP peer of net_cases.py; its lines follow the console's
            peer = bed.start(sys.executable, net_cases.__file__, "--peer-tcp", *case["tcp_peer"])
        try:
            result = uefi_qemu.run(workdir, files, case["steps"], timeout=case.get("timeout", 20), netns=bed.ns,
                                   keys=case.get("keys", ()))
        finally:
            if target is not None:
                target.__exit__(None, None, None)
        relay.terminate()
        if peer is not None:
            result = (result[0] + ["peer: " + line for line in net_cases.peer_output(peer, 10).splitlines()],) + \
                     tuple(result[1:])
        captured = net_cases.stop_capture(capture, capture_file, case.get("captured", []))
        lines = result[0] + ["tcpdump: " + line for line in captured.splitlines()]
        return (lines,) + tuple(result[1:])


def run_case(case, images, host, logdir):
    name = case["name"]
    sources = dict(case.get("sources", {}))
    if "generate" in case:
        # Files a case makes for itself (into the log folder) before the disk is built.
        sources.update(case["generate"](logdir))
    files = {target: sources.get(source, os.path.join(images, source)) for target, source in case["files"].items()}
    workdir = os.path.join(logdir, name)
    try:
        if case.get("network"):
            lines, seconds, status = run_network_case(case, workdir, files)
        else:
            lines, seconds, status = uefi_qemu.run(workdir, files, case["steps"], timeout=case.get("timeout", 20),
                                                   keys=case.get("keys", ()))
    except (uefi_qemu.RunError, subprocess.CalledProcessError, OSError) as error:
        print(f"FAIL {name} under U-Boot: {error}")
        return False, 0.0
    except Exception as error:   # the test bed could not be made: a failure, never a pass
        print(f"FAIL {name} under U-Boot: {type(error).__name__}: {error}")
        return False, 0.0
    required, forbidden = uefi_qemu.load_expectations(os.path.join(HERE, "expected", f"{name}.txt"))
    problems = uefi_qemu.check_lines(lines, required, forbidden)
    if status != "ok":
        problems.insert(0, f"QEMU: {status}")
    if problems:
        print(f"FAIL {name} under U-Boot ({seconds:.1f} s; log {workdir}/console.txt)")
        report(problems, lines)
        return False, seconds
    print(f"PASS {name} under U-Boot ({seconds:.1f} s)")
    if "hostfw" not in case:   # its hostfw half is a network case of tests/network
        return True, seconds
    return run_hostfw(case, host, lines, logdir), seconds


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    images, host = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    selected = argv[3:]
    unknown = [name for name in selected if name not in [case["name"] for case in CASES]]
    if unknown:
        print(f"unknown case: {' '.join(unknown)}", file=sys.stderr)
        return 2
    logdir = os.path.join(os.path.dirname(images), "aarch64-tests")
    os.makedirs(logdir, exist_ok=True)
    started = time.monotonic()
    failed, qemu_seconds = [], 0.0
    for case in CASES:
        if selected and case["name"] not in selected:
            continue
        passed, seconds = run_case(case, images, host, logdir)
        qemu_seconds += seconds
        if not passed:
            failed.append(case["name"])
    total = time.monotonic() - started
    print(f"aarch64 tests: {'FAILED: ' + ' '.join(failed) if failed else 'all passed'}"
          f" (QEMU {qemu_seconds:.1f} s, total {total:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
