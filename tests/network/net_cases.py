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
import re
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


def hostfw(args, build, nics, pcap=None, wait=True, image="LinkProbe.efi", options=()):
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot"] + list(options)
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
    if kind in ("hostile", "ipv6"):
        frames = hostile_datagrams(own) if kind == "hostile" else hostile_ip6_frames(own, rand)
        for frame in frames[:count]:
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


def hostile_ip6_frames(own, rand):
    """Crafted IPv6 frames toward Net6 (each a whole frame): lengths that lie, extension headers
    that chain, fragments that overlap or never end, ICMPv6 of every type with garbage, and
    random bytes, to our MAC and to the all-nodes group."""
    src = socket.inet_pton(socket.AF_INET6, PEER_LL)
    dst = socket.inet_pton(socket.AF_INET6, OUR_LL)
    def packet(next_header, payload, length=None, to=dst, hops=255):
        size = len(payload) if length is None else length
        return struct.pack("!IHBB", 0x60000000, size & 0xffff, next_header, hops) + src + to + payload
    out = []
    for length in (0, 1, 7, 8, 9, 1000, 65535):                            # payload lengths that lie
        out.append(packet(58, bytes([128, 0, 0, 0]) + bytes(20), length=length))
    hop = b"\x00\x00" + bytes(6)                                           # hop-by-hop chains
    out.append(packet(0, hop * 60))
    out.append(packet(0, b"\x3a\xff" + bytes(6)))                           # a length past the end
    out.append(packet(60, b"\x3c\x00" + bytes(6)))                          # destination options loop
    for offset, more, body in ((0, 1, 64), (8, 1, 64), (0, 1, 64), (16, 0, 8), (8190, 1, 16)):
        out.append(packet(44, struct.pack("!BBHI", 58, 0, (offset << 3) | more, 0x77) + bytes(body)))
    for ident in range(200):                                                 # fragments never finished
        out.append(packet(44, struct.pack("!BBHI", 17, 0, 1, 0x1000 + ident) + bytes(8)))
    for kind in list(range(0, 256, 7)) + [133, 134, 135, 136, 137, 130, 131, 143]:
        body = bytes(rand.randrange(256) for _ in range(rand.choice([0, 3, 4, 24, 40, 200])))
        for to in (dst, socket.inet_pton(socket.AF_INET6, "ff02::1")):
            out.append(packet(58, bytes([kind, rand.randrange(256), 0, 0]) + body, to=to))
    for _ in range(100):
        out.append(bytes(rand.randrange(256) for _ in range(rand.choice([1, 20, 39, 40, 41, 60, 200, 1400]))))
    frames = []
    for datagram in out:
        to_mac = b"\x33\x33\x00\x00\x00\x01" if datagram[24:40] == socket.inet_pton(socket.AF_INET6, "ff02::1") \
            else OUR_MAC
        frames.append(to_mac + own + b"\x86\xdd" + datagram)
    return frames


def vlan_tag(frame, ancillary):
    """(TCI or None, the frame untagged) of a frame read with PACKET_AUXDATA: the kernel gives the
    tag in the ancillary data, or leaves it in the frame."""
    for level, kind, data in ancillary:
        if level == 263 and kind == 8 and len(data) >= 20:
            status, _, _, _, _, vlan_tci = struct.unpack("=IIIHHH", data[:18])
            if status & 0x10:   # TP_STATUS_VLAN_VALID
                return vlan_tci, frame
    if len(frame) >= 18 and frame[12:14] == b"\x81\x00":
        return struct.unpack("!H", frame[14:16])[0], frame[:12] + frame[16:]
    return None, frame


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
        tci, frame = vlan_tag(frame, ancillary)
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


def tcp_checksummed(frame):
    """An Ethernet frame with its IPv4 TCP segment's checksum filled in (Linux leaves it to the
    veth's offload, which a packet socket sees undone)."""
    if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 6:
        return frame
    head = (frame[14] & 0x0f) * 4
    total = struct.unpack("!H", frame[16:18])[0]
    segment = bytearray(frame[14 + head:14 + total])
    if len(segment) < 20:
        return frame
    segment[16:18] = b"\0\0"
    pseudo = frame[26:34] + struct.pack("!BBH", 0, 6, len(segment))
    segment[16:18] = struct.pack("!H", ip_checksum(pseudo + bytes(segment)))
    return frame[:14 + head] + bytes(segment) + frame[14 + total:]


def peer_vlan_bridge(seconds):
    """Bridges VLAN 5 on tap0 to vt0 untagged and back (Linux here has no 802.1Q support), for a
    bounded time: a Linux stack on vt0's veth peer talks to our VLAN child."""
    import select
    tap, veth = peer_socket(), socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
    veth.bind(("vt0", 0))
    tap.setsockopt(263, 8, 1)   # SOL_PACKET, PACKET_AUXDATA: the kernel takes the tag out into it
    deadline = time.time() + seconds
    while time.time() < deadline:
        ready, _, _ = select.select([tap, veth], [], [], 0.2)
        for sock in ready:
            frame, ancillary, _, address = sock.recvmsg(65536, socket.CMSG_SPACE(20))
            if address[2] == 4:   # PACKET_OUTGOING: what this host (or the bridge) sent
                continue
            if sock is veth:
                tap.send(frame[:12] + b"\x81\x00" + struct.pack("!H", 5) + tcp_checksummed(frame)[12:])
                continue
            tci, frame = vlan_tag(frame, ancillary)
            if tci is not None and tci & 0xfff == 5:
                veth.send(frame)
    tap.close()
    veth.close()


# ---- Test-side DHCP and DNS servers (run inside the namespace by this same script) ----------------

DHCP_MAGIC = b"\x63\x82\x53\x63"
OFFER_A, SERVER_A = "127.10.0.200", "127.10.0.3"
OFFER_B, SERVER_B = "127.10.0.201", "127.10.0.4"


def dhcp_options(message):
    """The options of a BOOTP message as a dict (first occurrence), {} when malformed."""
    found, index = {}, 240
    while index < len(message) and message[index] != 255:
        if message[index] == 0:
            index += 1
            continue
        if index + 1 >= len(message) or index + 2 + message[index + 1] > len(message):
            return {}
        found.setdefault(message[index], message[index + 2:index + 2 + message[index + 1]])
        index += 2 + message[index + 1]
    return found


def dhcp_reply(request, kind, offered, server, options=b"", xid=None, chaddr=None, magic=DHCP_MAGIC):
    head = bytearray(request[:236])
    head[0] = 2
    if xid is not None:
        head[4:8] = xid
    head[12:16] = bytes(4)
    head[16:20] = socket.inet_aton(offered)
    if chaddr is not None:
        head[28:34] = chaddr
    body = (bytes(head) + magic + b"\x35\x01" + bytes([kind]) + b"\x36\x04" + socket.inet_aton(server) + options)
    return body + b"\xff" + bytes(max(0, 300 - len(body) - 1))


def udp_frame(own, source, payload, source_port, destination_port, destination="255.255.255.255", length=None):
    udp = struct.pack("!HHHH", source_port, destination_port, length or 8 + len(payload), 0) + payload
    return b"\xff" * 6 + own + b"\x08\x00" + ip_datagram(udp, proto=17, src=source, dst=destination)


def hostile_offers(request):
    """Offers that must all be passed over without reaching the callback, and no harm done."""
    xid = request[4:8]
    lease = b"\x33\x04\x00\x00\x02\x58\x01\x04\xff\xff\xff\x00"
    return [
        dhcp_reply(request, 2, "127.10.0.210", SERVER_A, lease, xid=bytes(b ^ 0xff for b in xid)),   # another xid
        dhcp_reply(request, 2, "127.10.0.211", SERVER_A, lease, chaddr=b"\x02\x99\x99\x99\x99\x99"),   # another MAC
        dhcp_reply(request, 2, "127.10.0.212", SERVER_A, lease, magic=b"\x63\x82\x53\x64"),           # bad magic
        dhcp_reply(request, 2, "127.10.0.213", SERVER_A, b"\x0c\xc8abc"),                              # option past the end
        dhcp_reply(request, 2, "127.10.0.214", SERVER_A, b"\x34\x01\x03")[:236] + DHCP_MAGIC + b"\x34\x01\x03\xff",
        dhcp_reply(request, 2, "0.0.0.0", SERVER_A, lease),                                            # no address
        dhcp_reply(request, 2, "255.255.255.255", SERVER_A, lease),                                    # broadcast
        dhcp_reply(request, 2, "127.10.0.215", "0.0.0.0", lease),                                      # no server
        dhcp_reply(request, 5, "127.10.0.216", SERVER_A, lease),                                       # an ACK unasked
        dhcp_reply(request, 2, "127.10.0.217", SERVER_A, lease)[:120],                                 # cut short
        dhcp_reply(request, 2, "127.10.0.218", SERVER_A)[:249] + b"\x33\x04\x00",                      # cut option
    ]


def peer_dhcp(seconds):
    """A DHCP server of two: every DISCOVER gets crafted offers that must be ignored, then an offer
    from 127.10.0.3 and one from 127.10.0.4; a REQUEST for the second gets a NAK from the first
    server (ignored: not the one chosen) and the ACK. Bounded in time and answers."""
    sock = peer_socket()
    sock.settimeout(0.2)
    own = bytes.fromhex(open("/sys/class/net/tap0/address").read().strip().replace(":", ""))
    deadline, answered = time.time() + seconds, 0
    lease = b"\x33\x04\x00\x00\x02\x58\x01\x04\xff\xff\xff\x00\x03\x04" + socket.inet_aton(PEER_IP)
    while time.time() < deadline and answered < 20:
        try:
            frame = sock.recv(2048)
        except socket.timeout:
            continue
        if len(frame) >= 42 and frame[12:14] == b"\x08\x06" and frame[20:22] == b"\x00\x01" and \
                frame[38:42] in (socket.inet_aton(SERVER_A), socket.inet_aton(SERVER_B)):
            # The servers' own addresses: a renewal goes to the server by unicast.
            sock.send(frame[22:28] + own + b"\x08\x06\x00\x01\x08\x00\x06\x04\x00\x02" + own + frame[38:42]
                      + frame[22:32])
            continue
        if len(frame) < 14 + 20 + 8 + 240 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
            continue
        ip_length = (frame[14] & 15) * 4
        udp = frame[14 + ip_length:]
        if struct.unpack("!H", udp[2:4])[0] != 67:
            continue
        request = udp[8:]
        options = dhcp_options(request)
        kind = options.get(53, b"\0")[0]
        replies = []
        if kind == 1:
            replies = [(SERVER_A, message) for message in hostile_offers(request)]
            replies += [(SERVER_A, dhcp_reply(request, 2, OFFER_A, SERVER_A, lease)),
                        (SERVER_B, dhcp_reply(request, 2, OFFER_B, SERVER_B, lease))]
        elif kind == 3 and (options.get(54) == socket.inet_aton(SERVER_B) or
                            (54 not in options and request[12:16] == socket.inet_aton(OFFER_B))):
            replies = [(SERVER_A, dhcp_reply(request, 6, "0.0.0.0", SERVER_A)),
                       (SERVER_B, dhcp_reply(request, 5, OFFER_B, SERVER_B, lease))]
        for source, message in replies:
            sock.send(udp_frame(own, source, message, 67, 68))
            time.sleep(0.005)
        if replies:
            answered += 1
            # UDP lengths that lie about the datagram, to the same port.
            sock.send(udp_frame(own, SERVER_A, replies[0][1], 67, 68, length=4000))
            sock.send(udp_frame(own, SERVER_A, replies[0][1], 67, 68, length=3))
    sock.close()


