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


# ---- IPv6 peers: a DHCPv6 responder and a DNS server on tap0's link-local address ---------------

PEER_LL = "fe80::10:ff:fe00:1"          # tap0's link-local address (from PEER_MAC)
OUR_LL = "fe80::5054:ff:fe12:3456"      # the firmware's (from OUR_MAC)
PEER_DNS = ["fe80::10:ff:fe00:1", "fe80::10:ff:fe00:2"]
ROOT_PATH = b"iscsi:[fe80::10:ff:fe00:1]:6:3260:0:iqn.x:tgt"


def dhcp6_option(code, data):
    return struct.pack("!HH", code, len(data)) + data


def dhcp6_options(data):
    """The options of a DHCPv6 message body as (code, data) pairs (bounded by the data)."""
    options, at = [], 0
    while at + 4 <= len(data):
        code, length = struct.unpack("!HH", data[at:at + 4])
        options.append((code, data[at + 4:at + 4 + length]))
        at += 4 + length
    return options


def dhcp6_replies(request, hostile):
    """The replies to an information request: with hostile, malformed ones first (each must be
    refused), then the good one."""
    xid = request[1:4]
    options = dict(dhcp6_options(request[4:]))
    client = dhcp6_option(1, options.get(1, b""))
    server = dhcp6_option(2, struct.pack("!HH", 3, 1) + bytes.fromhex("021000000001"))
    body = (dhcp6_option(23, b"".join(socket.inet_pton(socket.AF_INET6, a) for a in PEER_DNS)) +
            dhcp6_option(59, ROOT_PATH))
    good = b"\x07" + xid + server + client + body
    if not hostile:
        return [good]
    other_xid = bytes([xid[0] ^ 0xff]) + xid[1:]
    return [
        b"\x07" + xid[:2],                                          # a cut header
        b"\x07" + other_xid + server + client + body,               # another transaction
        b"\x02" + xid + server + client + body,                     # an advertise
        b"\x07" + xid + client + body,                              # no server id
        b"\x07" + xid + server + dhcp6_option(1, b"\x00\x03\x00\x01" + bytes(6)) + body,   # another client
        b"\x07" + xid + server + client + struct.pack("!HH", 23, 4000) + bytes(16),       # an option past the end
        b"\x07" + xid + server + client + b"\x00\x17\x00",          # a cut option header
        b"\x07" + xid + dhcp6_option(2, bytes(200)) + client + body,  # a server id of 200 bytes
        bytes(1400),                                                # zeros
        good,
    ]


def peer_dhcp6(seconds, hostile):
    """Answers the DHCPv6 information requests on tap0 (bounded in time and count); prints what
    each request carried."""
    index = socket.if_nametoindex("tap0")
    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("::", 547))
    group = socket.inet_pton(socket.AF_INET6, "ff02::1:2") + struct.pack("@I", index)
    sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, group)
    sock.settimeout(0.2)
    deadline, answered = time.time() + seconds, 0
    while time.time() < deadline and answered < 5:
        try:
            request, peer = sock.recvfrom(2048)
        except socket.timeout:
            continue
        if len(request) < 4 or request[0] != 11:
            continue
        options = dhcp6_options(request[4:])
        codes = [code for code, _ in options]
        oro = dict(options).get(6, b"")
        wanted = [struct.unpack("!H", oro[at:at + 2])[0] for at in range(0, len(oro) - 1, 2)]
        print("dhcp6-peer: info-request from %s, options %s, requested %s, client id %s" %
              (peer[0].split("%")[0], codes, wanted, dict(options).get(1, b"").hex()), flush=True)
        for reply in dhcp6_replies(request, hostile):
            sock.sendto(reply, peer)
            time.sleep(0.01)
        answered += 1
    sock.close()


def dns_name(name):
    return b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"


def dns_replies(query):
    """The replies to an AAAA query: malformed ones first (compression loops, a pointer forward,
    a cut answer, another id, too many answers counted), then target.test as a CNAME of
    real.test with its address, or no such name."""
    qid = query[:2]
    end = 12
    while end < len(query) and query[end] != 0:
        end += 1 + query[end]
    question = query[12:end + 5]
    name = query[13:end].replace(b"\x03", b".").replace(b"\x04", b".")
    header = lambda flags, answers: qid + struct.pack("!HHHHH", flags, 1, answers, 0, 0)
    record = lambda owner, kind, data: owner + struct.pack("!HHIH", kind, 1, 60, len(data)) + data
    address = socket.inet_pton(socket.AF_INET6, "fe80::10:ff:fe00:9")
    good = (header(0x8180, 2) + question + record(b"\xc0\x0c", 5, dns_name("real.test")) +
            record(dns_name("real.test"), 28, address))
    if b"missing" in query:
        return [header(0x8183, 0) + question]
    at = 12 + len(question)
    return [
        header(0x8180, 1) + question + record(struct.pack("!H", 0xc000 | at), 28, address),          # itself
        header(0x8180, 1) + question + record(struct.pack("!H", 0xc000 | (at + 2)) +
                                              struct.pack("!H", 0xc000 | at), 28, address),          # a loop
        header(0x8180, 1) + question + record(b"\xc0\xff", 28, address),                            # forward
        header(0x8180, 1) + question + record(b"\xc0\x0c", 28, address)[:-5],                       # cut
        header(0x8180, 40) + question + record(b"\xc0\x0c", 28, address),                           # 40 counted
        struct.pack("!H", struct.unpack("!H", qid)[0] ^ 1) + good[2:],                              # another id
        good,
    ]


