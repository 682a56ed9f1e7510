#!/usr/bin/env python3
"""The monitor service under a flood of datagrams: how many valid requests it answers and how
much CPU it spends.

    monitor_flood.py VIGIL_MONITOR [--rate 10000] [--seconds 10] [--requests-per-second 20]
                     [--sources N]

Starts the real vigil-monitor on 127.0.0.1:1979 (run it in a network namespace of its own:
`unshare -n sh -c 'ip link set lo up; python3 bench/monitor_flood.py build/bin/vigil-monitor'`),
sends it random datagrams at RATE a second from 127.0.0.1 (or, with --sources N, each from one
of N loopback addresses 127.x.y.z taken at random, so that the monitor's lookups of who sent
them keep meeting addresses they have not seen) while a client sends "screensaver" requests at
a steady pace and counts the replies, then stops the monitor with SIGTERM and reads
its own counts from its "stopped" line. Prints the requests sent and answered, the datagrams
the monitor read, and its CPU time over the flood as a share of one core.
"""
import argparse
import struct
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time

PORT = 1979
IP_PKTINFO = 8  # Linux; not every Python names it


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line; here 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("monitor")
    parser.add_argument("--rate", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--requests-per-second", type=int, default=20)
    parser.add_argument("--sources", type=int, default=1,
                        help="loopback addresses the flood comes from (1: 127.0.0.1 only)")
    args = parser.parse_args()

    # Its "answering" and "stopped" lines, whichever stream each goes to.
    monitor = subprocess.Popen([args.monitor], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
    try:
        line = monitor.stdout.readline()
        if "answering" not in line:
            print("the monitor did not start: " + line, file=sys.stderr)
            return 1

        flood = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        client.bind(("127.0.0.1", 0))
        client.setblocking(False)
        target = ("127.0.0.1", PORT)
        rng = random.Random(1)
        junk = [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))) for _ in range(512)]
        # The flood's source addresses, set per datagram through IP_PKTINFO.
        sources = [socket.inet_aton("127.0.0.1")] if args.sources <= 1 else [
            bytes([127, rng.randrange(256), rng.randrange(256), rng.randrange(1, 255)])
            for _ in range(args.sources)]
        source_info = [[(socket.IPPROTO_IP, IP_PKTINFO, struct.pack("=I4s4s", 0, a, bytes(4)))]
                       for a in sources]

        sent = answered = flooded = 0
        cpu_before = cpu_seconds(monitor.pid)
        start = time.monotonic()
        next_request = start
        request_gap = 1.0 / args.requests_per_second
        # The flood goes out in slices of 1 ms, each as many datagrams as are due by then.
        while True:
            now = time.monotonic()
            elapsed = now - start
            if elapsed >= args.seconds:
                break
            due = int(elapsed * args.rate)
            while flooded < due:
                if args.sources <= 1:
                    flood.sendto(junk[flooded % len(junk)], target)
                else:
                    flood.sendmsg([junk[flooded % len(junk)]],
                                  source_info[rng.randrange(len(source_info))], 0, target)
                flooded += 1
            if now >= next_request:
                client.sendto(b"screensaver", target)
                sent += 1
                next_request += request_gap
            try:
                while True:
                    client.recv(65536)
                    answered += 1
            except BlockingIOError:
                pass
            time.sleep(0.001)
        cpu_after = cpu_seconds(monitor.pid)
        wall = time.monotonic() - start
        # Replies still on their way.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and answered < sent:
            try:
                client.recv(65536)
                answered += 1
            except BlockingIOError:
                time.sleep(0.01)
    finally:
        monitor.send_signal(signal.SIGTERM)
        rest = monitor.stdout.read()
        monitor.wait()

    m = re.search(r"stopped; answered (\d+), ignored (\d+), failed replies (\d+)", rest)
    print(f"flood: {flooded} datagrams in {wall:.2f} s ({flooded / wall:.0f}/s)")
    print(f"requests: {sent} sent, {answered} answered, {sent - answered} lost "
          f"({100.0 * (sent - answered) / max(sent, 1):.1f}%)")
    if m:
        print(f"monitor: answered {m.group(1)}, ignored {m.group(2)} "
              f"(read {int(m.group(1)) + int(m.group(2))} of {flooded + sent}), "
              f"failed replies {m.group(3)}")
    print(f"monitor CPU: {cpu_after - cpu_before:.2f} s in {wall:.2f} s = "
          f"{100.0 * (cpu_after - cpu_before) / wall:.0f}% of a core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