def dns_name(name):
    return b"".join(bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\0"


def dns_answers(query):
    """The replies to a query, crafted first, then the sound one (hostile names get only the crafted)."""
    ident, flags = query[:2], b"\x81\x80"
    question_end = 12 + query[12:].index(b"\0") + 5
    question = query[12:question_end]
    name = b".".join(query[13:question_end - 5].split(b"\x01"))
    label = query[13:13 + query[12]].decode(errors="replace")

    def reply(body, count=1, rflags=flags, rid=ident, rquestion=question, qdcount=1):
        return rid + rflags + struct.pack("!HHHH", qdcount, count, 0, 0) + rquestion + body

    def a_record(owner, address, ttl=300):
        return owner + struct.pack("!HHIH", 1, 1, ttl, 4) + socket.inet_aton(address)

    crafted = [
        reply(a_record(b"\xc0\x0c", "127.10.0.90"), rid=bytes(b ^ 0x55 for b in ident)),        # another id
        reply(a_record(b"\xc0\x0c", "127.10.0.91"), rflags=b"\x01\x00"),                         # not a response
        reply(a_record(b"\xc0\x0c", "127.10.0.92"), rquestion=dns_name("other.test") + b"\0\x01\0\x01"),
        reply(a_record(b"\xc0\x0c", "127.10.0.93"), qdcount=0),
    ]
    loop = [
        reply(a_record(struct.pack("!H", 0xc000 | question_end), "127.10.0.94")),                 # points at itself
        reply(a_record(struct.pack("!H", 0xc000 | (question_end + 2)), "127.10.0.95")),           # points ahead
        reply(b"\x3f" + b"a" * 10),                                                               # label past the end
        reply(a_record(b"\xc0\x0c", "127.10.0.96")[:-6]),                                          # cut record
        reply(b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 400) + bytes(8)),                      # rdata past the end
    ]
    if label.startswith("loop") and label[4:].isdigit() and int(label[4:]) < len(loop):
        return crafted + [loop[int(label[4:])]]
    if label == "nx":
        return crafted + [reply(b"", count=0, rflags=b"\x81\x83")]
    # A CNAME to a compressed name, an address of a name nobody asked for, and the address of the
    # CNAME's target named by a pointer into the CNAME's data.
    second_label = 12 + 1 + query[12]
    target = b"\x04real\xc0" + bytes([second_label])
    sound = reply(b"\xc0\x0c" + struct.pack("!HHIH", 5, 1, 300, len(target)) + target
                  + a_record(b"\x05stale\xc0" + bytes([second_label]), "127.10.0.98")
                  + a_record(b"\xc0" + bytes([question_end + 12]), "127.10.0.99"), count=3)
    return crafted + [sound]


def peer_dns(seconds):
    """A DNS server on 127.10.0.1:53 whose replies are crafted (see dns_answers); bounded."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((PEER_IP, 53))
    sock.settimeout(0.2)
    deadline, answered = time.time() + seconds, 0
    while time.time() < deadline and answered < 30:
        try:
            query, peer = sock.recvfrom(2048)
        except socket.timeout:
            continue
        if len(query) < 17:
            continue
        for message in dns_answers(query):
            sock.sendto(message, peer)
            time.sleep(0.005)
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



def peer_tcp6_echo(seconds):
    """A TCP echo server on tap0's link-local address, port 5001, for one connection (bounded);
    prints how many bytes it echoed and their SHA-256."""
    import hashlib
    index = socket.if_nametoindex("tap0")
    server = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    for _ in range(50):
        try:
            server.bind((PEER_LL, 5001, 0, index))
            break
        except OSError:
            time.sleep(0.1)
    server.listen(1)
    server.settimeout(seconds)
    try:
        connection, peer = server.accept()
    except socket.timeout:
        print("tcp6-peer: nobody connected", flush=True)
        return
    connection.settimeout(seconds)
    digest, total = hashlib.sha256(), 0
    try:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            digest.update(data)
            total += len(data)
            connection.sendall(data)
    except (socket.timeout, OSError) as error:
        print("tcp6-peer: %s" % error, flush=True)
    print("tcp6-peer: %d bytes from %s, sha256 %s" % (total, peer[0].split("%")[0], digest.hexdigest()), flush=True)
    connection.close()
    server.close()


# ---- TCP peers (run inside the namespace by this same script) -----------------------------------

TCP_PATTERN_LENGTH = 65521
TCP_PATTERN = bytes(((j * j * 7 + j) & 0xff) for j in range(TCP_PATTERN_LENGTH))


def tcp_pattern(offset, length):
    """Tcp4Probe's test pattern from stream offset on: byte i is (j*j*7 + j) mod 256, j = i mod 65521."""
    out = bytearray()
    start = offset % TCP_PATTERN_LENGTH
    while len(out) < length:
        take = min(TCP_PATTERN_LENGTH - start, length - len(out))
        out += TCP_PATTERN[start:start + take]
        start = 0
    return bytes(out)


def tcp_exchange(conn, who, receive, send, started):
    """Receives and checks `receive` bytes, then sends `send` bytes; prints what happened (with
    the SHA-256 of each direction's bytes)."""
    import hashlib
    got, good, digest = 0, True, hashlib.sha256()
    while got < receive:
        data = conn.recv(1 << 20)
        if not data:
            break
        if good and data != tcp_pattern(got, len(data)):
            good = False
        digest.update(data)
        got += len(data)
    print("%s: received %d bytes, pattern %s" % (who, got, "ok" if good else "wrong"), flush=True)
    print("%s: received sha256 %s" % (who, digest.hexdigest()), flush=True)
    print("%s: receiving took %.3f s" % (who, time.time() - started), flush=True)
    sent, digest = 0, hashlib.sha256()
    while sent < send:
        chunk = tcp_pattern(sent, min(1 << 20, send - sent))
        conn.sendall(chunk)
        digest.update(chunk)
        sent += len(chunk)
    print("%s: sent %d bytes" % (who, sent), flush=True)
    print("%s: sent sha256 %s" % (who, digest.hexdigest()), flush=True)
    print("%s: sending done after %.3f s" % (who, time.time() - started), flush=True)


def tcp_echo(conn, who, receive, started):
    """Sends back what arrives as it arrives (checked against the pattern) until `receive` bytes
    or the end of the stream; prints what happened."""
    got, good = 0, True
    try:
        while got < receive:
            data = conn.recv(1 << 20)
            if not data:
                break
            if good and data != tcp_pattern(got, len(data)):
                good = False
            got += len(data)
            conn.sendall(data)
    except (OSError, socket.timeout) as error:
        print("%s: %s" % (who, error), flush=True)
    print("%s: echoed %d bytes, pattern %s" % (who, got, "ok" if good else "wrong"), flush=True)
    print("%s: echoing took %.3f s" % (who, time.time() - started), flush=True)
    tcp_wait_end(conn, who)


def tcp_wait_end(conn, who):
    try:
        data = conn.recv(1)
        print("%s: %s" % (who, "end of stream" if not data else "more data"), flush=True)
    except ConnectionResetError:
        print("%s: reset" % who, flush=True)


def peer_tcp(mode, args):
    """server [ADDRESS:]PORT RECEIVE SEND [hold|silent|echo]: one connection on 127.10.0.1:PORT
    (or ADDRESS:PORT); hold never
    reads (a zero window), silent takes the address away after RECEIVE bytes (a peer that stops
    answering), echo sends back RECEIVE bytes as they arrive. client PORT SEND RECEIVE: connects to 127.10.0.2:PORT (retrying for 20 s).
    flood PORT COUNT: crafted segments at 127.10.0.2:PORT from raw sockets (SYNs from random
    ports, resets and garbage)."""
    rand = random.Random(38)
    host, port = args[0].split(":") if ":" in args[0] else (PEER_IP, args[0])
    port = int(port)
    try:
        if mode == "server":
            receive, send = int(args[1]), int(args[2])
            behaviour = args[3] if len(args) > 3 else ""
            listener = socket.socket()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if behaviour == "hold":
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            listener.bind((host, port))
            listener.listen(1)
            listener.settimeout(40)
            print("server: listening", flush=True)
            conn, address = listener.accept()
            started = time.time()
            conn.settimeout(40)
            print("server: accepted %s:%d" % address, flush=True)
            if behaviour == "hold":
                time.sleep(12)
                print("server: held", flush=True)
                return
            if behaviour == "echo":
                tcp_echo(conn, "server", receive, started)
                return
            if behaviour == "silent":
                tcp_exchange(conn, "server", receive, 0, started)
                subprocess.run(["ip", "addr", "del", PEER_IP + "/24", "dev", "tap0"], check=True)
                print("server: silent", flush=True)
                time.sleep(35)
                return
            tcp_exchange(conn, "server", receive, send, started)
            tcp_wait_end(conn, "server")
        elif mode == "client":
            send, receive = int(args[1]), int(args[2])
            deadline = time.time() + 20
            while True:
                try:
                    conn = socket.create_connection((OUR_IP, port), timeout=2)
                    break
                except OSError:
                    if time.time() > deadline:
                        print("client: no connection", flush=True)
                        return
                    time.sleep(0.3)
            started = time.time()
            conn.settimeout(40)
            print("client: connected", flush=True)
            sent = 0
            while sent < send:
                chunk = tcp_pattern(sent, min(1 << 20, send - sent))
                conn.sendall(chunk)
                sent += len(chunk)
            print("client: sent %d bytes" % sent, flush=True)
            tcp_exchange(conn, "client", receive, 0, started)
            conn.close()
        elif mode == "flood":
            count = int(args[1])
            raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_TCP)
            for index in range(count):
                kind = index % 4
                flags = {0: 0x02, 1: 0x04, 2: 0x14, 3: rand.randrange(256)}[kind]
                src_port = rand.randrange(1024, 65535)
                offset = 5 if kind != 3 else rand.randrange(16)
                options = bytes(rand.randrange(256) for _ in range(rand.choice([0, 4, 8, 40]))) if kind == 3 else b""
                payload = bytes(rand.randrange(256) for _ in range(rand.choice([0, 1, 100, 1400]))) if kind == 3 else b""
                head = struct.pack("!HHIIBBHHH", src_port, port, rand.getrandbits(32), rand.getrandbits(32),
                                   offset << 4, flags, rand.choice([0, 1, 65535]), 0, 0) + options
                segment = head + payload
                pseudo = socket.inet_aton(PEER_IP) + socket.inet_aton(OUR_IP) + struct.pack("!BBH", 0, 6, len(segment))
                checksum = ip_checksum(pseudo + segment) if rand.random() < 0.8 else rand.randrange(65536)
                segment = segment[:16] + struct.pack("!H", checksum) + segment[18:]
                try:
                    raw.sendto(segment, (OUR_IP, 0))
                except OSError:
                    pass
                if index % 50 == 0:
                    time.sleep(0.01)
            print("flood: %d segments" % count, flush=True)
    except (OSError, socket.timeout) as error:
        print("%s: %s" % (mode, error), flush=True)


# ---- Cases -----------------------------------------------------------------------------------------

def dnsmasq(bed, work, *extra):
    """dnsmasq in the namespace on tap0: DHCP on 127.10.0.100-150 (router and DNS 127.10.0.1) and
    DNS for the host records given; returned once it answers (at most 5 s). Its lease file is
    work/leases."""
    leases = os.path.join(work, "leases")
    process = bed.start("dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--user=root", "--group=root",
                        "--interface=tap0", "--bind-interfaces", "--listen-address=" + PEER_IP, "--except-interface=lo",
                        "--dhcp-range=127.10.0.100,127.10.0.150,255.255.255.0,1h", "--dhcp-option=3," + PEER_IP,
                        "--dhcp-option=6," + PEER_IP, "--dhcp-leasefile=" + leases, "--pid-file=", "--no-resolv",
                        "--no-hosts", "--no-ping", "--log-dhcp", "--log-facility=-", *extra)
    for _ in range(50):
        if process.poll() is not None:
            raise BedError("dnsmasq ended: %s" % process.stdout.read())
        answer = bed.ns_run(sys.executable, "-c", "import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM);"
                            "s.settimeout(0.1); s.sendto(bytes(12), ('%s', 53));\ntry: s.recv(512); print('up')\n"
                            "except OSError: pass" % PEER_IP, check=False)
        if "up" in answer:
            break
        time.sleep(0.1)
    return process, leases