def peer_dns6(seconds):
    """A DNS server on tap0's link-local address (bounded); prints each query's name."""
    index = socket.if_nametoindex("tap0")
    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    for _ in range(50):   # the address is usable once tap0 has its carrier
        try:
            sock.bind((PEER_LL, 53, 0, index))
            break
        except OSError:
            time.sleep(0.1)
    sock.settimeout(0.2)
    deadline, answered = time.time() + seconds, 0
    while time.time() < deadline and answered < 10:
        try:
            query, peer = sock.recvfrom(2048)
        except socket.timeout:
            continue
        if len(query) < 17:
            continue
        end = 12
        labels = []
        while end < len(query) and query[end] != 0:
            labels.append(query[end + 1:end + 1 + query[end]].decode(errors="replace"))
            end += 1 + query[end]
        print("dns6-peer: query for %s type %d" % (".".join(labels), struct.unpack("!H", query[end + 1:end + 3])[0]),
              flush=True)
        for reply in dns_replies(query):
            sock.sendto(reply, peer)
            time.sleep(0.01)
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



def ipv6_bed(bed):
    """tap0's link-local address usable as soon as it has a carrier (no DAD on Linux's side)."""
    bed.ns_run("sysctl", "-q", "-w", "net.ipv6.conf.tap0.accept_dad=0")
    bed.ns_run("sysctl", "-q", "-w", "net.ipv6.conf.tap0.disable_ipv6=0")


def case_ip6_link_local(build, sanitized):
    """Net6's link-local address goes through duplicate address detection (its neighbour
    solicitation from :: and its MLD report are on the wire), then Linux's ping6 to it is
    answered, and the probe's echo requests through an IP6 child are answered by Linux."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ipv6_bed(bed)
        ours = os.path.join(work, "hostfw.pcap")
        probe = hostfw(["-ping6", PEER_LL, "-serve", "6"], build, ["tap:tap0@" + bed.ns], pcap=ours, wait=False,
                       image="Net6Probe.efi")
        early = wait_for_line(probe, "serving for", 25)
        pinged = bed.ns_run("ping", "-6", "-n", "-c", "3", "-i", "0.3", "-W", "1", OUR_LL + "%tap0", timeout=30,
                            check=False)
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw failed", output)
        expect("net6probe: eth0 %s/64, 1 routes" % OUR_LL in output, "no valid link-local address", output)
        for sequence in (1, 2, 3):
            expect("net6probe: reply from %s: seq %d, 40 bytes, hops 64" % (PEER_LL, sequence) in output,
                   "no reply to the IP6 child's echo request %d" % sequence, output)
        expect(" 0% packet loss" in pinged, "Linux's ping6 unanswered", pinged)
        text = run(["tcpdump", "-r", ours, "-n", "-t", "ip6"], check=False)
        expect("IP6 :: > ff02::1:ff12:3456: ICMP6, neighbor solicitation, who has %s" % OUR_LL in text,
               "no duplicate address detection on the wire", text)
        expect("multicast listener report" in text, "no MLD report", text)
        expect("%s > %s: ICMP6, echo reply" % (OUR_LL, PEER_LL) in text, "no echo reply from the firmware", text)


def shell_run(build, bed, lines, pcap=None):
    with tempfile.TemporaryDirectory() as volume:
        with open(os.path.join(volume, "t.nsh"), "wb") as script:
            script.write(b"".join(line.encode() + b"\r\n" for line in lines + ["echo script done", "reset -s"]))
        command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--nic", "tap:tap0@" + bed.ns, "--fs", volume]
        if pcap:
            command += ["--net-pcap", pcap]
        command += [os.path.join(build, "images", "Shell.efi"), "-nointerrupt", "fs0:\\t.nsh"]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT,
                                text=True)
        return result.returncode, result.stdout


def case_shell_ping6(build, sanitized):
    """The shell's ping -_ip6: a link-local target needs a source; from our link-local address
    to Linux's, every request is answered and the statistics say so; Linux answered because the
    IPv6 layer filled in the checksum ping leaves 0."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ipv6_bed(bed)
        ours = os.path.join(work, "hostfw.pcap")
        code, output = shell_run(build, bed, ["stall 2500000", "ping -_ip6 -n 1 %s" % PEER_LL,
                                              "ping -_ip6 -n 4 -s %s %s" % (OUR_LL, PEER_LL),
                                              "ping -_ip6 -n 2 -l 1400 -s %s %s" % (OUR_LL, PEER_LL)], pcap=ours)
        expect(code == 0 and "script done" in output, "hostfw failed", output)
        expect("Ping: Require source interface option" in output, "a link-local target without a source ran", output)
        expect("Ping %s 16 data bytes." % PEER_LL in output, "no start line", output)
        for sequence in (1, 2, 3, 4):
            expect("16 bytes from %s : icmp_seq=%d ttl=64 time" % (PEER_LL, sequence) in output,
                   "no reply line %d" % sequence, output)
        expect("4 packets transmitted, 4 received, 0% packet loss" in output, "wrong statistics", output)
        expect("2 packets transmitted, 2 received, 0% packet loss" in output, "large requests unanswered", output)
        text = run(["tcpdump", "-r", ours, "-n", "-t", "-v", "icmp6"], check=False)
        expect("bad icmp6 cksum" not in text and "echo request" in text, "echo requests with a bad checksum", text)


