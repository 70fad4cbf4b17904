#!/usr/bin/python3
"""Crafted IPv4 datagrams toward Dovrik, built by scapy: an encoder of its own, independent of the
builders in net_cases.py. Run by the case dovrik-scapy inside the namespace it made, with Debian's
python3 (python3-scapy installs for that one).

    scapy_peer.py --iface tap0 --src A --dst B --dst-mac M

Prints one line per echo identifier it uses, "echo ID ANSWERS LABEL", ANSWERS being how often
Dovrik must answer that echo request (once for the sound ones, never for the crafted ones), then
sends every frame on the interface a few milliseconds apart and prints "sent N frames". The
datagrams that are no echo request (ICMP types to drop, errors, redirects) must get no answer at
all.
"""
import argparse
import random
import sys
import time

try:
    from scapy.compat import raw
    from scapy.layers.inet import (ICMP, IP, IPOption, IPOption_EOL, IPOption_LSRR, IPOption_NOP, IPOption_Router_Alert,
                                   IPOption_RR, IPOption_SSRR, IPOption_Timestamp, ICMPerror, IPerror, UDPerror,
                                   fragment)
    from scapy.layers.l2 import Ether
    from scapy.packet import Raw
    from scapy.sendrecv import sendp
except ImportError as error:
    print("scapy_peer: scapy cannot be imported by %s (%s): python3-scapy is missing; tools/install-deps.sh installs it"
          % (sys.executable, error))
    sys.exit(2)

FIRST_ID = 0x5c00   # echo identifiers from here on, one per row; the IP id is the same but in the flood
FLOOD_TRAINS = 200   # unfinished trains of the flood, well past the reassembly table's bound
LONG_TRAIN = 300     # fragments of one train that never ends, past the bound on queued fragments


class Cases:
    """The table: each row an echo identifier, how often it must be answered, a label, and its
    datagrams; quiet holds the datagrams that must get no answer of any kind."""

    def __init__(self, src, dst, seed):
        self.src, self.dst = src, dst
        self.rand = random.Random(seed)
        self.rows = []
        self.quiet = []

    def data(self, size):
        # Random bytes: a block put in the wrong place changes the checksum.
        return self.rand.randbytes(size)

    def echo(self, size=56, **fields):
        """A sound echo request of size data bytes with the next identifier (the IP id too)."""
        ident = FIRST_ID + len(self.rows)
        return IP(src=self.src, dst=self.dst, id=ident, **fields) / ICMP(type=8, id=ident, seq=1) / Raw(self.data(size))

    def add(self, answers, label, datagrams):
        ident = FIRST_ID + len(self.rows)
        self.rows.append((ident, answers, label, list(datagrams)))

    def drop(self, datagram):
        self.quiet.append(datagram)