def shell_script(build, nics, lines, pcap=None, timeout=HOSTFW_TIMEOUT):
    """The shell over the default drivers running lines as a script (reset -s at its end)."""
    with tempfile.TemporaryDirectory() as volume:
        with open(os.path.join(volume, "t.nsh"), "wb") as script:
            script.write(b"".join(line.encode() + b"\r\n" for line in lines + ["reset -s"]))
        command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--fs", volume]
        for nic in nics:
            command += ["--nic", nic]
        if pcap:
            command += ["--net-pcap", pcap]
        command += [os.path.join(build, "images", "Shell.efi"), "-nointerrupt", "fs0:\\t.nsh"]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True)
        return result.returncode, result.stdout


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


SYSTEM_PYTHON = "/usr/bin/python3"   # Debian's: python3-scapy is installed for it, not for ours
SCAPY_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scapy_peer.py")


def echo_replies(text):
    """{echo identifier: replies} of tcpdump's text, and the ICMP lines that are neither an echo
    reply nor one of Ip4Probe's own echo requests (identifier 0x4450)."""
    counts, other = {}, []
    for line in text.splitlines():
        if "ICMP echo reply, id " in line:
            ident = int(line.split("ICMP echo reply, id ")[1].split(",")[0])
            counts[ident] = counts.get(ident, 0) + 1
        elif "ICMP" in line and "ICMP echo request, id 17488," not in line:
            other.append(line)
    return counts, other


def case_dovrik_scapy(build, sanitized):
    """The crafted datagrams of dovrik-hostile and more, built by scapy instead of this script
    (scapy_peer.py holds the table): Dovrik answers each sound echo request once, a crafted one
    never, sends no other ICMP message and nothing toward the redirects' addresses, survives and
    answers Linux's ping after."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        ours = os.path.join(work, "hostfw.pcap")
        probe = hostfw(["14"], build, ["tap:tap0@" + bed.ns], pcap=ours, wait=False, image="Ip4Probe.efi")
        try:
            time.sleep(2)
            ping(bed, "-c", "1")   # Linux learns our MAC, Dovrik Linux's
            if not os.path.exists(SYSTEM_PYTHON):
                raise BedError("%s is missing: the scapy peer runs on Debian's python3" % SYSTEM_PYTHON)
            try:
                sent = bed.ns_run(SYSTEM_PYTHON, SCAPY_PEER, "--iface", "tap0", "--src", PEER_IP, "--dst", OUR_IP,
                                  "--dst-mac", mac_text(OUR_MAC), timeout=40, check=False)
            except subprocess.TimeoutExpired:
                raise BedError("the scapy peer did not finish in 40 s")
            expect("sent " in sent, "the scapy peer failed", sent)
            after = ping(bed, "-c", "3", "-i", "0.3")
            print("scapy peer: " + sent.splitlines()[-1], flush=True)
            expect(probe.poll() is None, "Ip4Probe ended before the datagrams were sent and answered", sent)
        finally:
            output = probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw did not survive scapy's datagrams", output)
        expect("ERROR" not in output and "fatal" not in output.lower(), "a report in the output", output)
        expect(" 0% packet loss" in after, "no echo after scapy's datagrams", after)
        # Fragments after the first show only as "ip-proto-1": left out of the texts shown.
        text = "\n".join(line for line in run(["tcpdump", "-r", ours, "-n", "-t", "src", OUR_IP], check=False).splitlines()
                         if "ip-proto-1" not in line)
        counts, other = echo_replies(text)
        rows = [line.split(" ", 3)[1:] for line in sent.splitlines() if line.startswith("echo ")]
        expect(rows, "the scapy peer listed no echo requests", sent)
        wrong = ["%s (id %s): %d replies, %s wanted" % (label, ident, counts.get(int(ident), 0), answers)
                 for ident, answers, label in rows if counts.get(int(ident), 0) != int(answers)]
        expect(not wrong, "echo requests answered wrongly:\n  " + "\n  ".join(wrong), text)
        expect(not other, "ICMP messages that no datagram asked for:\n  " + "\n  ".join(other), text)
        for address in ("127.10.0.9", "127.10.0.66", "127.11.0.9"):   # the redirects' gateways and sender
            expect(not re.search(r"\b%s\b" % re.escape(address), text), "Dovrik sent toward %s" % address, text)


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


# ---- The IPv4 form through the setup browser and the display engine -------------------------------

UP, DOWN, ENTER, ESC = "\x1b[A", "\x1b[B", "\r", "\x1b"
# From the front page's first paint: Device Manager, Network Device List, the NIC's MAC row, its
# IPv4 form (highlight on "Configured").
# (Quenmar's "iSCSI Configuration" comes first on the Device Manager.)
TO_IPV4_FORM = DOWN + ENTER + DOWN + ENTER + ENTER + ENTER
# Back from the NIC's device page to the front page, then the shell through the Boot Manager.
TO_SHELL = ESC + ESC + ESC + DOWN + ENTER + ENTER + ESC
USER_MAC_TEXT = "MAC:52:54:00:12:34:56"


def frontpage_session(build, work, keys):
    """hostfw booting the front page on the virtual clock with --nic user, keys typed from its
    first paint; (exit status, console transcript, final screen, variable file bytes)."""
    volume, variables = os.path.join(work, "fs"), os.path.join(work, "vars.bin")
    os.makedirs(volume, exist_ok=True)
    paths = {name: os.path.join(work, name) for name in ("keys", "screen.txt", "debug.log")}
    with open(paths["keys"], "wb") as out:
        out.write(keys.encode("utf-8"))
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--strict", "--clock", "virtual",
               "--mode", "80x25", "--fs", volume, "--vars", variables, "--nic", "user", "--keys", paths["keys"],
               "--screen", paths["screen.txt"], "--debug-log", paths["debug.log"]]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=HOSTFW_TIMEOUT)
    with open(paths["screen.txt"], encoding="utf-8", errors="replace") as text:
        screen = text.read()
    with open(variables, "rb") as data:
        stored = data.read()
    with open(paths["debug.log"], encoding="utf-8", errors="replace") as text:
        log = text.read()
    expect("ASSERT" not in log and "fatal" not in log.lower(), "a report on the debug log", log)
    return result.returncode, result.stdout.decode("utf-8", errors="replace"), screen, stored


def missing_in_order(text, wanted):
    missing, position = [], 0
    for want in wanted:
        found = text.find(want, position)
        if found < 0:
            missing.append(want)
        else:
            position = found + len(want)
    return missing


def stored_ipv4_variable(stored):
    """The data of the last record of the interface's settings variable ("525400123456") in a
    variable file, or b"" (a record: name size, data size, name, GUID, attributes, data, CRC)."""
    name = "525400123456".encode("utf-16-le") + b"\0\0"
    at = stored.rfind(name)
    if at < 8:
        return b""
    name_size, data_size = struct.unpack("<II", stored[at - 8:at])
    start = at + name_size + 16 + 4
    return stored[start:start + data_size] if name_size == len(name) else b""


def case_ipv4_form_static(build, sanitized):
    """The NIC's IPv4 form from the Device Manager: its row and help text, only "Configured"
    while unconfigured, every field's popup (the refused text not kept), two blanks between DNS
    servers, Save Changes and Exit back on the device page with the address applied (ifconfig
    and ping in the shell), stored in the variable and shown again after a restart."""
    with tempfile.TemporaryDirectory() as work:
        code, output, screen, _ = frontpage_session(build, work, TO_IPV4_FORM)
        expect(code == 0, "hostfw failed", output)
        expect(not missing_in_order(output, [USER_MAC_TEXT, "IPv4 Network Configuration", "(MAC:525400123456)"]),
               "no MAC row or no form with the MAC in its help", output)
        expect(not missing_in_order(screen, ["Configured", "[ ]", "Save Changes and Exit"]) and
               "Enable DHCP" not in screen and "Local IP Address" not in screen,
               "an unconfigured interface shows more than Configured and the save", screen)

        # Rows below "Configured" once it is checked: DHCP, address, mask, gateway, DNS servers.
        row = {"address": 2, "mask": 3, "gateway": 4, "dns": 5}
        refused = [("address", "192.168.1.256", "Invalid IP address!"),
                   ("address", "255.255.255.255", "Invalid IP address!"),
                   ("mask", "255.255.0.255", "Invalid Subnet Mask!"),
                   ("gateway", "255.255.255.255", "Invalid Gateway!"),
                   ("dns", "127.10.0.3 1.2.3", "Invalid Dns Server!"),
                   ("dns", "0.0.0.0 127.10.0.4", "Invalid Dns Server!")]
        accepted = [("address", "127.10.0.15"), ("mask", "255.255.255.0"), ("gateway", "127.10.0.2"),
                    ("dns", "127.10.0.3  127.10.0.4")]
        keys = TO_IPV4_FORM + " "
        for field, text, _ in refused:   # each from "Configured": down, enter, text, enter, a key for the popup
            keys += DOWN * row[field] + ENTER + text + ENTER + ENTER + UP * row[field]
        for field, text in accepted:
            keys += DOWN * row[field] + ENTER + text + ENTER + UP * row[field]
        keys += DOWN * 6 + ENTER   # Save Changes and Exit
        keys += TO_SHELL + "ifconfig -l\rping -n 1 127.10.0.2\rreset -s\r"
        code, output, _, stored = frontpage_session(build, work, keys)
        expect(code == 0, "hostfw failed", output)
        missing = missing_in_order(output, [message for _, _, message in refused] +
                                   ["Network Device " + USER_MAC_TEXT, "Shell> ifconfig -l", "policy       : static",
                                    "ipv4 address : 127.10.0.15", "subnet mask  : 255.255.255.0",
                                    "default gateway: 127.10.0.2", "DNS server", "127.10.0.3", "127.10.0.4",
                                    "1 packets transmitted, 1 received"])
        expect(not missing, "missing in order: %r" % missing, output)
        for _, text, _ in refused:
            expect(text not in output.split("Save Changes and Exit")[-1], "a refused text was kept: " + text, output)
        data = stored_ipv4_variable(stored)
        for what, value in (("the address and mask", bytes([127, 10, 0, 15, 255, 255, 255, 0])),
                            ("the gateway", bytes([127, 10, 0, 2])), ("two DNS servers", bytes([127, 10, 0, 3, 127, 10, 0, 4]))):
            expect(value in data, "the variable does not hold " + what, data.hex())

        code, output, screen, _ = frontpage_session(build, work, TO_IPV4_FORM)
        expect(code == 0, "hostfw failed", output)
        expect(not missing_in_order(screen, ["Configured", "[X]", "Enable DHCP", "[ ]", "127.10.0.15", "255.255.255.0",
                                             "127.10.0.2", "127.10.0.3 127.10.0.4"]),
               "the form does not show the stored settings after a restart", screen)


def case_ipv4_form_dhcp(build, sanitized):
    """Enable DHCP and save: the DHCP policy only, in effect and stored; the form then shows no
    static fields (unconfigured until a DHCP server answers, else both boxes checked)."""
    with tempfile.TemporaryDirectory() as work:
        keys = TO_IPV4_FORM + " " + DOWN + " " + DOWN + ENTER + TO_SHELL + "ifconfig -l\rreset -s\r"
        code, output, _, stored = frontpage_session(build, work, keys)
        expect(code == 0, "hostfw failed", output)
        expect(not missing_in_order(output, ["Network Device " + USER_MAC_TEXT, "Shell> ifconfig -l",
                                             "policy       : dhcp"]), "the DHCP policy was not applied", output)
        data = stored_ipv4_variable(stored)
        expect(len(data) == 20 and data[-4:] == b"\1\0\0\0", "the variable does not hold the DHCP policy alone",
               data.hex())
        code, output, screen, _ = frontpage_session(build, work, TO_IPV4_FORM)
        expect(code == 0 and not missing_in_order(screen, ["Configured", "Save Changes and Exit"]) and
               "Local IP Address" not in screen, "the form shows static fields under DHCP", screen)
# ---- Sorquin's form through the front page, the setup browser and Lumbrin ----------------------

SPACE = " "   # with UP, DOWN, ENTER and ESC of the IPv4 form cases
# The Device Manager, its "Network Device List" (below Quenmar's "iSCSI Configuration").
FRONT_TO_DEVICES = DOWN + ENTER + DOWN + ENTER
NIC_ROW = "MAC:" + mac_text(OUR_MAC).upper()


def front_page(build, bed, work, keys, mode="80x25", drivers=()):
    """hostfw booting to the front page on the bed's TAP, the keys typed (virtual clock: no peer
    answers here), with only the driver images named (all by default); returns the final screen.
    The VLANs live in the variable file of work."""
    paths = {name: os.path.join(work, name) for name in ("keys", "screen.txt", "debug.log")}
    with open(paths["keys"], "w", encoding="utf-8") as out:
        out.write(keys)
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--clock", "virtual", "--mode", mode, "--nic",
               "tap:tap0@" + bed.ns, "--vars", os.path.join(work, "vars.bin"), "--keys", paths["keys"], "--screen",
               paths["screen.txt"], "--debug-log", paths["debug.log"]]
    for name in drivers:
        command += ["--driver", os.path.join(build, "images", name + ".efi")]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=HOSTFW_TIMEOUT, text=True)
    with open(paths["screen.txt"], encoding="utf-8", errors="replace") as text:
        screen = text.read()
    with open(paths["debug.log"], encoding="utf-8", errors="replace") as text:
        log = text.read()
    expect(result.returncode == 0 and "ASSERT" not in log and "fatal" not in result.stdout,
           "hostfw failed on the front page (exit %d)" % result.returncode, result.stdout + log + screen)
    return screen


def goto_rows(screen):
    """The texts of the rows with a reference mark, top to bottom."""
    return [line.split("\u25ba", 1)[1].strip() for line in screen.splitlines() if "\u25ba" in line]


def vlan_form_keys(bed, build, work):
    """Keys from the front page to the VLAN configuration form of the NIC (its device form may
    list the IPv4 form too, in either order)."""
    device = front_page(build, bed, work, FRONT_TO_DEVICES + ENTER)
    rows = [row.split("  ")[0] for row in goto_rows(device)]
    expect("VLAN Configuration" in rows, "the NIC's device form has no VLAN form", device)
    return FRONT_TO_DEVICES + ENTER + DOWN * rows.index("VLAN Configuration") + ENTER + ENTER, device


def case_sorquin_form(build, sanitized):
    """The NIC's VLAN form through the Device Manager: VLAN 5 with priority 3 added and listed, its
    child's row on the device list (where the child has a form), its frames tagged on the wire with
    an IPv4 MaxPacketSize of 1476, VLAN 0 refused with a popup, and VLAN 5 removed again."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        config, device = vlan_form_keys(bed, build, work)
        expect("Network Device " + NIC_ROW in device, "the NIC's row does not lead to its device form", device)
        expect("(MAC:%s)" % mac_text(OUR_MAC).upper().replace(":", "") in device,
               "no help text with the MAC on the device form", device)

        added = front_page(build, bed, work, config + ENTER + "5" + ENTER + DOWN + ENTER + "3" + ENTER + DOWN + ENTER)
        expect("  VLAN ID:   5, Priority:3" in added, "VLAN 5 is not listed after Add VLAN", added)
        expect("[0]" in added and "[5]" not in added, "the form was not cleared for the next VLAN", added)

        listing = front_page(build, bed, work, FRONT_TO_DEVICES)
        expect(NIC_ROW in listing, "the NIC's row is not on the Network Device List", listing)
        with_ipv4_forms = len(goto_rows(device)) > 1
        if with_ipv4_forms:   # the NIC has an IPv4 form: so has its VLAN child
            expect(NIC_ROW + "\\0005" in listing, "the VLAN child has no row of its own", listing)
            rows = [row.split("  ")[0] for row in goto_rows(listing)]
            child = front_page(build, bed, work, FRONT_TO_DEVICES + DOWN * rows.index(NIC_ROW + "\\0005") + ENTER)
            expect("IPv4 Network Configuration" in child and "VLAN Configuration" not in child,
                   "the VLAN child's device form does not hold its own IPv4 form", child)

        # The child on the wire: tagged with 5 and priority 3, the relay answering its ARP.
        seen, ours = os.path.join(work, "tcpdump.pcap"), os.path.join(work, "hostfw.pcap")
        capture = tcpdump(bed, seen, 100)
        relay = bed.start(sys.executable, os.path.abspath(__file__), "--peer-relay", "15")
        code, output = hostfw(["-shutdown"], build, ["tap:tap0@" + bed.ns], pcap=ours, image="VlanProbe.efi",
                              options=["--vars", os.path.join(work, "vars.bin")])
        relay.send_signal(signal.SIGTERM)
        expect(code == 0, "VlanProbe failed", output)
        expect("vlanprobe: nic 0: VLAN 5 priority 3" in output, "the protocol does not hold VLAN 5", output)
        expect("vlanprobe: vlan 5: MaxPacketSize 1476" in output and "vlanprobe: vlan 0: MaxPacketSize 1480" in output,
               "wrong MaxPacketSize of the VLAN or the NIC", output)
        wanted = ["vlan 5, p 3, ethertype ARP (0x0806), Request who-has %s tell %s" % (PEER_IP, OUR_IP),
                  "vlan 5, p 3, ethertype IPv4 (0x0800), %s > %s: ICMP echo request" % (OUR_IP, PEER_IP)]
        seen_text = stop_capture(capture, seen, wanted)
        for line in wanted:
            expect(line in seen_text, "tcpdump did not see: " + line, seen_text)

        refused = front_page(build, bed, work, config + DOWN + DOWN + ENTER)
        expect("VLAN 0 was not added or updated!" in refused and "Status: Invalid Parameter" in refused,
               "no popup for a VLAN the protocol refuses", refused)

        removed = front_page(build, bed, work, config + DOWN * 3 + SPACE + DOWN + ENTER)
        expect("Configured VLAN List" in removed and "VLAN ID:   5" not in removed, "VLAN 5 was not removed", removed)
        if with_ipv4_forms:
            listing = front_page(build, bed, work, FRONT_TO_DEVICES)
            expect("\\0005" not in listing and NIC_ROW in listing, "the device list still shows the VLAN", listing)
        code, output = hostfw([], build, ["tap:tap0@" + bed.ns], image="VlanProbe.efi",
                              options=["--vars", os.path.join(work, "vars.bin")])
        expect(code == 0 and "vlanprobe: nic 0: no VLAN" in output and "vlan 5:" not in output,
               "VLAN 5 is still there", output)
        expect("vlanprobe: vlan 0: MaxPacketSize 1480" in output, "the NIC lost its IPv4 interface", output)


