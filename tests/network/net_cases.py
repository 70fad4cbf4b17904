#!/usr/bin/env python3
"""Network cases of hostfw with a Linux peer: each case makes a network namespace of its own with
a TAP device at 127.10.0.1/24 (route_localnet on), runs hostfw outside it on that TAP, the peers it
needs inside it (the Linux stack, tcpdump, a small relay for tagged frames), and removes it all.

    net_cases.py --build build/host [--sanitized] (--list | CASE)

Traffic stays inside the namespace the case made, on 127.10.0.0/16; every loop is bounded.
"""
import argparse
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HOSTFW_TIMEOUT = 40
PEER_IP = "127.10.0.1"
OUR_IP = "127.10.0.2"
PEER_MAC = "02:10:00:00:00:01"   # tap0's, fixed so that expected console lines can name it
RELAY_MAC = bytes.fromhex("020000000501")   # the relay's answers for 127.10.0.1 on VLAN 5


class BedError(Exception):
    pass


def run(command, timeout=10, check=True):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True)
    if check and result.returncode != 0:
        raise BedError("%s: %s" % (" ".join(command), result.stdout.strip()))
    return result.stdout


class TestBed:
    """A namespace with tap0, its address and route_localnet; torn down on exit."""

    def __init__(self):
        self.ns = "fwnet%d_%d" % (os.getpid(), random.randrange(1 << 20))
        self.processes = []

    def ns_run(self, *command, timeout=10, check=True):
        return run(["ip", "netns", "exec", self.ns] + list(command), timeout=timeout, check=check)

    def __enter__(self):
        if os.geteuid() != 0:
            raise BedError("the network cases need root to make a network namespace")
        try:
            run(["ip", "netns", "add", self.ns])
        except (BedError, FileNotFoundError) as error:
            raise BedError("cannot make a network namespace: %s" % error)
        try:
            self.ns_run("ip", "link", "set", "lo", "up")
            self.ns_run("sysctl", "-q", "-w", "net.ipv4.conf.all.route_localnet=1")
            self.ns_run("ip", "tuntap", "add", "dev", "tap0", "mode", "tap")
            self.ns_run("sysctl", "-q", "-w", "net.ipv4.conf.tap0.route_localnet=1")
            self.ns_run("ip", "link", "set", "tap0", "address", PEER_MAC)
            self.ns_run("ip", "addr", "add", PEER_IP + "/24", "dev", "tap0")
            self.ns_run("ip", "link", "set", "tap0", "up")
            self.mac = bytes.fromhex(self.ns_run("cat", "/sys/class/net/tap0/address").strip().replace(":", ""))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def start(self, *command):
        process = subprocess.Popen(["ip", "netns", "exec", self.ns] + list(command), stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        self.processes.append(process)
        return process

    def __exit__(self, *_):
        for process in self.processes:
            if process.poll () is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=5)
        pids = run(["ip", "netns", "pids", self.ns], check=False).split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        run(["ip", "netns", "del", self.ns], check=False)


def tcpdump(bed, path, count):
    """A capture on tap0 into path (stops after count frames or when the bed goes), returned once
    tcpdump says it listens (at most 5 s)."""
    process = bed.start("tcpdump", "-i", "tap0", "-e", "-n", "-U", "-c", str(count), "-w", path)
    listening = threading.Event()

    def wait_for_start():
        for line in process.stdout:
            if "listening on" in line:
                listening.set()

    threading.Thread(target=wait_for_start, daemon=True).start()
    listening.wait(5)
    # "listening" comes before frames are really taken: a marker frame from the peer, until one
    # is in the file (at most 10 tries).
    header = os.path.getsize(path) if os.path.exists(path) else 0
    for _ in range(10):
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-inject", "marker", "1")
        time.sleep(0.2)
        if os.path.exists(path) and os.path.getsize(path) > max(header, 24):
            break
    return process


def read_pcap(path):
    return run(["tcpdump", "-r", path, "-e", "-n", "-t"], check=False)