def spans(packet, pieces, first_options=None):
    """Fragments of packet's IP payload cut by hand at pieces (byte ranges, starts a multiple of
    8), with More Fragments on each that does not end the payload; first_options go on the
    fragment at offset 0 only."""
    payload = raw(packet[IP].payload)
    out = []
    for start, end in pieces:
        options = first_options if first_options is not None and start == 0 else []
        out.append(IP(src=packet[IP].src, dst=packet[IP].dst, id=packet[IP].id, proto=1, options=options,
                      flags="MF" if end < len(payload) else 0, frag=start // 8) / Raw(payload[start:end]))
    return out


def wrong(value):
    return value ^ 0x5555


def header_checksum_cases(cases):
    for label, value in (("IP header checksum wrong", wrong), ("IP header checksum zero", lambda _: 0)):
        packet = IP(raw(cases.echo()))
        assert packet.chksum != 0
        packet.chksum = value(packet.chksum)
        cases.add(0, label, [packet])


def icmp_checksum_cases(cases):
    for label, value in (("ICMP checksum wrong", wrong), ("ICMP checksum zero", lambda _: 0)):
        packet = IP(raw(cases.echo()))
        assert packet[ICMP].chksum != 0
        packet[ICMP].chksum = value(packet[ICMP].chksum)
        cases.add(0, label, [packet])


def header_field_cases(cases):
    packet = cases.echo()
    cases.add(1, "sound echo request", [packet])
    packet = cases.echo()
    cases.add(1, "bytes after the total length (link padding)", [Raw(raw(packet) + b"\xa5" * 30)])
    packet = IP(raw(cases.echo()))
    packet.len += 16
    del packet.chksum
    cases.add(0, "total length past the frame", [packet])
    cases.add(0, "header length 4 words", [cases.echo(ihl=4)])
    packet = IP(raw(cases.echo(size=32)))
    packet.ihl, packet.len = 15, 56
    del packet.chksum
    cases.add(0, "header length past the total length", [packet])
    cases.add(0, "version 6 in an IPv4 frame", [cases.echo(version=6)])


def fragment_cases(cases):
    size = 2000   # ICMP message of 2008 bytes: offsets 0, 1480 at 1480 bytes a fragment
    cases.add(1, "fragment(), in order", fragment(cases.echo(size), fragsize=1480))
    cases.add(1, "fragment(), last first", fragment(cases.echo(size), fragsize=1480)[::-1])
    pieces = fragment(cases.echo(size), fragsize=64)
    cases.rand.shuffle(pieces)
    cases.add(1, "fragment() of 64 bytes, shuffled", pieces)
    cases.add(1, "fragment(), every fragment twice", [piece for piece in fragment(cases.echo(size), fragsize=1480)
                                                      for piece in (piece, piece.copy())])
    # Overlaps carry the same bytes where they meet: the datagram is whole once, and a byte put
    # in the wrong place fails the ICMP checksum.
    for answers, label, pieces in (
            (1, "overlap with the fragment before", [(0, 1000), (800, 2008)]),
            (1, "overlap with the fragment after", [(1000, 2008), (0, 1200)]),
            (1, "a fragment covering two queued", [(800, 1000), (1200, 1400), (0, 1480), (1480, 2008)]),
            (1, "a fragment inside another", [(0, 1480), (808, 1208), (1480, 2008)]),
            (1, "same offset, the later longer", [(0, 800), (0, 1480), (1480, 2008)]),
            (1, "same offset, the later shorter", [(0, 1480), (0, 800), (1480, 2008)]),
            (0, "a gap of 8 bytes, an overlap making up the count", [(0, 1000), (992, 1480), (1488, 2008)]),
            (0, "the last fragment missing", [(0, 1480)]),
            (0, "the first fragment missing", [(1480, 2008)])):
        cases.add(answers, label, spans(cases.echo(size), pieces))


def oversized_cases(cases):
    # A datagram holds at most 65,535 bytes, header included.
    cases.add(1, "65,535 bytes in all", fragment(cases.echo(65535 - 20 - 8), fragsize=1480))
    cases.add(0, "65,536 bytes in all", fragment(cases.echo(65536 - 20 - 8), fragsize=1480))
    cases.add(0, "payload ending at 65,535", fragment(cases.echo(65535 - 8), fragsize=1480))
    cases.add(0, "payload ending at 65,536", fragment(cases.echo(65536 - 8), fragsize=1480))
    options = [IPOption_NOP()] * 40
    packet = cases.echo(65536 - 60 - 8)
    payload = len(packet[IP].payload)
    cases.add(0, "65,536 bytes in all, 40 of options on the first fragment",
              spans(packet, [(start, min(start + 1440, payload)) for start in range(0, payload, 1440)], options))
    packet = cases.echo(2000)
    cases.add(0, "a train closed by a fragment at offset 65,520",
              spans(packet, [(0, 1480)]) + [IP(src=cases.src, dst=cases.dst, id=packet[IP].id, proto=1,
                                                frag=8190) / Raw(bytes(16))])


def flood_cases(cases):
    trains = []
    ident = FIRST_ID + len(cases.rows)
    for train in range(FLOOD_TRAINS):
        packet = cases.echo(2000)
        packet[IP].id = (ident + 0x100 + train) & 0xffff
        trains += spans(packet, [(0, 1480)])
    cases.add(0, "%d unfinished trains" % FLOOD_TRAINS, trains)
    cases.add(1, "fragment() after the flood", fragment(cases.echo(2000), fragsize=1480))
    packet = cases.echo(LONG_TRAIN * 8 + 8)
    cases.add(0, "%d fragments of a train that never ends" % LONG_TRAIN,
              spans(packet, [(start, start + 8) for start in range(0, LONG_TRAIN * 8, 8)]))
    cases.add(1, "fragment() after the long train", fragment(cases.echo(2000), fragsize=1480))


def option_cases(cases):
    here = cases.dst
    for answers, label, options in (
            (1, "NOP, NOP, NOP, EOL", [IPOption_NOP()] * 3 + [IPOption_EOL()]),
            (1, "EOL, then a router alert past it", [IPOption_EOL(), IPOption(b"\x94\x04\x00\x00")]),
            (1, "40 NOPs", [IPOption_NOP()] * 40),
            (1, "record route with room", [IPOption_RR(pointer=4, routers=["0.0.0.0"] * 2)]),
            (1, "record route full", [IPOption_RR(pointer=12, routers=[cases.src] * 2)]),
            (1, "record route of 9 addresses", [IPOption_RR(pointer=4, routers=["0.0.0.0"] * 9)]),
            (1, "loose source route, at its end", [IPOption_LSRR(pointer=8, routers=[here])]),
            (1, "strict source route, at its end", [IPOption_SSRR(pointer=12, routers=[cases.src, here])]),
            (1, "timestamps with room", [IPOption_Timestamp(flg=0, pointer=5)]),
            (1, "timestamps and addresses", [IPOption_Timestamp(flg=1, pointer=5)]),
            (1, "router alert", [IPOption_Router_Alert()]),
            (1, "router alert after NOPs", [IPOption_NOP()] * 2 + [IPOption_Router_Alert()]),
            (0, "loose source route with a hop to go", [IPOption_LSRR(pointer=4, routers=["127.10.0.9"])]),
            (0, "strict source route with a hop to go", [IPOption_SSRR(pointer=4, routers=["127.10.0.9", here])]),
            (0, "record route running past the header", [IPOption_RR(length=39, routers=["0.0.0.0"])]),
            (0, "source route running past the header", [IPOption_LSRR(length=40, pointer=8, routers=[here])]),
            (0, "unknown option running past the header", [IPOption(option=30, length=60, value=b"ab")]),
            (0, "record route shorter than its pointer field", [IPOption(b"\x07\x02"), IPOption_NOP(),
                                                                IPOption_NOP()]),
            (0, "zero-length option", [IPOption(option=30, length=0), IPOption_NOP(), IPOption_NOP()]),
            (0, "one-byte option", [IPOption(option=30, length=1), IPOption_NOP(), IPOption_NOP()]),
            (0, "zero-length timestamp", [IPOption_Timestamp(flg=0, pointer=5, length=0)]),
            (0, "an option's type in the last byte", [IPOption_NOP()] * 3 + [IPOption(b"\x94")])):
        cases.add(answers, label, [cases.echo(options=options)])


def icmp_cases(cases):
    src, dst = cases.src, cases.dst
    probe = IPerror(src=dst, dst=src) / ICMPerror(type=8, id=0x4450, seq=1) / Raw(bytes(32))
    for datagram in (
            IP(src="127.10.0.66", dst=dst) / ICMP(type=5, code=1, gw="127.10.0.9") / probe,   # not from the gateway
            IP(src=src, dst=dst) / ICMP(type=5, code=1, gw="127.11.0.9") / probe,           # to an off-link gateway
            IP(src="127.10.0.66", dst=dst) / ICMP(type=5, code=0, gw="127.10.0.66") / probe,
            IP(src=src, dst=dst) / ICMP(type=13, id=0x5bf0, seq=1, ts_ori=0, ts_rx=0, ts_tx=0),   # timestamp
            IP(src=src, dst=dst) / ICMP(type=15, id=0x5bf1, seq=1),                               # information
            IP(src=src, dst=dst) / ICMP(type=17, id=0x5bf2, seq=1, addr_mask="0.0.0.0"),          # address mask
            IP(src=src, dst=dst) / ICMP(type=10) / Raw(bytes(4)),                                 # router solicitation
            IP(src=src, dst=dst) / ICMP(type=0, id=0x5bf3, seq=1) / Raw(bytes(56)),              # unasked echo reply
            IP(src=src, dst=dst) / ICMP(type=42, code=7) / Raw(bytes(32)),                        # unknown types
            IP(src=src, dst=dst) / ICMP(type=255, code=255) / Raw(bytes(32)),
            # ICMP errors about ICMP errors, and about a datagram of ours that was no error
            IP(src=src, dst=dst) / ICMP(type=3, code=3) / IPerror(src=dst, dst=src) / ICMPerror(type=3, code=1)
            / IPerror(src=src, dst=dst) / UDPerror(sport=1, dport=2),
            IP(src=src, dst=dst) / ICMP(type=11, code=0) / IPerror(src=dst, dst=src) / ICMPerror(type=12, code=0)
            / Raw(bytes(28)),
            IP(src=src, dst=dst) / ICMP(type=3, code=1) / probe,
            IP(src=src, dst=dst) / ICMP(type=12, code=0, ptr=20) / probe,
            IP(src=src, dst=dst) / ICMP(type=3, code=3) / Raw(bytes(8))):                         # error too short
        cases.drop(datagram)


def build(src, dst, seed):
    cases = Cases(src, dst, seed)
    for group in (header_checksum_cases, icmp_checksum_cases, header_field_cases, fragment_cases, option_cases,
                  icmp_cases, oversized_cases, flood_cases):
        group(cases)
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--iface", required=True)
    parser.add_argument("--src", required=True)
    parser.add_argument("--dst", required=True)
    parser.add_argument("--dst-mac", required=True)
    args = parser.parse_args()
    cases = build(args.src, args.dst, 11)
    for ident, answers, label, _ in cases.rows:
        print("echo %d %d %s" % (ident, answers, label))
    sys.stdout.flush()
    own = open("/sys/class/net/%s/address" % args.iface).read().strip()
    link = Ether(src=own, dst=args.dst_mac, type=0x0800)
    frames = [link / datagram for _, _, _, datagrams in cases.rows for datagram in datagrams]
    frames += [link / datagram for datagram in cases.quiet]
    too_long = [len(frame) for frame in frames if len(frame) > 1514]
    assert not too_long, "frames past the link's size: %s" % too_long
    # Paced: hostfw takes frames from the TAP between its polls; the kernel's queue is bounded.
    started = time.time()
    sendp(frames, iface=args.iface, inter=0.002, verbose=False)
    print("sent %d frames in %.1f s" % (len(frames), time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