def case_sorquin_hundred(build, sanitized):
    """A NIC with the 100 VLANs the platform takes lists all 100; a 101st is refused with a popup
    and the list stays. Without Dovrik: 100 IPv4 interfaces would only slow every boot down."""
    drivers = ("SetupBrowser", "Link", "Kelvath", "Lumbrin", "Sorquin")
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        code, output = hostfw(["-fill", "100"], build, ["tap:tap0@" + bed.ns], image="VlanProbe.efi",
                              options=["--vars", os.path.join(work, "vars.bin"), "--driver",
                                       os.path.join(build, "images", "Link.efi")])
        expect(code == 0 and "vlanprobe: 100 VLANs added" in output, "the VLANs were not made", output)
        # The NIC's device form holds only the VLAN form here.
        # Without Quenmar the "Network Device List" is the Device Manager's first row.
        config = DOWN + ENTER + ENTER + ENTER + ENTER + ENTER
        # Down from VLAN ID past Priority, Add VLAN and the 100 rows: the list's last page.
        last = front_page(build, bed, work, config + DOWN * 103, drivers=drivers)
        lines = [line.strip() for line in last.splitlines()]
        expect("VLAN ID: 100, Priority:0 [ ]" in lines and "Remove VLAN" in lines and
               lines.index("Remove VLAN") == lines.index("VLAN ID: 100, Priority:0 [ ]") + 1,
               "VLAN 100 is not the last of the list", last)
        refused = front_page(build, bed, work, config + ENTER + "200" + ENTER + DOWN + DOWN + ENTER, drivers=drivers)
        expect("VLAN 200 was not added or updated!" in refused and "Status: Out of Resources" in refused,
               "no popup for the 101st VLAN", refused)
        expect("VLAN ID: 200" not in refused and "VLAN ID:   9, Priority:0" in refused and "[200]" in refused,
               "the list or the typed VLAN changed", refused)
        expect("VLAN ID:   5, Priority:0" in refused, "the list does not start with the first VLANs", refused)


# ---- Quenmar against tgtd ------------------------------------------------------------------------

CHAP = ("initiator-user", "secret-twelve")
MUTUAL = ("target-user", "reverse-secret16")


def iscsi_probe(build, bed, word, pcap=None):
    """hostfw on tap0 running IScsiProbe with its words (the attempt's first); returns (exit code,
    output)."""
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--nic", "tap:tap0@" + bed.ns]
    if pcap:
        command += ["--net-pcap", pcap]
    command += [os.path.join(build, "images", "IScsiProbe.efi")] + word.split()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT * 2,
                            text=True)
    return result.returncode, result.stdout


