#!/usr/bin/env python3
"""TCP4 throughput: a TCP4 child of the Transport4 driver in hostfw, through Dovrik and the Link
driver on a TAP, against a Linux server in a network namespace of its own: BYTES of the test
pattern to Linux, then BYTES back (both checked), timed at the Linux end; then the same two
streams Linux to Linux over a veth pair in the same run, and the ratio; and the connection set-up
time (the child's SYN to its ACK of the SYN-ACK, from hostfw's capture; median of five) beside
Linux's connect() over the veth pair. Printed only; needs root for the namespaces (else says so
and ends).

    bench-tcp4.py --build build/host [--bytes N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "network"))
import net_cases  # noqa: E402


def rates(text, size):
    received = re.search(r"server: receiving took ([0-9.]+) s", text)
    sent = re.search(r"server: sending done after ([0-9.]+) s", text)
    if not received or not sent or "pattern ok" not in text:
        return None
    up = float(received.group(1))
    down = float(sent.group(1)) - up
    return size / max(up, 1e-6) / 1e6, size / max(down, 1e-6) / 1e6


def handshake_ms(pcap, port):
    """Milliseconds from our SYN to our ACK of the SYN-ACK on the capture, or None."""
    text = net_cases.run(["tcpdump", "-r", pcap, "-n", "-tt", "tcp", "port", str(port), "and", "src",
                          net_cases.OUR_IP], check=False)
    syn = ack = None
    for line in text.splitlines():
        stamp = float(line.split()[0]) if line[:1].isdigit() else None
        if stamp is None:
            continue
        if syn is None and "Flags [S]" in line:
            syn = stamp
        elif syn is not None and "Flags [.]" in line:
            ack = stamp
            break
    return (ack - syn) * 1000 if syn is not None and ack is not None else None


def setup_times(bed, work, rounds=5):
    """Connection set-up of TCP4 children through Dovrik, one hostfw run each."""
    times = []
    for index in range(rounds):
        port = 5200 + index
        peer = net_cases.tcp_peer(bed, "server", port, 1, 1)
        pcap = os.path.join(work, "setup%d.pcap" % index)
        code, _ = net_cases.tcp_probe(bed, ["-connect", net_cases.PEER_IP, str(port), "-send", "1", "-recv", "1"],
                                      pcap=pcap)
        net_cases.peer_output(peer)
        value = handshake_ms(pcap, port) if code == 0 else None
        if value is not None:
            times.append(value)
    return statistics.median(times) if times else None


def linux_to_linux(bed, size):
    """The same exchange between two Linux sockets over a veth pair inside the namespace."""
    bed.ns_run("ip", "link", "add", "vb0", "type", "veth", "peer", "name", "vb1")
    bed.ns_run("ip", "addr", "add", "127.10.1.1/24", "dev", "vb0")
    bed.ns_run("ip", "link", "set", "vb0", "up")
    other = bed.ns + "_b"
    net_cases.run(["ip", "netns", "add", other])
    try:
        bed.ns_run("ip", "link", "set", "vb1", "netns", other)
        for command in (["sysctl", "-q", "-w", "net.ipv4.conf.all.route_localnet=1"],
                        ["ip", "addr", "add", "127.10.1.2/24", "dev", "vb1"], ["ip", "link", "set", "vb1", "up"],
                        ["ip", "link", "set", "lo", "up"]):
            net_cases.run(["ip", "netns", "exec", other] + command)
        bed.ns_run("sysctl", "-q", "-w", "net.ipv4.conf.vb0.route_localnet=1")
        script = ("import socket,sys; sys.path.insert(0,%r); import net_cases as n; s=socket.socket();"
                  "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1); s.bind(('127.10.1.1',5100)); s.listen(1);"
                  "print('server: listening',flush=True); c,a=s.accept(); import time; t=time.time();"
                  "n.tcp_exchange(c,'server',%d,%d,t); n.tcp_wait_end(c,'server')"
                  % (os.path.dirname(net_cases.__file__), size, size))
        server = bed.start(sys.executable, "-c", script)
        net_cases.wait_for_line(server, "listening", 10)
        client = ("import socket,sys; sys.path.insert(0,%r); import net_cases as n; c=socket.create_connection(('127.10.1.1',5100));"
                  "sent=0\nwhile sent<%d:\n    d=n.tcp_pattern(sent,min(1<<20,%d-sent)); c.sendall(d); sent+=len(d)\n"
                  "got=0\nwhile got<%d:\n    d=c.recv(1<<20)\n    if not d: break\n    got+=len(d)\nc.close()"
                  % (os.path.dirname(net_cases.__file__), size, size, size))
        net_cases.run(["ip", "netns", "exec", other, sys.executable, "-c", client], timeout=120)
        result = rates(net_cases.peer_output(server, 60), size)
        # connect() across the pair, five times: a listener in the namespace, the client beside it.
        listener = bed.start(sys.executable, "-c",
                             "import socket; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1);"
                             "s.bind(('127.10.1.1',5300)); s.listen(8); print('listening',flush=True)\n"
                             "for i in range(5): s.accept()[0].close()")
        net_cases.wait_for_line(listener, "listening", 10)
        timing = ("import socket,time,statistics; r=[]\nfor i in range(5):\n    t=time.perf_counter();"
                  " c=socket.create_connection(('127.10.1.1',5300)); r.append(time.perf_counter()-t); c.close()\n"
                  "print(statistics.median(r)*1000)")
        connect = net_cases.run(["ip", "netns", "exec", other, sys.executable, "-c", timing], timeout=30, check=False)
        net_cases.peer_output(listener, 10)
        try:
            return result, float(connect.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return result, None
    finally:
        net_cases.run(["ip", "netns", "del", other], check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--bytes", type=int, default=64 << 20)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("tcp4 throughput: skipped (a network namespace needs root)")
        return 0
    size = args.bytes
    with net_cases.TestBed() as bed:
        bed.build = args.build
        peer = net_cases.tcp_peer(bed, "server", 5000, size, size)
        started = time.time()
        code, output = net_cases.tcp_probe(bed, ["-connect", net_cases.PEER_IP, "5000", "-send", str(size), "-recv",
                                                 str(size)], timeout=600)
        elapsed = time.time() - started
        ours = rates(net_cases.peer_output(peer), size)
        if code != 0 or ours is None:
            print("tcp4 throughput: the run failed:\n" + output)
            return 1
        with tempfile.TemporaryDirectory() as work:
            setup = setup_times(bed, work)
        theirs, linux_connect = linux_to_linux(bed, size)
    print("tcp4 throughput through Dovrik (hostfw to Linux, %d MiB each way): %.1f MB/s up, %.1f MB/s down "
          "(hostfw run %.1f s)" % (size >> 20, ours[0], ours[1], elapsed))
    if theirs:
        print("tcp4 throughput Linux to Linux over veth: %.1f MB/s up, %.1f MB/s down; hostfw reaches %.1f%% and %.1f%%"
              % (theirs[0], theirs[1], 100 * ours[0] / theirs[0], 100 * ours[1] / theirs[1]))
    print("tcp4 connection set-up through Dovrik (SYN to the handshake's ACK, median of 5): %s; Linux connect() over "
          "veth: %s" % ("%.2f ms" % setup if setup is not None else "not measured",
                        "%.3f ms" % linux_connect if linux_connect is not None else "not measured"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