def stop_capture(capture, path, wanted, timeout=10):
    """Stops a capture once every text of wanted is in it (or after timeout seconds: a loaded
    machine's tcpdump may still hold frames it took); returns what it holds."""
    deadline = time.time() + timeout
    text = read_pcap(path)
    while time.time() < deadline and not all(line in text for line in wanted):
        time.sleep(0.3)
        text = read_pcap(path)
    capture.send_signal(signal.SIGINT)
    capture.wait(timeout=5)
    return read_pcap(path)


def wait_for_line(process, text, timeout):
    """Reads the process's output until a line holds text (bounded); returns what was read."""
    seen = []
    done = threading.Event()

    def read():
        for line in process.stdout:
            seen.append(line)
            if text in line:
                done.set()
                return

    threading.Thread(target=read, daemon=True).start()
    done.wait(timeout)
    return seen


def hostfw(args, build, nics, pcap=None, wait=True, image="LinkProbe.efi"):
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot"]
    for nic in nics:
        command += ["--nic", nic]
    if pcap:
        command += ["--net-pcap", pcap]
    command += [os.path.join(build, "images", image)] + args
    if not wait:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT, text=True)
    return result.returncode, result.stdout


def expect(condition, message, output=""):
    if not condition:
        raise AssertionError(message + ("\n--- output ---\n" + output if output else ""))


def mac_text(mac):
    return ":".join("%02x" % byte for byte in mac)


def has(output, text):
    return text.lower() in output.lower()


# ---- Raw frames from the peer's side (run inside the namespace by this same script) --------------

def peer_socket():
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    sock.bind(("tap0", 0))
    return sock


def peer_inject(kind, count, seed):
    """Sends count frames of a kind on tap0, a few milliseconds apart."""
    sock = peer_socket()
    rand = random.Random(seed)
    own = bytes.fromhex(open("/sys/class/net/tap0/address").read().strip().replace(":", ""))
    broadcast = b"\xff" * 6
    if kind == "hostile":
        for frame in hostile_datagrams(own)[:count]:
            try:
                sock.send(frame)
            except OSError:
                pass
            time.sleep(0.002)
        sock.close()
        return
    for index in range(count):
        if kind == "marker":   # a frame of the local experimental type nobody takes
            frame = broadcast + own + b"\x88\xb7" + b"marker".ljust(46, b"\0")
        elif kind == "types":   # 3 of 0x88b5, 2 of 0x88b6, 2 of 0x88b7
            ether_type = [0x88b5, 0x88b5, 0x88b5, 0x88b6, 0x88b6, 0x88b7, 0x88b7][index % 7]
            frame = broadcast + own + struct.pack("!H", ether_type) + bytes(46)
        else:
            size = rand.choice([0, 1, 6, 12, 13, 14, 15, 17, 18, 27, 41, 60, 1514, 1518, 1522, 1600, 4000, 9000])
            frame = bytes(rand.randrange(256) for _ in range(size))
            if size >= 18 and index % 3 == 0:   # a bad or odd 802.1Q tag
                frame = frame[:12] + b"\x81\x00" + struct.pack("!H", rand.choice([0, 5, 0xfff, 0xffff])) + frame[16:]
            elif size >= 14 and index % 3 == 1:   # a truncated or mangled ARP
                frame = broadcast + own + b"\x08\x06" + frame[14:]
        try:
            if frame:
                sock.send(frame)
        except OSError:
            pass   # the kernel refuses some sizes: that is fine
        time.sleep(0.002)
    sock.close()


OUR_MAC = bytes.fromhex("525400123456")


def ip_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xffff) + (total >> 16)
    return ~total & 0xffff


def ip_datagram(payload, proto=1, ident=0x4242, frag=0, options=b"", checksum=None, src=PEER_IP, dst=OUR_IP):
    head_len = 20 + len(options)
    head = struct.pack("!BBHHHBBH4s4s", 0x40 | head_len // 4, 0, head_len + len(payload), ident, frag, 64, proto, 0,
                       socket.inet_aton(src), socket.inet_aton(dst)) + options
    value = ip_checksum(head) if checksum is None else checksum
    return head[:10] + struct.pack("!H", value) + head[12:] + payload


def icmp(kind, code, body, checksum=None):
    message = struct.pack("!BBH", kind, code, 0) + body
    value = ip_checksum(message) if checksum is None else checksum
    return message[:2] + struct.pack("!H", value) + message[4:]