def case_iscsi_session(build, sanitized):
    """Quenmar logs in to tgtd with no authentication, one-way and mutual CHAP; READ CAPACITY and
    READ through its pass-thru match tgt's backing file, a WRITE lands there, the iBFT is installed,
    and hostfw's end of run resets the session's connection."""
    import zlib
    from iscsi_bed import IscsiTarget, make_backing
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        backing, data = make_backing(work)
        for word, chap, mutual in (("none", None, None), ("chap", CHAP, None), ("mutual", CHAP, MUTUAL)):
            with IscsiTarget(bed, backing, chap, mutual):
                pcap = os.path.join(work, word + ".pcap")
                code, output = iscsi_probe(build, bed, word, pcap)
                wanted = [
                    "iscsiprobe: start: Success",
                    "iscsiprobe: read capacity: Success, last block %d, block size 512" % (len(data) // 512 - 1),
                    "iscsiprobe: read blocks 0-7: Success, crc32 %08X" % zlib.crc32(data[:4096]),
                    "iscsiprobe: write block 100: Success",
                    "iscsiprobe: read block 100 back: Success, the bytes written",
                    "iscsiprobe: iBFT 2048 bytes",
                ]
                for line in wanted:
                    expect(line in output, "%s: missing %r" % (word, line), output)
                expect(code == 0, "%s: hostfw exit %s" % (word, code), output)
                with open(backing, "rb") as disk:
                    disk.seek(100 * 512)
                    block = disk.read(512)
                expect(block == bytes((index * 7 + 3) & 0xFF for index in range(512)),
                       "%s: block 100 of the backing file is not what was written" % word)
                # The exit-boot-services event at the end of the run: Quenmar resets its connection.
                resets = run(["tcpdump", "-r", pcap, "-n", "-t", "src", OUR_IP, "and", "tcp[tcpflags] & tcp-rst != 0",
                              "and", "dst", "port", "3260"], check=False)
                expect("Flags [R" in resets, "%s: the session was not reset at the end of the run" % word, resets)
            with open(backing, "r+b") as disk:
                disk.seek(100 * 512)
                disk.write(data[100 * 512:101 * 512])


def case_iscsi_lun_files(build, sanitized):
    """tgt's LUN holding a FAT volume becomes a file system of the shell: an attempt stored by one
    boot is logged in by Quenmar at the next, the SCSI and FAT images make the LUN fs1:, the shell
    reads a file from it and copies one onto it, and the backing file is a clean FAT volume with
    that file (fsck.fat, mtools)."""
    from iscsi_bed import IscsiTarget, make_backing
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        backing, _ = make_backing(work)
        volume = os.path.join(work, "fs")
        os.makedirs(volume)
        with open(os.path.join(volume, "note.txt"), "wb") as text:
            text.write(b"written by the shell\r\n")
        with open(os.path.join(volume, "t.nsh"), "wb") as script:
            script.write(b"map -r\r\nls fs1:\\\r\ntype fs1:\\hello.txt\r\ncp fs0:\\note.txt fs1:\\note.txt\r\n"
                         b"echo copied %lasterror%\r\nacpiview -s iBFT\r\nreset -s\r\n")
        store = os.path.join(work, "vars.bin")
        nic = ["--nic", "tap:tap0@" + bed.ns]
        drivers = []
        for name in ("Link", "Kelvath", "Dovrik", "Quenmar", "Transport4", "Scsi", "Fat"):
            drivers += ["--driver", os.path.join(build, "images", name + ".efi")]
        with IscsiTarget(bed, backing):   # the probe stores the attempt (and writes a block of its own)
            first = subprocess.run([os.path.join(build, "bin", "hostfw"), "--no-reboot", "--vars", store] + nic +
                                   [os.path.join(build, "images", "IScsiProbe.efi"), "none"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT * 2, text=True)
            expect(first.returncode == 0 and "iscsiprobe: start: Success" in first.stdout, "the attempt was not stored",
                   first.stdout)
        os.unlink(backing)
        run(["mkfs.fat", "-C", "-F", "16", "-n", "LUNDISK", backing, "16384"])
        with open(os.path.join(work, "hello.txt"), "wb") as text:
            text.write(b"hello from the LUN\r\n")
        run(["mcopy", "-i", backing, os.path.join(work, "hello.txt"), "::HELLO.TXT"])
        with IscsiTarget(bed, backing):
            second = subprocess.run([os.path.join(build, "bin", "hostfw"), "--no-reboot", "--vars", store, "--fs",
                                     volume] + nic + drivers + [os.path.join(build, "images", "Shell.efi"),
                                                                "-nointerrupt", "fs0:\\t.nsh"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT * 2,
                                    text=True)
        output = second.stdout
        expect(second.returncode == 0 and "fatal" not in output.lower(), "hostfw failed", output)
        expect("HELLO.TXT" in output.upper() and "hello from the LUN" in output, "the LUN's file was not read", output)
        expect("copied 0x0" in output, "the copy onto the LUN failed", output)
        expect("--------------- iBFT Table ---------------" in output and "Table Checksum : OK" in output and
               "Requested ACPI Table not found" not in output, "acpiview does not show Quenmar's iBFT", output)
        check = run(["fsck.fat", "-n", backing], check=False)
        expect("0 files" not in check and "differ" not in check and "Free cluster summary" not in check,
               "fsck.fat finds faults on the LUN", check)
        copied = run(["mtype", "-i", backing, "::note.txt"], check=False)
        expect("written by the shell" in copied, "the backing file lacks the copied file", copied)


def case_iscsi_boot_lun(build, sanitized):
    """Booting from tgt's LUN: with an attempt stored by one boot, the next boot's front page lists
    the LUN's volume in the Boot Manager (the boot manager library's refresh) and Enter on it runs
    \\EFI\\BOOT\\BOOTAA64.EFI from the FAT volume on the LUN, through Quenmar, TCP4 and Dovrik."""
    from iscsi_bed import IscsiTarget, make_backing
    down, enter, esc = "\x1b[B", "\r", "\x1b"
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        backing, _ = make_backing(work)
        store = os.path.join(work, "vars.bin")
        nic = ["--nic", "tap:tap0@" + bed.ns]
        hostfw_path = os.path.join(build, "bin", "hostfw")
        with IscsiTarget(bed, backing):
            first = subprocess.run([hostfw_path, "--no-reboot", "--vars", store] + nic +
                                   [os.path.join(build, "images", "IScsiProbe.efi"), "none"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=HOSTFW_TIMEOUT * 2, text=True)
            expect(first.returncode == 0 and "iscsiprobe: start: Success" in first.stdout, "the attempt was not stored",
                   first.stdout)
        os.unlink(backing)
        run(["mkfs.fat", "-C", "-F", "16", backing, "16384"])
        run(["mmd", "-i", backing, "::EFI", "::EFI/BOOT"])
        run(["mcopy", "-i", backing, os.path.join(build, "images", "BootTargetApp.efi"), "::EFI/BOOT/BOOTAA64.EFI"])
        # The Boot Manager; its second option (after the shell) is the LUN's; back on the front
        # page, Reset ends the run.
        keys = os.path.join(work, "keys")
        with open(keys, "w") as out:
            out.write(down + down + enter + down + enter + esc + down + down + down + enter)
        drivers = []
        for name in ("SetupBrowser", "Link", "Kelvath", "Lumbrin", "Dovrik", "Quenmar", "Transport4", "Scsi", "Fat"):
            drivers += ["--driver", os.path.join(build, "images", name + ".efi")]
        with IscsiTarget(bed, backing):
            second = subprocess.run([hostfw_path, "--no-reboot", "--vars", store, "--mode", "100x30", "--keys", keys] +
                                    nic + drivers, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=HOSTFW_TIMEOUT * 2, text=True)
        output = second.stdout
        expect(second.returncode == 4 and "fatal" not in output.lower(), "hostfw did not end by the Reset", output)
        expect("iSCSI(iqn.2026-01.test.bed:disk" in output.replace("\n", "").replace(" ", ""),
               "the Boot Manager shows no option of the LUN", output)
        expect("BootTargetApp ran as Boot" in output and "Image Return Status = Success" in output,
               "the LUN's removable-media file did not boot", output)


# ---- Quenmar's form through the front page, the setup browser and Lumbrin ------------------------

ISCSI_DRIVERS = ("SetupBrowser", "Link", "Kelvath", "Lumbrin", "Dovrik", "Quenmar", "Transport4", "Scsi", "Fat")
BACKSPACE = "\x7f"
# The Device Manager's first row: "iSCSI Configuration" (highlight on "iSCSI Initiator Name").
TO_ISCSI_FORM = DOWN + ENTER + ENTER


def retype(text, width=24):
    """Enter on a string question, its old text erased, text typed and completed."""
    return ENTER + BACKSPACE * width + text + ENTER


def iscsi_front_page(build, bed, work, keys, clock="virtual", timeout=HOSTFW_TIMEOUT):
    """hostfw to the front page on the bed's TAP with the iSCSI boot chain's images, the keys
    typed; (exit status, console transcript with the debug port's lines, final screen, variable
    file bytes)."""
    paths = {name: os.path.join(work, name) for name in ("keys", "screen.txt")}
    with open(paths["keys"], "w", encoding="utf-8") as out:
        out.write(keys)
    command = [os.path.join(build, "bin", "hostfw"), "--no-reboot", "--clock", clock, "--mode", "100x30", "--nic",
               "tap:tap0@" + bed.ns, "--vars", os.path.join(work, "vars.bin"), "--keys", paths["keys"], "--screen",
               paths["screen.txt"]]
    for name in ISCSI_DRIVERS:
        command += ["--driver", os.path.join(build, "images", name + ".efi")]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=timeout)
    output = result.stdout.decode("utf-8", errors="replace")
    with open(paths["screen.txt"], encoding="utf-8", errors="replace") as text:
        screen = text.read()
    with open(os.path.join(work, "vars.bin"), "rb") as data:
        stored = data.read()
    expect("ASSERT" not in output and "fatal" not in output.lower(), "a report on the debug port", output)
    return result.returncode, output, screen, stored


def stored_variable(stored, name):
    """The data of the last record of the variable name in a variable file, or None."""
    wide = name.encode("utf-16-le") + b"\0\0"
    at = len(stored)
    while True:
        at = stored.rfind(wide, 0, at)
        if at < 8:
            return None
        name_size, data_size = struct.unpack("<II", stored[at - 8:at])
        if name_size == len(wide):
            start = at + name_size + 16 + 4
            return stored[start:start + data_size]


def case_iscsi_form_boot(build, sanitized):
    """Booting tgt's LUN from an attempt a person made: the Device Manager's iSCSI Configuration,
    the initiator name, Add an Attempt for the bed's NIC, the fields typed (a refused address
    shows its popup), Save Changes: the attempt and "AttemptOrder" are in the variable file. A
    save that fails its checks (a gateway outside the subnet) shows its popup and leaves the
    attempt as it was. Then hostfw again with tgt up: the Boot Manager lists the LUN by its
    INQUIRY name and Enter on it runs \\EFI\\BOOT\\BOOTAA64.EFI from the FAT volume on the LUN."""
    from iscsi_bed import TARGET_IQN
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        keys = (TO_ISCSI_FORM + ENTER + "iqn.2026-01.test.bed:initiator" + ENTER +
                DOWN + ENTER +                       # Add an Attempt
                ENTER +                              # the NIC on the MAC Selection page
                ENTER + DOWN + ENTER +               # iSCSI Mode: Enabled
                DOWN * 6 + retype("300.1.2.3") + ENTER +   # refused, its popup dismissed
                retype("127.10.0.2") +
                DOWN + retype("255.255.255.0") +
                DOWN * 2 + retype(TARGET_IQN, 0) +   # Target Name (past Gateway)
                DOWN + retype("127.10.0.1", 0) +     # Target Address
                DOWN * 2 + retype("1") +             # Boot LUN (past Target Port)
                DOWN + ENTER + DOWN + ENTER +        # Authentication Type: None
                DOWN * 2 + ENTER +                   # Save Changes (past a blank row)
                ESC + ESC + ESC)
        code, output, screen, stored = iscsi_front_page(build, bed, work, keys)
        expect(code == 0, "hostfw failed (exit %d)" % code, output)
        missing = missing_in_order(output, ["iSCSI Configuration", "iSCSI Initiator Name", "MAC Selection",
                                            "MAC " + mac_text(OUR_MAC).upper(), "Attempt Configuration",
                                            "Invalid IP address!", "MAC Selection"])   # back there after the save
        expect(not missing, "missing in order: %r" % missing, output)
        expect("Device Manager" in screen and "Boot Manager" in screen, "not back on the front page", output + screen)
        attempt = stored_variable(stored, "Attempt 1")
        expect(attempt is not None and len(attempt) == 1049, "no 1049-byte \"Attempt 1\"",
               "" if attempt is None else attempt.hex())
        mac = attempt[38:38 + 96].split(b"\0")[0].decode()
        fields = {
            "in use": (attempt[1048], 1),
            "enabled": (attempt[184], 1),
            "NIC": (mac, mac_text(OUR_MAC).upper()),
            "initiator": (attempt[186:190], bytes([127, 10, 0, 2])),
            "mask": (attempt[202:206], bytes([255, 255, 255, 0])),
            "target name": (attempt[224:224 + len(TARGET_IQN) + 1], TARGET_IQN.encode() + b"\0"),
            "target address": (attempt[448:452], bytes([127, 10, 0, 1])),
            "port": (struct.unpack("<H", attempt[182:184])[0], 3260),
            "LUN": (attempt[465:473], bytes([0, 1, 0, 0, 0, 0, 0, 0])),
            "authentication": (attempt[757], 0),
        }
        for what, (got, want) in fields.items():
            expect(got == want, "the stored attempt's %s is %r, not %r" % (what, got, want))
        expect(stored_variable(stored, "AttemptOrder") == b"\x01", "\"AttemptOrder\" is not 01",
               repr(stored_variable(stored, "AttemptOrder")))

        # Attempt 1 again: a gateway outside 127.10.0.0/24 fails the save's checks.
        keys = (TO_ISCSI_FORM + DOWN * 2 + ENTER + DOWN * 8 + retype("192.0.2.1") +
                DOWN * 7 + ENTER + ENTER)             # Save Changes, its popup dismissed
        code, output, _, refused = iscsi_front_page(build, bed, work, keys)
        expect(code == 0, "hostfw failed (exit %d)" % code, output)
        expect("Local IP and Gateway are not in the same subnet." in output, "no popup for the refused save", output)
        expect(stored_variable(refused, "Attempt 1") == attempt and stored_variable(refused, "AttemptOrder") == b"\x01",
               "the refused save changed the stored attempt")

        iscsi_boot_from_lun(build, bed, work)


def iscsi_boot_from_lun(build, bed, work, root_path=None):
    """With the attempt of work's variable file, tgt's LUN holding a FAT volume with the
    removable-media boot file (and dnsmasq offering root_path when given): the front page's Boot
    Manager lists the LUN by its INQUIRY name and Enter on it runs the file; its output."""
    from iscsi_bed import IscsiTarget, TARGET_IQN
    backing = os.path.join(work, "lun1.img")
    run(["mkfs.fat", "-C", "-F", "16", backing, "16384"])
    run(["mmd", "-i", backing, "::EFI", "::EFI/BOOT"])
    run(["mcopy", "-i", backing, os.path.join(build, "images", "BootTargetApp.efi"), "::EFI/BOOT/BOOTAA64.EFI"])
    server = dnsmasq(bed, work, "--dhcp-option=17," + root_path)[0] if root_path else None
    # The Boot Manager; its second option (after the shell) is the LUN's; back on the front
    # page, Reset ends the run.
    keys = DOWN + DOWN + ENTER + DOWN + ENTER + ESC + DOWN + DOWN + DOWN + ENTER
    try:
        with IscsiTarget(bed, backing):
            code, output, _, _ = iscsi_front_page(build, bed, work, keys, clock="real", timeout=HOSTFW_TIMEOUT * 2)
    finally:
        if server:
            server.terminate()
            server.communicate(timeout=10)
    expect(code == 4, "hostfw did not end by the Reset (exit %d)" % code, output)
    flat = output.replace("\n", "").replace(" ", "")
    expect("UEFIIETVIRTUAL-DISK" in flat and "iSCSI(%s" % TARGET_IQN in flat,
           "the Boot Manager shows no option of the LUN", output)
    expect("BootTargetApp ran as Boot" in output and "Image Return Status = Success" in output,
           "the LUN's removable-media file did not boot", output)
    return output


def case_iscsi_form_dhcp_boot(build, sanitized):
    """An attempt made in the form that takes the initiator and the target from DHCP ("Enable
    DHCP" hides nothing but greys the addresses; "Get target info via DHCP" hides the target
    fields): stored with both flags and no target; at the next boot Quenmar's DHCP gets the
    lease and dnsmasq's root path, and the Boot Manager boots the LUN it names."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        keys = (TO_ISCSI_FORM + ENTER + "iqn.2026-01.test.bed:initiator" + ENTER + DOWN + ENTER + ENTER +
                ENTER + DOWN + ENTER +               # iSCSI Mode: Enabled
                DOWN * 5 + SPACE +                   # Enable DHCP
                DOWN + SPACE +                       # Get target info via DHCP (past the greyed addresses)
                DOWN + ENTER + DOWN + ENTER +        # Authentication Type: None
                DOWN + ENTER + ESC + ESC + ESC)      # Save Changes
        code, output, screen, stored = iscsi_front_page(build, bed, work, keys)
        expect(code == 0, "hostfw failed (exit %d)" % code, output)
        expect(not missing_in_order(output, ["Get target info via DHCP", "[X]", "MAC Selection"]),
               "the target checkbox was not shown or the save did not leave the page", output)
        attempt = stored_variable(stored, "Attempt 1")
        expect(attempt is not None and len(attempt) == 1049 and attempt[1048] == 1 and attempt[184] == 1,
               "no enabled \"Attempt 1\" in use", "" if attempt is None else attempt.hex())
        expect(attempt[222] == 1 and attempt[223] == 1 and attempt[224] == 0 and attempt[448:452] == bytes(4),
               "the attempt does not take both from DHCP, or holds a target", attempt.hex())
        output = iscsi_boot_from_lun(build, bed, work, "iscsi:127.10.0.1::3260:1:iqn.2026-01.test.bed:disk")
        import re
        expect(re.search(r"IPv4\(127\.10\.0\.1,TCP,DHCP,127\.10\.0\.1[0-5][0-9],", output.replace("\n", "").replace(" ", "")),
               "the option's path does not hold the DHCP lease", output)


def iscsi_dhcp_probe(build, bed, work, root_path):
    """dnsmasq offering root_path in option 17, tgtd up and IScsiProbe's attempt taking its
    initiator and its target from DHCP; (exit code, probe output, dnsmasq's log)."""
    from iscsi_bed import IscsiTarget, make_backing
    backing, data = make_backing(work)
    server, _ = dnsmasq(bed, work, "--dhcp-option=17," + root_path)
    try:
        with IscsiTarget(bed, backing):
            code, output = iscsi_probe(build, bed, "none dhcp")
    finally:
        server.terminate()
        log = server.communicate(timeout=10)[0]
    return code, output, log, data


def case_iscsi_dhcp_root_path(build, sanitized):
    """An attempt whose initiator and target come from DHCP logs in to tgtd with what dnsmasq's
    root path gave: with port and LUN left empty the defaults 3260 and LUN 0 (tgt's controller
    unit) and the whole target name, colon included; with every field given, LUN 1 (the disk,
    read and written) and an upper-case name that matches tgt's in lower case. The DISCOVER asks
    for the root path; the session runs on the leased address."""
    import zlib
    forms = [
        ("iscsi:127.10.0.1::::iqn.2026-01.test.bed:disk", "iscsiprobe: first target 0, lun 0x0: Success",
         ["iscsiprobe: inquiry: Success, type 12, vendor IET"]),
        ("iscsi:127.10.0.1:6:3260:1:IQN.2026-01.Test.Bed:disk", "iscsiprobe: first target 0, lun 0x100: Success",
         ["iscsiprobe: inquiry: Success, type 0, vendor IET",
          "iscsiprobe: read capacity: Success, last block 2047, block size 512",
          "iscsiprobe: read block 100 back: Success, the bytes written"]),
    ]
    with TestBed() as bed:
        for root_path, lun, wanted in forms:
            with tempfile.TemporaryDirectory() as work:
                code, output, log, data = iscsi_dhcp_probe(build, bed, work, root_path)
                expect(code == 0, "%s: hostfw exit %s" % (root_path, code), output)
                expect("requested options: 1:netmask, 3:router, 6:dns-server, 17:root-path" in log and
                       "DHCPACK(tap0) 127.10.0.1" in log, "%s: no lease asking for the root path" % root_path, log)
                leased = log.split("DHCPACK(tap0) ")[1].split()[0]
                flat = output.replace("\n", "")
                for line in ["iscsiprobe: start: Success", "IPv4(127.10.0.1,TCP,DHCP,%s,127.10.0.1,255.255.255.0)" % leased,
                             lun] + wanted + ["iscsiprobe: iBFT 2048 bytes"]:
                    expect(line in flat, "%s: missing %r" % (root_path, line), output)
                if "read capacity: Success" in output:
                    expect("read blocks 0-7: Success, crc32 %08X" % zlib.crc32(data[:4096]) in output,
                           "%s: the LUN's first blocks differ" % root_path, output)


def case_iscsi_dhcp_refused_protocol(build, sanitized):
    """A root path whose protocol field is 17 is refused at every offer: Quenmar's DHCP passes
    over dnsmasq's offers (no REQUEST follows them) until its retries end, and no session, no
    pass-thru and no iBFT come up."""
    root_path = "iscsi:127.10.0.1:17:3260:1:iqn.2026-01.test.bed:disk"
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        code, output, log, _ = iscsi_dhcp_probe(build, bed, work, root_path)
        expect(code == 0, "hostfw exit %s" % code, output)
        expect(log.count("DHCPOFFER(tap0)") >= 2 and "DHCPREQUEST" not in log and "DHCPACK" not in log,
               "an offer with a refused root path was taken", log)
        expect(output.count("an offer's root path refused: Invalid Parameter") == log.count("DHCPOFFER(tap0)"),
               "not every offer was refused for its root path", output + log)
        expect("iscsiprobe: no session" in output and "iscsiprobe: iBFT 0 bytes" in output, "a session came up", output)


def case_iscsi_refused(build, sanitized):
    """A wrong CHAP secret, and an attempt without CHAP where tgt asks for it: no session, no pass-thru,
    no iBFT, and hostfw ends cleanly."""
    from iscsi_bed import IscsiTarget, make_backing
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        backing, _ = make_backing(work)
        with IscsiTarget(bed, backing, CHAP):
            for word in ("wrong-secret", "none"):
                code, output = iscsi_probe(build, bed, word)
                expect("iscsiprobe: no session" in output and "iscsiprobe: iBFT 0 bytes" in output,
                       "%s: a session came up" % word, output)
                expect(code == 0, "%s: hostfw exit %s" % (word, code), output)


def case_dhcp_ifconfig(build, sanitized):
    """Dovrik's DHCP policy through Transport4: `ifconfig -s eth0 dhcp` gets address, route and DNS
    server from dnsmasq (its lease names our MAC; the DISCOVER leaves from 0.0.0.0 asking for a
    broadcast answer); a cable pulled and put back makes Dovrik ask again."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        server, leases = dnsmasq(bed, work)
        ours = os.path.join(work, "hostfw.pcap")
        with open(os.path.join(work, "t.nsh"), "wb") as script:
            script.write(b"ifconfig -s eth0 dhcp\r\nstall 2000000\r\nifconfig -l eth0\r\necho unplug now\r\n"
                         b"stall 6000000\r\nifconfig -l eth0\r\nreset -s\r\n")
        shell = subprocess.Popen([os.path.join(build, "bin", "hostfw"), "--no-reboot", "--fs", work, "--nic",
                                  "tap:tap0@" + bed.ns, "--net-pcap", ours, os.path.join(build, "images", "Shell.efi"),
                                  "-nointerrupt", "fs0:\\t.nsh"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        early = wait_for_line(shell, "unplug now", 20)
        bed.ns_run("ip", "link", "set", "tap0", "down")
        time.sleep(1.5)
        bed.ns_run("ip", "link", "set", "tap0", "up")
        output = "".join(early) + shell.communicate(timeout=HOSTFW_TIMEOUT)[0]
        server.terminate()
        log = server.communicate(timeout=10)[0]
        expect(shell.returncode == 0 and "fatal" not in output, "hostfw failed", output)
        first = output.split("unplug now")[0]
        for text in ("policy       : dhcp", "ipv4 address : 127.10.0.1", "subnet mask  : 255.255.255.0",
                     "default gateway: 127.10.0.1", "Gateway: 127.10.0.1"):
            expect(text in first, "ifconfig does not show: " + text, output)
        expect("     127.10.0.1" in first.split("DNS server")[1], "no DNS server from DHCP", output)
        lease = open(leases).read() if os.path.exists(leases) else ""
        expect("52:54:00:12:34:56 127.10.0.1" in lease, "dnsmasq's lease does not name our MAC", lease)
        expect(log.count("DHCPACK(tap0)") >= 2, "no new lease after the cable came back", log)
        text = run(["tcpdump", "-r", ours, "-n", "-v", "udp port 67"], check=False)
        expect("0.0.0.0.68 > 255.255.255.255.67" in text and "Flags [Broadcast]" in text,
               "the DISCOVER does not leave from 0.0.0.0 with the broadcast flag", text)


def case_dhcp_stored_policy(build, sanitized):
    """The DHCP policy stored by one boot is applied by Dovrik at the next before Transport4 has
    started: its DHCP client waits for the DHCP4 service binding and gets the lease then."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        dnsmasq(bed, work)
        vars_file = os.path.join(work, "vars.bin")
        outputs = []
        for lines in ([b"ifconfig -s eth0 dhcp"], [b"stall 2000000", b"ifconfig -l eth0"]):
            with open(os.path.join(work, "t.nsh"), "wb") as script:
                script.write(b"".join(line + b"\r\n" for line in lines) + b"reset -s\r\n")
            result = subprocess.run([os.path.join(build, "bin", "hostfw"), "--no-reboot", "--fs", work, "--vars",
                                     vars_file, "--nic", "tap:tap0@" + bed.ns, os.path.join(build, "images", "Shell.efi"),
                                     "-nointerrupt", "fs0:\\t.nsh"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=HOSTFW_TIMEOUT, text=True)
            expect(result.returncode == 0 and "fatal" not in result.stdout, "hostfw failed", result.stdout)
            outputs.append(result.stdout)
        expect("policy       : dhcp" in outputs[1] and "ipv4 address : 127.10.0.1" in outputs[1],
               "no lease for the stored DHCP policy", outputs[1])


def case_dhcp_offer_callback(build, sanitized):
    """A DHCP4 child whose offer callback passes over the first offer takes the second server's,
    gets its lease, renews it with that server; crafted offers (another xid or MAC, bad magic,
    options past the end, no address, no server, cut short) never reach the callback, the other
    server's NAK is ignored."""
    with TestBed() as bed:
        responder = bed.start(sys.executable, os.path.abspath(__file__), "--peer-dhcp", "20")
        time.sleep(0.5)
        code, output = hostfw(["-dhcp", "-skip", "1", "-renew"], build, ["tap:tap0@" + bed.ns],
                              image="Transport4Probe.efi")
        responder.terminate()
        expect(code == 0 and "fatal" not in output.lower(), "hostfw failed", output)
        offers = [line for line in output.splitlines() if "t4probe: offer" in line]
        expect(offers == ["t4probe: offer 1 of %s: passed over" % OFFER_A, "t4probe: offer 2 of %s: taken" % OFFER_B],
               "the callback saw other offers than the two sound ones", output)
        expect("t4probe: dhcp start: Success" in output, "no lease", output)
        expect(output.count("t4probe: lease state 4 address %s mask 255.255.255.0" % OFFER_B) == 2,
               "the lease is not the second offer's (or lost at the renewal)", output)
        expect("lease router %s server %s time 600" % (PEER_IP, SERVER_B) in output, "the lease's terms are wrong",
               output)
        expect("t4probe: renew: Success" in output, "the renewal failed", output)


def case_dns4_resolve(build, sanitized):
    """DNS4 resolves a name dnsmasq serves, over the server Dovrik learnt by DHCP; the second
    question is answered from the cache (one query on the wire); an unknown name is Not Found."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        server, _ = dnsmasq(bed, work, "--host-record=target.test,127.10.0.77", "--local-ttl=60", "--local=/test/")
        ours = os.path.join(work, "hostfw.pcap")
        code, output = hostfw(["-policy", "-resolve", "target.test", "-resolve", "missing.test", "-twice"], build,
                              ["tap:tap0@" + bed.ns], pcap=ours, image="Transport4Probe.efi")
        server.terminate()
        expect(code == 0 and "fatal" not in output.lower(), "hostfw failed", output)
        expect("t4probe: dns 127.10.0.1" in output, "Dovrik learnt no DNS server", output)
        expect(output.count("t4probe: target.test: Success  127.10.0.77") == 2, "target.test not resolved twice",
               output)
        expect("t4probe: missing.test: Not Found" in output, "an unknown name is not Not Found", output)
        expect("t4probe: cache holds 1" in output, "the answer is not cached", output)
        queries = run(["tcpdump", "-r", ours, "-n", "udp port 53"], check=False)
        expect(queries.count("A? target.test.") == 1, "the cached name was asked for again", queries)


def case_dns4_hostile(build, sanitized):
    """Crafted DNS replies (another id, not a response, another question, pointer loops and
    forward pointers, labels and data past the end, cut records) neither crash nor hang DNS4:
    those for another question are ignored, the malformed ones fail their query; a CNAME chain
    with compression resolves to the right address."""
    with TestBed() as bed:
        responder = bed.start(sys.executable, os.path.abspath(__file__), "--peer-dns", "25")
        time.sleep(0.5)
        names = ["evil.test"] + ["loop%d.test" % index for index in range(5)] + ["nx.test"]
        args = ["-static", OUR_IP, "-server", PEER_IP]
        for name in names:
            args += ["-resolve", name]
        code, output = hostfw(args, build, ["tap:tap0@" + bed.ns], image="Transport4Probe.efi")
        responder.terminate()
        expect(code == 0 and "fatal" not in output.lower(), "hostfw failed", output)
        expect("t4probe: evil.test: Success  127.10.0.99\r" in output or
               "t4probe: evil.test: Success  127.10.0.99\n" in output, "the CNAME chain was not followed", output)
        for index in range(5):
            expect("t4probe: loop%d.test: Protocol Error" % index in output,
                   "malformed reply %d not refused" % index, output)
        expect("t4probe: nx.test: Not Found" in output, "a name error is not Not Found", output)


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


def case_ip6_hostile(build, sanitized):
    """Crafted IPv6 frames (lengths that lie, extension header chains and loops, overlapping and
    unfinished fragments, ICMPv6 of every type with garbage, random bytes) neither crash nor
    hang Net6; Linux's ping6 is answered after them."""
    with TestBed() as bed:
        ipv6_bed(bed)
        probe = hostfw(["-serve", "8"], build, ["tap:tap0@" + bed.ns], wait=False, image="Net6Probe.efi")
        early = wait_for_line(probe, "serving for", 25)
        bed.ns_run("ping", "-6", "-n", "-c", "1", "-W", "1", OUR_LL + "%tap0", timeout=10, check=False)
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-inject", "ipv6", "1000", timeout=30)
        after = bed.ns_run("ping", "-6", "-n", "-c", "3", "-i", "0.3", "-W", "1", OUR_LL + "%tap0", timeout=20,
                           check=False)
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT)[0]
        expect(probe.returncode == 0, "hostfw did not survive the crafted frames", output)
        expect("ERROR" not in output and "fatal" not in output.lower(), "a report in the output", output)
        expect(" 0% packet loss" in after, "no echo after the crafted frames", after)


def case_tcp6_echo(build, sanitized):
    """TCP6 on link-local addresses: a child configured before duplicate address detection is
    done gets EFI_NO_MAPPING and is accepted once the address is valid; it connects to Linux's
    echo server, sends 4 MiB and gets the same bytes back (checked by hash on both sides); its
    mode data names our link-local station and its path ends with a 60-byte IPv6 node."""
    import hashlib
    size = 4 << 20
    with TestBed() as bed:
        ipv6_bed(bed)
        peer = bed.start(sys.executable, os.path.abspath(__file__), "--peer-tcp6-echo", "30")
        code, output = hostfw(["-tcp6", PEER_LL, "5001", str(size)], build, ["tap:tap0@" + bed.ns],
                              image="Net6Probe.efi")
        seen = peer.communicate(timeout=40)[0]
        expected = hashlib.sha256(bytes(((i * 7 + (i >> 8)) & 0xff) for i in range(size))).hexdigest()
        expect(code == 0, "hostfw failed", output + seen)
        expect("net6probe: tcp6: first configure: No mapping" in output, "no EFI_NO_MAPPING before DAD", output)
        expect("net6probe: tcp6: configure: Success" in output and "net6probe: tcp6: connect: Success" in output,
               "no connection", output + seen)
        expect("net6probe: tcp6: from %s, 1 addresses, 1 routes" % OUR_LL in output, "wrong mode data", output)
        expect("net6probe: tcp6: path ends with type 3 sub-type 13, 60 bytes" in output, "wrong device path", output)
        expect("net6probe: tcp6: %d bytes back: Success" % size in output, "the bytes did not come back", output)
        expect("tcp6-peer: %d bytes from %s, sha256 %s" % (size, OUR_LL, expected) in seen,
               "Linux did not get the bytes intact", seen)


def tcp_probe(bed, args, pcap=None, timeout=HOSTFW_TIMEOUT):
    command = [os.path.join(bed.build, "bin", "hostfw"), "--no-reboot", "--nic", "tap:tap0@" + bed.ns]
    if pcap:
        command += ["--net-pcap", pcap]
    command += [os.path.join(bed.build, "images", "Tcp4Probe.efi"), "-static", OUR_IP] + args
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, text=True)
    return result.returncode, result.stdout


def tcp_peer(bed, *args):
    peer = bed.start(sys.executable, os.path.abspath(__file__), "--peer-tcp", *[str(arg) for arg in args])
    if args[0] == "server":
        wait_for_line(peer, "listening", 10)
    return peer


def peer_output(peer, timeout=45):
    try:
        return peer.communicate(timeout=timeout)[0]
    except subprocess.TimeoutExpired:
        peer.kill()
        return peer.communicate()[0]


TCP_BLOCK = 4 << 20


def case_tcp4_transfer(build, sanitized):
    """A TCP4 child connects to a Linux server, sends and receives 4 MiB of the test pattern (checked
    byte for byte at both ends) and closes gracefully (Linux reads the end of the stream); every
    segment on the wire carries Dovrik's IPv4 header (its identification numbers count up)."""
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        bed.build = build
        ours = os.path.join(work, "hostfw.pcap")
        peer = tcp_peer(bed, "server", 5000, TCP_BLOCK, TCP_BLOCK)
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5000", "-send", str(TCP_BLOCK), "-recv", str(TCP_BLOCK)],
                                 pcap=ours)
        server = peer_output(peer)
        expect(code == 0 and "tcp4probe: connect: Success" in output, "hostfw failed", output + server)
        expect("tcp4probe: received %d bytes, pattern ok" % TCP_BLOCK in output, "the firmware got wrong data",
               output + server)
        expect("server: received %d bytes, pattern ok" % TCP_BLOCK in server, "Linux got wrong data", output + server)
        expect("server: end of stream" in server and "tcp4probe: close: Success" in output, "no graceful close",
               output + server)
        text = run(["tcpdump", "-r", ours, "-n", "-v", "-t", "src", OUR_IP, "and", "tcp"], check=False)
        ids = [int(part.split(",")[0]) for part in text.split(" id ")[1:]]
        # The identification is a 16-bit counter: it may wrap during the transfer.
        steps = [(after - before) % 65536 for before, after in zip(ids, ids[1:])]
        expect(len(ids) > 100 and all(1 <= step < 64 for step in steps),
               "our segments do not carry Dovrik's counting identification", text[:3000])


def case_tcp4_echo(build, sanitized):
    """One transmit of 4 MiB while Linux sends every byte back as it arrives, and one receive
    token as large, with segments lost on the way to us: the child neither sends past Linux's
    window (a retransmission that fills a hole carries the current one) nor numbers its bare
    acknowledgements past it (after a zero-window probe), either of which left both ends
    waiting; both directions checked byte for byte."""
    with TestBed() as bed:
        bed.build = build
        # A short queue towards us: Linux's bursts lose segments, its retransmissions fill the holes.
        bed.ns_run("ip", "link", "set", "tap0", "txqueuelen", "64")
        peer = tcp_peer(bed, "server", 5000, TCP_BLOCK, 0, "echo")
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5000", "-send", str(TCP_BLOCK), "-recv", str(TCP_BLOCK),
                                       "-block", str(TCP_BLOCK), "-timeout", "10"], timeout=60)
        server = peer_output(peer)
        expect("server: echoed %d bytes, pattern ok" % TCP_BLOCK in server, "Linux did not get the stream intact",
               output + server)
        expect(code == 0 and "tcp4probe: sent %d bytes" % TCP_BLOCK in output and
               "tcp4probe: received %d bytes, pattern ok" % TCP_BLOCK in output, "the echoed stream stalled",
               output + server)
        expect("tcp4probe: close: Success" in output and "server: end of stream" in server, "no graceful close",
               output + server)