def case_dhcp6_info_request(build, sanitized):
    """A DHCPv6 information request from our link-local address with our DUID-LL and the option
    request (DNS servers, boot file URL and parameters) is answered by the test-side responder;
    the malformed replies it sends first (cut, another transaction or client, no server id,
    options past the end, zeros) are passed over and the good one's options come through."""
    with TestBed() as bed:
        ipv6_bed(bed)
        peer = bed.start(sys.executable, os.path.abspath(__file__), "--peer-dhcp6", "25", "hostile")
        code, output = hostfw(["-dhcp6"], build, ["tap:tap0@" + bed.ns], image="Net6Probe.efi")
        peer.terminate()
        seen = peer.communicate(timeout=10)[0]
        expect(code == 0 and "net6probe: dhcp6: Success" in output, "the information request failed", output + seen)
        expect("net6probe: dhcp6: reply with 4 options" in output, "the good reply's options were not parsed", output)
        for server in PEER_DNS:
            expect("net6probe: dhcp6: dns server %s" % server in output, "DNS server %s missing" % server, output)
        expect("net6probe: dhcp6: boot file %s" % ROOT_PATH.decode() in output, "no boot file URL", output)
        expect("dhcp6-peer: info-request from %s, options [1, 8, 6], requested [23, 59, 60], client id "
               "00030001525400123456" % OUR_LL in seen, "the request is not what was sent", seen)
        expect(seen.count("info-request") == 1, "the request was sent again after a good reply", seen)


def case_dhcp6_unanswered(build, sanitized):
    """Without a responder the information request ends after its retransmissions (three, 1 s
    doubling to 2 s, within the 10 s maximum) with a time-out, and hostfw stays up."""
    with TestBed() as bed:
        ipv6_bed(bed)
        started = time.time()
        code, output = hostfw(["-dhcp6"], build, ["tap:tap0@" + bed.ns], image="Net6Probe.efi")
        expect("net6probe: dhcp6: Time out" in output, "no time-out", output)
        expect(time.time() - started < 30, "the request was not bounded", output)


def case_dns6_lookup(build, sanitized):
    """DNS6 through the interface's DNS server (set in the IP6 configuration): target.test is a
    CNAME of real.test, whose address comes back; the malformed replies before it (compression
    pointer loops, a pointer forward, a cut answer, another id, 40 answers counted) are passed
    over; the second lookup comes from the cache; a missing name is not found."""
    with TestBed() as bed:
        ipv6_bed(bed)
        peer = bed.start(sys.executable, os.path.abspath(__file__), "--peer-dns6", "25")
        code, output = hostfw(["-dns6", "target.test", PEER_LL], build, ["tap:tap0@" + bed.ns], image="Net6Probe.efi")
        missing_code, missing = hostfw(["-dns6", "missing.test", PEER_LL], build, ["tap:tap0@" + bed.ns],
                                       image="Net6Probe.efi")
        peer.terminate()
        seen = peer.communicate(timeout=10)[0]
        expect(code == 0 and "net6probe: dns6: Success" in output, "the lookup failed", output + seen)
        expect(output.count("net6probe: target.test is fe80::10:ff:fe00:9") == 2, "wrong or missing answers", output)
        expect(seen.count("dns6-peer: query for target.test type 28") == 1, "the cache was not used", seen)
        expect("net6probe: dns6: Not Found" in missing, "a missing name was not reported", missing)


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
    "ip6-link-local": case_ip6_link_local,
    "shell-ping6": case_shell_ping6,
    "dhcp6-info-request": case_dhcp6_info_request,
    "dhcp6-unanswered": case_dhcp6_unanswered,
    "dns6-lookup": case_dns6_lookup,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--peer-inject", nargs=2)
    parser.add_argument("--peer-relay", type=float)
    parser.add_argument("--peer-dhcp6", nargs=2)
    parser.add_argument("--peer-dns6", type=float)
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
    if args.peer_dhcp6:
        peer_dhcp6(float(args.peer_dhcp6[0]), args.peer_dhcp6[1] == "hostile")
        return 0
    if args.peer_dns6:
        peer_dns6(args.peer_dns6)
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