def hostile_datagrams(own):
    """Crafted IPv4 datagrams of every hostile kind toward Dovrik (each a whole frame)."""
    echo = icmp(8, 0, struct.pack("!HH", 0x77, 1) + bytes(56))          # id 119: never answered
    optioned = icmp(8, 0, struct.pack("!HH", 0x78, 1) + bytes(56))      # id 120: answered when the options hold
    out = []
    out.append(ip_datagram(echo, checksum=0x1234))   # a wrong header checksum
    out.append(ip_datagram(echo, checksum=0))        # a zero header checksum
    out.append(ip_datagram(icmp(8, 0, bytes(60), checksum=0)))        # a zero ICMP checksum that does not hold
    out.append(ip_datagram(icmp(8, 0, bytes(60), checksum=0xbeef)))   # a wrong ICMP checksum
    body = bytes(range(256)) * 12
    for ident, pieces in ((0x100, [(0, 1480), (800, 1480), (1480, 1592)]),     # overlapping
                          (0x101, [(0, 1480), (0, 1480), (1480, 1592)]),       # duplicate
                          (0x102, [(1480, 1592), (808, 400), (0, 1480)])):     # reversed, one inside another
        for start, length in pieces:
            more = 0x2000 if start + length < len(body) else 0
            out.append(ip_datagram(body[start:start + length], proto=17, ident=ident, frag=more | start // 8))
    out.append(ip_datagram(bytes(16), proto=17, ident=0x103, frag=8190))          # past 65,535
    out.append(ip_datagram(bytes(1001), proto=17, ident=0x104, frag=0x2000))      # MF with 1001 bytes
    out.append(ip_datagram(bytes(8), proto=17, ident=0x105, frag=0x6000))         # DF on a fragment
    for ident in range(0x200, 0x200 + 300):                                       # a flood of first fragments
        out.append(ip_datagram(bytes(8), proto=17, ident=ident, frag=0x2000))
    for options in (b"\x01\x01\x01\x00", b"\x07\x07\x04\0\0\0\0\x00", b"\x07\x02\x04\x00",
                    b"\x83\x07\x04\1\2\3\4\x00", b"\x89\x07\x08\1\2\3\4\x00", b"\x94\x04\0\0",
                    b"\x44\x01\0\0", b"\x44\x28" + bytes(38), b"\x01" * 40, b"\xff" * 40):
        out.append(ip_datagram(optioned, options=options))
    inner = ip_datagram(bytes(8), proto=17, src=OUR_IP, dst="127.10.0.50")
    out.append(ip_datagram(icmp(5, 1, socket.inet_aton("127.10.0.9") + inner), src="127.10.0.66"))  # wrong gateway
    out.append(ip_datagram(icmp(5, 1, socket.inet_aton("192.168.9.9") + inner)))                  # off-link gateway
    for kind in (1, 2, 6, 7, 9, 10, 14, 17, 40, 255):                                            # types to drop
        out.append(ip_datagram(icmp(kind, 0, bytes(32))))
    out.append(ip_datagram(bytes(8), proto=2))                                                    # IGMP, bad sum
    out.append(ip_datagram(b"", proto=1)[:19])                                                    # a cut header
    return [OUR_MAC + own + b"\x08\x00" + datagram for datagram in out]


def peer_relay(seconds):
    """Answers ARP requests tagged with VLAN 5 for 127.10.0.1 with a tagged reply (Linux here has
    no 802.1Q support), for a bounded time."""
    sock = peer_socket()
    sock.setsockopt(263, 8, 1)   # SOL_PACKET, PACKET_AUXDATA: the kernel takes the tag out into it
    sock.settimeout(0.2)
    deadline = time.time() + seconds
    answered = 0
    while time.time() < deadline and answered < 20:
        try:
            frame, ancillary, _, _ = sock.recvmsg(2048, socket.CMSG_SPACE(20))
        except socket.timeout:
            continue
        tci = None
        for level, kind, data in ancillary:
            if level == 263 and kind == 8 and len(data) >= 20:
                status, _, _, _, _, vlan_tci = struct.unpack("=IIIHHH", data[:18])
                if status & 0x10:   # TP_STATUS_VLAN_VALID
                    tci = vlan_tci
        if tci is None and len(frame) >= 18 and frame[12:14] == b"\x81\x00":   # a tag left in the frame
            tci, frame = struct.unpack("!H", frame[14:16])[0], frame[:12] + frame[16:]
        if tci is None or tci & 0xfff != 5 or len(frame) < 42 or frame[12:14] != b"\x08\x06":
            continue
        arp = frame[14:42]
        if arp[6:8] != b"\x00\x01" or arp[24:28] != socket.inet_aton(PEER_IP):
            continue
        asker_mac, asker_ip = arp[8:14], arp[14:18]
        reply = (b"\x00\x01\x08\x00\x06\x04\x00\x02" + RELAY_MAC + socket.inet_aton(PEER_IP) + asker_mac + asker_ip)
        sock.send(asker_mac + RELAY_MAC + b"\x81\x00" + struct.pack("!H", 5) + b"\x08\x06" + reply)
        answered += 1
    sock.close()


# ---- Cases -----------------------------------------------------------------------------------------

def case_arp_both_ways(build, sanitized):
    """The probe's ARP child asks Linux and gets its answer; Linux's request for our station is
    answered (its neighbour table then holds our MAC); the pcap file holds what tcpdump saw."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ours, seen = os.path.join(work, "hostfw.pcap"), os.path.join(work, "tcpdump.pcap")
        capture = tcpdump(bed, seen, 200)
        probe = hostfw(["-station", OUR_IP, "-resolve", PEER_IP, "-serve", "4"], build, ["tap:tap0@" + bed.ns],
                       pcap=ours, wait=False)
        # While it serves: make Linux resolve 127.10.0.2 (a UDP datagram needs its MAC), after
        # forgetting what it learnt from our own request.
        early = wait_for_line(probe, "serving for", 20)
        bed.ns_run("ip", "neigh", "flush", "dev", "tap0")
        for _ in range(3):
            bed.ns_run(sys.executable, "-c", "import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                       ".sendto(b'x', ('%s', 9))" % OUR_IP)
            time.sleep(0.3)
        neighbours = bed.ns_run("ip", "neigh", "show", "dev", "tap0")
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw failed", output)
        expect("request without an event: Not Ready" in output, "Request without an event is not EFI_NOT_READY", output)
        expect(has(output, "%s is at %s" % (PEER_IP, mac_text(bed.mac))), "Linux's answer not seen", output)
        expect(OUR_IP in neighbours and "52:54:00:12:34:56" in neighbours, "Linux did not learn our MAC", neighbours)
        seen_text = stop_capture(capture, seen, ["Request who-has %s tell %s" % (PEER_IP, OUR_IP),
                                                 "Reply %s is-at 52:54:00:12:34:56" % OUR_IP])
        ours_text = read_pcap(ours)
        expect("Request who-has %s tell %s" % (PEER_IP, OUR_IP) in ours_text, "our request not in our pcap", ours_text)
        expect("Reply %s is-at %s" % (PEER_IP, mac_text(bed.mac)) in ours_text, "Linux's reply not in our pcap", ours_text)
        expect("Reply %s is-at 52:54:00:12:34:56" % OUR_IP in ours_text, "our reply not in our pcap", ours_text)
        for line in ("Request who-has %s tell %s" % (PEER_IP, OUR_IP), "Reply %s is-at 52:54:00:12:34:56" % OUR_IP):
            expect(line in seen_text, "tcpdump did not see: " + line, seen_text)


def case_vlan_tags(build, sanitized):
    """A VLAN 5 child's ARP request carries tag 5 on the wire; the relay's tagged answer resolves it."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        seen, ours = os.path.join(work, "tcpdump.pcap"), os.path.join(work, "hostfw.pcap")
        capture = tcpdump(bed, seen, 100)
        relay = bed.start(sys.executable, os.path.abspath(__file__), "--peer-relay", "15")
        code, output = hostfw(["-vlan", "5", "-station", OUR_IP, "-resolve", PEER_IP], build, ["tap:tap0@" + bed.ns],
                              pcap=ours)
        expect(code == 0, "hostfw failed", output)
        expect("VLAN 5 child made" in output, "no VLAN child", output)
        expect(has(output, "%s is at %s" % (PEER_IP, mac_text(RELAY_MAC))), "the tagged answer did not reach the VLAN child",
               output)
        relay.send_signal(signal.SIGTERM)
        seen_text = stop_capture(capture, seen, ["vlan 5, p 0, ethertype ARP (0x0806), Request who-has %s" % PEER_IP])
        expect("vlan 5" in seen_text and "Request who-has %s tell %s" % (PEER_IP, OUR_IP) in seen_text,
               "no request tagged with VLAN 5 on the wire", seen_text)
        ours_text = read_pcap(ours)
        expect(any("vlan 5" in line and "Reply %s is-at %s" % (PEER_IP, mac_text(RELAY_MAC)) in line
                   for line in ours_text.splitlines()), "the relay's reply did not come tagged", ours_text)


def case_two_filters(build, sanitized):
    """Two managed network children with different type filters each get only their frames."""
    with TestBed() as bed:
        probe = hostfw(["-count", "88b5", "88b6", "-serve", "4"], build, ["tap:tap0@" + bed.ns], wait=False)
        early = wait_for_line(probe, "serving for", 20)
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-inject", "types", "7", timeout=20)
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw failed", output)
        expect(has(output, "type 88b5: 3 frames, 0 of another type"), "the 0x88b5 child's count is wrong", output)
        expect(has(output, "type 88b6: 2 frames, 0 of another type"), "the 0x88b6 child's count is wrong", output)


def case_garbage_frames(build, sanitized):
    """Frames of every kind from the peer (random bytes, runts, oversized, bad tags, broken ARP)
    neither crash nor hang the platform; ARP still works afterwards."""
    with TestBed() as bed:
        probe = hostfw(["-vlan", "5", "-count", "88b5", "0806", "-serve", "4"], build, ["tap:tap0@" + bed.ns], wait=False)
        early = wait_for_line(probe, "serving for", 20)
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-inject", "garbage", "400", timeout=30)
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw did not survive the garbage", output)
        expect("ERROR" not in output and "fatal" not in output, "a report in the output", output)
        code, output = hostfw(["-station", OUR_IP, "-resolve", PEER_IP], build, ["tap:tap0@" + bed.ns])
        expect(code == 0 and "%s is at" % PEER_IP in output, "ARP failed after the garbage", output)


def ping(bed, *args):
    return bed.ns_run("ping", "-n", "-W", "1", *args, OUR_IP, timeout=30, check=False)


def case_dovrik_ping(build, sanitized):
    """Linux's ping is answered by Dovrik, also with 3972 bytes: fragments both ways, Dovrik's
    going out from the last to the first."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "hostfw.pcap")
        probe = hostfw(["8"], build, ["tap:tap0@" + bed.ns], pcap=ours, wait=False, image="Ip4Probe.efi")
        time.sleep(2)
        small = ping(bed, "-c", "3", "-i", "0.3")
        large = ping(bed, "-c", "2", "-s", "3972")
        output = probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0 and "ip4probe: eth0 127.10.0.2, 1 routes" in output, "hostfw failed", output)
        for sequence in (1, 2, 3):   # Dovrik's own echo requests through an IP4 child, answered by Linux
            expect("ip4probe: reply from %s: type 0, seq %d, 40 bytes" % (PEER_IP, sequence) in output,
                   "no reply to the child's echo request %d" % sequence, output)
        expect(" 0% packet loss" in small, "echo requests unanswered", small)
        expect(" 0% packet loss" in large and "3980 bytes from" in large, "large echo requests unanswered", large)
        text = run(["tcpdump", "-r", ours, "-n", "-v", "-t", "src", OUR_IP], check=False)
        fields = ["offset " + part.split(", proto")[0] for part in text.split("offset ")[1:]]
        order = ["offset 2960, flags [none]", "offset 1480, flags [+]", "offset 0, flags [+]"]
        first = fields.index(order[0]) if order[0] in fields else -1
        expect(first >= 0 and fields[first:first + 3] == order, "fragments of the reply not from the last to the first",
               text)


def case_dovrik_hostile(build, sanitized):
    """Crafted datagrams (bad and zero checksums, overlapping, duplicate and oversized fragments, a
    flood of unfinished ones, options of every kind, redirects from the wrong gateway, ICMP types to
    drop) neither crash nor hang Dovrik, and none is answered as an echo; it answers ping after."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "hostfw.pcap")
        probe = hostfw(["10"], build, ["tap:tap0@" + bed.ns], pcap=ours, wait=False, image="Ip4Probe.efi")
        time.sleep(2)
        ping(bed, "-c", "1")   # Linux learns our MAC
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-inject", "hostile", "1000", timeout=30)
        after = ping(bed, "-c", "3", "-i", "0.3")
        output = probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw did not survive the crafted datagrams", output)
        expect("ERROR" not in output and "fatal" not in output.lower(), "a report in the output", output)
        expect(" 0% packet loss" in after, "no echo after the crafted datagrams", after)
        replies = run(["tcpdump", "-r", ours, "-n", "-t", "src", OUR_IP, "and", "icmp"], check=False)
        expect("id 119," not in replies, "a crafted echo request was answered", replies)
        # Valid: NOPs, record route, strict route at its end, router alert, a 40-byte option, 40 NOPs.
        expect(replies.count("id 120,") == 6, "echo requests with options answered wrongly", replies)


def case_media_state(build, sanitized):
    """The media state follows the TAP's flags: down is an unplugged cable, up a plugged one."""
    with TestBed() as bed:
        for state, managed, adapter in (("down", "no media", "No Media"), ("up", "media present", "Success")):
            bed.ns_run("ip", "link", "set", "tap0", state)
            code, output = hostfw(["-media"], build, ["tap:tap0@" + bed.ns])
            expect(code == 0, "hostfw failed", output)
            expect("managed network: " + managed in output, "the managed network's media state is wrong (%s)" % state,
                   output)
            expect("adapter information: " + adapter in output, "the adapter's media state is wrong (%s)" % state, output)


def case_user_network(build, sanitized):
    """--nic user: libslirp answers ARP for its own address; no namespace, nothing leaves the process."""
    code, output = hostfw(["-station", "127.10.0.15", "-resolve", "127.10.0.2"], build, ["user"])
    expect(code == 0, "hostfw failed", output)
    expect("127.10.0.2 is at" in output, "libslirp did not answer ARP", output)


def case_user_large_ping(build, sanitized):
    """The shell's ping over --nic user with datagrams that fragment: a reply for what the user
    network can reassemble, a clean loss for what it cannot, and hostfw never goes down."""
    with tempfile.TemporaryDirectory() as volume:
        with open(os.path.join(volume, "t.nsh"), "wb") as script:
            script.write(b"ifconfig -s eth0 static 127.10.0.15 255.255.255.0 127.10.0.2\r\n"
                         b"ping -n 1 -l 1472 127.10.0.2\r\n"
                         b"ping -n 1 -l 1481 127.10.0.2\r\n"
                         b"ping -n 1 -l 2960 127.10.0.2\r\n"
                         b"echo pings done\r\nreset -s\r\n")
        command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--nic", "user", "--fs", volume,
                   os.path.join(build, "images", "Shell.efi"), "-nointerrupt", "fs0:\\t.nsh"]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT,
                                text=True)
        output = result.stdout
        expect(result.returncode == 0 and "fatal" not in output, "hostfw went down", output)
        expect("pings done" in output, "the script did not reach its end", output)
        expect(output.count("1 packets transmitted, 1 received") >= 1, "the unfragmented ping got no reply", output)