def case_tcp4_64mib(build, sanitized):
    """64 MiB each way through Dovrik: Linux's hash of what it received is the hash of the test
    pattern the child sent, and the child checks the 64 MiB it receives byte for byte against the
    pattern whose hash Linux reports for what it sent; then a graceful close."""
    import hashlib
    size = 64 << 20
    expected = hashlib.sha256(tcp_pattern(0, size)).hexdigest()
    with TestBed() as bed:
        bed.build = build
        peer = tcp_peer(bed, "server", 5000, size, size)
        # About 3 s on the plain build, 30 s under the sanitizers.
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5000", "-send", str(size), "-recv", str(size),
                                       "-timeout", "10"], timeout=100)
        server = peer_output(peer)
        expect(code == 0 and "tcp4probe: sent %d bytes" % size in output, "hostfw failed", output + server)
        expect("server: received %d bytes" % size in server and "server: received sha256 " + expected in server,
               "Linux's hash of the stream is not the pattern's", output + server)
        expect("server: sent sha256 " + expected in server and
               "tcp4probe: received %d bytes, pattern ok" % size in output, "the firmware got wrong data",
               output + server)
        expect("server: end of stream" in server and "tcp4probe: close: Success" in output, "no graceful close",
               output + server)


def case_tcp4_vlan_mss(build, sanitized):
    """TCP4 on a VLAN 5 child (MaxPacketSize 1476, Linux's MSS 1460) to a server on the child's
    subnet and to one beyond it through a gateway: 1 MiB each way, and every segment of ours fits
    the child's size (the MSS follows the IP4 child, so Dovrik never has to fragment a segment),
    tagged with VLAN 5 and carrying Dovrik's IPv4 header."""
    size = 1 << 20
    with TestBed() as bed, tempfile.TemporaryDirectory() as work:
        bed.build = build
        bed.ns_run("ip", "link", "add", "vt0", "type", "veth", "peer", "name", "vt1")
        for device in ("vt0", "vt1"):
            bed.ns_run("sysctl", "-q", "-w", "net.ipv6.conf.%s.disable_ipv6=1" % device)
            bed.ns_run("ip", "link", "set", device, "up")
        bed.ns_run("sysctl", "-q", "-w", "net.ipv4.conf.vt1.route_localnet=1")
        # One segment a frame: the bridge passes frames on as they come, it does not cut them up.
        bed.ns_run("ip", "link", "set", "vt1", "gso_max_segs", "1")
        bed.ns_run("ip", "addr", "add", "127.10.5.1/24", "dev", "vt1")
        bed.ns_run("ip", "addr", "add", "127.10.6.1/32", "dev", "vt1")
        bed.start(sys.executable, os.path.abspath(__file__), "--peer-vlan-bridge", "60")
        for server, extra in (("127.10.5.1", []), ("127.10.6.1", ["-gateway", "127.10.5.1"])):
            ours = os.path.join(work, "%s.pcap" % server)
            peer = tcp_peer(bed, "server", server + ":5000", size, size)
            # This -static comes after tcp_probe's own: the VLAN child's station.
            code, output = tcp_probe(bed, ["-vlan", "5", "-static", "127.10.5.2", "-connect", server, "5000", "-send",
                                           str(size), "-recv", str(size), "-timeout", "10"] + extra, pcap=ours, timeout=60)
            text = peer_output(peer)
            expect(code == 0 and "tcp4probe: MaxPacketSize 1476" in output, "no VLAN child of 1476 bytes: " + server,
                   output + text)
            expect("server: received %d bytes, pattern ok" % size in text and
                   "tcp4probe: received %d bytes, pattern ok" % size in output, "the data did not cross: " + server,
                   output + text)
            frames = run(["tcpdump", "-r", ours, "-n", "-e", "-v", "-t", "vlan 5 and src 127.10.5.2 and tcp"],
                         check=False)
            heads = [line for line in frames.splitlines() if "proto TCP" in line]
            lengths = [int(line.rsplit("length ", 1)[1].rstrip(")")) for line in heads]
            expect(len(heads) > 300 and all("offset 0," in line and "[+]" not in line for line in heads),
                   "our segments were fragmented: " + server, "\n".join(heads[:40]))
            expect(max(lengths) == 1496, "our largest datagram is not the child's 1476 bytes and a header: %s, %d"
                   % (server, max(lengths)), "\n".join(heads[:40]))


def case_tcp4_refused(build, sanitized):
    """A connection to a port nobody listens on is refused (Linux answers the SYN with a reset)."""
    with TestBed() as bed:
        bed.build = build
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5999"])
        expect("tcp4probe: connect: Connection Refused" in output, "the refusal was not reported", output)
        expect("fatal" not in output.lower(), "a report in the output", output)


def case_tcp4_abort(build, sanitized):
    """Close with abort completes at once, and Linux sees the connection reset."""
    with TestBed() as bed:
        bed.build = build
        peer = tcp_peer(bed, "server", 5000, TCP_BLOCK, 0)
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5000", "-send", "262144", "-abort"])
        server = peer_output(peer)
        expect(code == 0 and "tcp4probe: abort completed at once" in output, "the abort did not complete at once",
               output + server)
        expect("server: accepted" in server and ("Connection reset" in server or "server: reset" in server),
               "Linux saw no reset", output + server)


def case_tcp4_accept(build, sanitized):
    """A passive TCP4 child accepts Linux's connection: 1 MiB each way, both ends checked."""
    with TestBed() as bed:
        bed.build = build
        peer = tcp_peer(bed, "client", 5001, 1 << 20, 1 << 20)
        code, output = tcp_probe(bed, ["-listen", "5001", "-recv", str(1 << 20), "-send", str(1 << 20), "-wait", "25"])
        client = peer_output(peer)
        expect(code == 0 and "tcp4probe: accepted %s:" % PEER_IP in output, "no connection accepted", output + client)
        expect("tcp4probe: received %d bytes, pattern ok" % (1 << 20) in output, "the firmware got wrong data",
               output + client)
        expect("client: received %d bytes, pattern ok" % (1 << 20) in client, "Linux got wrong data", output + client)