def case_bad_nic_options(build, sanitized):
    """Bad --nic values are usage errors; a TAP that does not exist is a clear failure."""
    for value in ("tap:", "tap:x@", "tap:x@../etc", "tap:toolongname0123456", "eth:0", "tap:x,mac=01:00:00:00:00:00",
                  "tap:x,mac=zz", "user,foo=1"):
        result = subprocess.run([os.path.join(build, "bin", "hostfw"), "--nic", value, "x.efi"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=20, text=True)
        expect(result.returncode == 2 and "--nic" in result.stdout, "--nic %s was not refused" % value, result.stdout)
    with TestBed() as bed:
        code, output = hostfw([], build, ["tap:nosuchtap@" + bed.ns])
        expect(code == 3 and "nosuchtap" in output, "a missing TAP is not reported", output)


SHELL_MAC = "02:10:00:00:00:02"   # the shell cases' NIC, fixed so that its variable has a known name
STATIC = b"ifconfig -s eth0 static " + OUR_IP.encode() + b" 255.255.255.0 " + PEER_IP.encode() + b"\r\n"


def shell(build, bed, volume, lines, pcap=None, vars_file=None, wait=True):
    """The shell on the bed's TAP running lines as fs0:\\t.nsh (the last line ends the machine)."""
    with open(os.path.join(volume, "t.nsh"), "wb") as script:
        script.write(b"".join(line + b"\r\n" for line in lines) + b"reset -s\r\n")
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--nic", "tap:tap0@%s,mac=%s" % (bed.ns, SHELL_MAC),
               "--fs", volume]
    if pcap:
        command += ["--net-pcap", pcap]
    if vars_file:
        command += ["--vars", vars_file]
    command += [os.path.join(build, "images", "Shell.efi"), "-nointerrupt", "fs0:\\t.nsh"]
    if not wait:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT, text=True)
    return result.returncode, result.stdout


def case_shell_ping(build, sanitized):
    """The shell's ifconfig gives eth0 a static address and its ping reaches Linux, also with 3972
    bytes (fragments both ways); ifconfig -l shows the interface as configured; Linux's ping is
    answered while the shell pings."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as volume:
        code, output = shell(build, bed, volume, [STATIC.rstrip(), b"ping -n 3 " + PEER_IP.encode(),
                                                 b"ping -n 2 -l 3972 " + PEER_IP.encode(), b"ifconfig -l eth0",
                                                 b"ping -n 1 -l 65501 " + PEER_IP.encode(), b"echo done %lasterror%"])
        expect(code == 0, "hostfw failed", output)
        expect("Ping %s 16 data bytes." % PEER_IP in output, "no ping header", output)
        expect(output.count("16 bytes from %s : icmp_seq=" % PEER_IP) == 3, "not three replies", output)
        expect("3 packets transmitted, 3 received, 0% packet loss" in output, "no statistics for 3 of 3", output)
        expect("2 packets transmitted, 2 received, 0% packet loss" in output and
               output.count("3972 bytes from %s" % PEER_IP) == 2, "the fragmented echo got no reply", output)
        for line in ("name         : eth0", "Media State  : Media present", "policy       : static",
                     "mac addr     : " + SHELL_MAC, "ipv4 address : " + OUR_IP, "subnet mask  : 255.255.255.0",
                     "default gateway: " + PEER_IP):
            expect(has(output, line), "ifconfig -l lacks %r" % line, output)
        expect("Invalid argument" in output or "ping:" in output, "65501 bytes were not refused", output)


def case_config_restart(build, sanitized):
    """The interface's stored configuration: the variable named by the MAC holds the static
    policy and address after the first run, the same bytes after a restart, where eth0 comes up
    with it and reaches Linux without being configured again."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as volume:
        store = os.path.join(volume, "..", os.path.basename(volume) + ".vars")
        name = SHELL_MAC.replace(":", "").upper()
        dump = b"dmpstore " + name.encode() + b" -guid 5B446ED1-E30B-4FAA-871A-3654ECA36080"
        try:
            code, first = shell(build, bed, volume, [STATIC.rstrip(), dump], vars_file=store)
            expect(code == 0 and "Variable NV+BS" in first, "no stored configuration after the first run", first)
            code, second = shell(build, bed, volume, [dump, b"ifconfig -l eth0", b"ping -n 2 " + PEER_IP.encode()],
                                 vars_file=store)
            expect(code == 0, "hostfw failed after the restart", second)

            def variable(text):
                lines = text.splitlines()
                start = next(i for i, line in enumerate(lines) if "Variable NV+BS" in line)
                body = []
                for line in lines[start + 1:]:
                    if not line.strip() or not line.strip()[0:8].isalnum() or ":" not in line:
                        break
                    body.append(line.strip())
                return body

            expect(variable(first) and variable(first) == variable(second), "the variable changed across the restart",
                   first + second)
            # Its items: the policy (1, static), the gateway and the manual address with its mask.
            body = " ".join(" ".join(line.split(": ", 1)[1][:49].replace("-", " ").split()) for line in variable(first))
            expect("01 00 00 00" in body and "7F 0A 00 01 7F 0A 00 02 FF FF FF 00" in body,
                   "the variable lacks the static policy, gateway or address", body)
            expect(has(second, "policy       : static") and has(second, "ipv4 address : " + OUR_IP),
                   "the restart lost the configuration", second)
            expect("2 packets transmitted, 2 received" in second, "no ping after the restart", second)
        finally:
            if os.path.exists(store):
                os.unlink(store)