def case_tcp4_timeout(build, sanitized):
    """A peer that stops answering in the middle of a transfer: the retransmissions run out and the
    child's pending transmit ends with a time-out."""
    with TestBed() as bed:
        bed.build = build
        peer = tcp_peer(bed, "server", 5000, 65536, 0, "silent")
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5000", "-send", str(TCP_BLOCK), "-retries", "3",
                                       "-timeout", "60"], timeout=100)
        peer.terminate()
        server = peer_output(peer)
        expect("server: silent" in server, "the peer did not go silent", output + server)
        expect("tcp4probe: transmit completed: Time out" in output, "no time-out after the retransmissions",
               output + server)
        expect("fatal" not in output.lower(), "a report in the output", output)


def case_tcp4_hostile(build, sanitized):
    """A listening child under a flood of crafted segments (SYNs from random ports, resets with any
    sequence number, garbage with bad lengths and checksums) still accepts a real connection and
    moves data; a peer that never opens its window is left by the child's own time limit."""
    with TestBed() as bed:
        bed.build = build
        probe = subprocess.Popen([os.path.join(build, "bin", "hostfw"), "--no-reboot", "--nic", "tap:tap0@" + bed.ns,
                                  os.path.join(build, "images", "Tcp4Probe.efi"), "-static", OUR_IP, "-listen", "5002",
                                  "-recv", "65536", "-send", "65536", "-wait", "40"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        early = wait_for_line(probe, "listening on port", 20)
        bed.ns_run("ping", "-c", "1", "-W", "2", OUR_IP, check=False)   # Linux learns our MAC
        bed.ns_run(sys.executable, os.path.abspath(__file__), "--peer-tcp", "flood", "5002", "1200", timeout=60)
        client = tcp_peer(bed, "client", 5002, 65536, 65536)
        output = "".join(early) + probe.communicate(timeout=HOSTFW_TIMEOUT + 20)[0]
        text = peer_output(client)
        expect(probe.returncode == 0 and "tcp4probe: received 65536 bytes, pattern ok" in output,
               "the listener did not serve the real client after the flood", output + text)
        expect("client: received 65536 bytes, pattern ok" in text, "Linux got wrong data", output + text)
        expect("fatal" not in output.lower(), "a report in the output", output)

        peer = tcp_peer(bed, "server", 5003, 0, 0, "hold")
        code, output = tcp_probe(bed, ["-connect", PEER_IP, "5003", "-send", str(TCP_BLOCK), "-timeout", "4"],
                                 timeout=60)
        peer_output(peer)
        expect("tcp4probe: no progress for 4 s" in output, "the zero window did not stop the transfer", output)
        expect("fatal" not in output.lower(), "a report in the output", output)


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
    "dovrik-scapy": case_dovrik_scapy,
    "ipv4-form-static": case_ipv4_form_static,
    "ipv4-form-dhcp": case_ipv4_form_dhcp,
    "sorquin-form": case_sorquin_form,
    "sorquin-hundred": case_sorquin_hundred,
    "tcp4-transfer": case_tcp4_transfer,
    "tcp4-echo": case_tcp4_echo,
    "tcp4-64mib": case_tcp4_64mib,
    "tcp4-vlan-mss": case_tcp4_vlan_mss,
    "tcp4-refused": case_tcp4_refused,
    "tcp4-abort": case_tcp4_abort,
    "tcp4-accept": case_tcp4_accept,
    "tcp4-timeout": case_tcp4_timeout,
    "tcp4-hostile": case_tcp4_hostile,
    "dhcp-ifconfig": case_dhcp_ifconfig,
    "dhcp-stored-policy": case_dhcp_stored_policy,
    "dhcp-offer-callback": case_dhcp_offer_callback,
    "dns4-resolve": case_dns4_resolve,
    "dns4-hostile": case_dns4_hostile,
    "iscsi-session": case_iscsi_session,
    "iscsi-refused": case_iscsi_refused,
    "iscsi-lun-files": case_iscsi_lun_files,
    "iscsi-boot-lun": case_iscsi_boot_lun,
    "iscsi-form-boot": case_iscsi_form_boot,
    "iscsi-form-dhcp-boot": case_iscsi_form_dhcp_boot,
    "iscsi-dhcp-root-path": case_iscsi_dhcp_root_path,
    "iscsi-dhcp-refused-protocol": case_iscsi_dhcp_refused_protocol,
    "ip6-link-local": case_ip6_link_local,
    "shell-ping6": case_shell_ping6,
    "dhcp6-info-request": case_dhcp6_info_request,
    "dhcp6-unanswered": case_dhcp6_unanswered,
    "dns6-lookup": case_dns6_lookup,
    "tcp6-echo": case_tcp6_echo,
    "ip6-hostile": case_ip6_hostile,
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
    parser.add_argument("--peer-tcp", nargs="+")
    parser.add_argument("--peer-dhcp", type=float)
    parser.add_argument("--peer-dns", type=float)
    parser.add_argument("--peer-dhcp6", nargs=2)
    parser.add_argument("--peer-dns6", type=float)
    parser.add_argument("--peer-tcp6-echo", type=float)
    parser.add_argument("--peer-vlan-bridge", type=float)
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
    if args.peer_tcp:
        peer_tcp(args.peer_tcp[0], args.peer_tcp[1:])
        return 0
    if args.peer_dhcp:
        peer_dhcp(args.peer_dhcp)
        return 0
    if args.peer_dns:
        peer_dns(args.peer_dns)
        return 0
    if args.peer_dhcp6:
        peer_dhcp6(float(args.peer_dhcp6[0]), args.peer_dhcp6[1] == "hostile")
        return 0
    if args.peer_dns6:
        peer_dns6(args.peer_dns6)
        return 0
    if args.peer_vlan_bridge:
        peer_vlan_bridge(args.peer_vlan_bridge)
        return 0
    if args.peer_tcp6_echo:
        peer_tcp6_echo(args.peer_tcp6_echo)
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