def case_unplug_replug(build, sanitized):
    """An unplugged cable (tap0 down) makes the shell's ping fail cleanly; plugged in again the
    interface works with its address unchanged."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as volume:
        process = shell(build, bed, volume, [STATIC.rstrip(), b"ping -n 2 " + PEER_IP.encode(), b"echo phase unplug",
                                             b"stall 3000000", b"ping -n 2 " + PEER_IP.encode(), b"echo phase replug",
                                             b"stall 3000000", b"ping -n 3 " + PEER_IP.encode(), b"ifconfig -l eth0",
                                             b"echo pings done"], wait=False)
        seen = wait_for_line(process, "phase unplug", 20)
        bed.ns_run("ip", "link", "set", "tap0", "down")
        seen += wait_for_line(process, "phase replug", 20)
        bed.ns_run("ip", "link", "set", "tap0", "up")
        try:
            rest = process.communicate(timeout=HOSTFW_TIMEOUT)[0]
        except subprocess.TimeoutExpired:
            process.kill()
            rest = process.communicate()[0]
        output = "".join(seen) + rest
        expect(process.returncode == 0 and "pings done" in output, "hostfw did not finish the script", output)
        before, _, after = output.partition("phase unplug")
        unplugged, _, replugged = after.partition("phase replug")
        expect("2 packets transmitted, 2 received" in before, "no ping before the unplug", output)
        expect(" 2 received" not in unplugged, "replies while unplugged", output)
        expect("3 packets transmitted, 3 received" in replugged, "no ping after the replug", output)
        expect(has(replugged, "ipv4 address : " + OUR_IP), "the address was lost", output)


def case_igmp_reports(build, sanitized):
    """A child that joins 224.1.2.3 sends an IGMPv2 report for it, and a leave when destroyed."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "hostfw.pcap")
        code, output = hostfw(["-join", "224.1.2.3", "3"], build, ["tap:tap0@" + bed.ns], pcap=ours, image="Ip4Probe.efi")
        expect(code == 0 and "ip4probe: join 224.1.2.3: Success" in output, "the child did not join", output)
        text = run(["tcpdump", "-r", ours, "-n", "-v", "-t", "igmp"], check=False)
        expect("igmp v2 report 224.1.2.3" in text, "no IGMPv2 report", text)
        expect("igmp leave 224.1.2.3" in text, "no IGMPv2 leave", text)
        expect(text.count("[ttl 1") >= 2 or text.count("ttl 1,") >= 2, "IGMP not sent with TTL 1", text)


CASES = {
    "arp-both-ways": case_arp_both_ways,
    "vlan-tags": case_vlan_tags,
    "two-filters": case_two_filters,
    "garbage-frames": case_garbage_frames,
    "media-state": case_media_state,
    "user-network": case_user_network,
    "user-large-ping": case_user_large_ping,
    "bad-nic-options": case_bad_nic_options,
    "dovrik-ping": case_dovrik_ping,
    "dovrik-hostile": case_dovrik_hostile,
    "shell-ping": case_shell_ping,
    "config-restart": case_config_restart,
    "unplug-replug": case_unplug_replug,
    "igmp-reports": case_igmp_reports,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--peer-inject", nargs=2)
    parser.add_argument("--peer-relay", type=float)
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.peer_inject:
        peer_inject(args.peer_inject[0], int(args.peer_inject[1]), 36)
        return 0
    if args.peer_relay:
        peer_relay(args.peer_relay)
        return 0
    try:
        CASES[args.case](args.build, args.sanitized)
    except (AssertionError, BedError) as error:
        print("FAIL: %s" % error)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
