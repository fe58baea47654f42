#!/usr/bin/env python3
"""ntp_serve.py ADDR EPOCH PIDFILE LOG: an NTP server on ADDR:123 whose clock
reads EPOCH (Unix seconds, any size) when it starts and runs on from there.

For user space with a 32-bit time_t (Debian 12 armhf), where chronyd under
libfaketime reads a clock past 2038 as 1969. The sums are Python integers,
so only the elapsed time comes from the system clock."""

import os
import socket
import struct
import sys
import time

NTP_UNIX = 2208988800


def stamp(t):
    sec = int(t)
    frac = int((t - sec) * (1 << 32)) & 0xFFFFFFFF
    return struct.pack("!II", (sec + NTP_UNIX) & 0xFFFFFFFF, frac)


def main():
    addr, epoch, pidfile, logfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 123))
    start = time.monotonic()
    log = open(logfile, "a", buffering=1)
    log.write(f"serving {epoch} on {addr}:123\n")
    with open(pidfile + ".tmp", "w") as f:
        f.write(f"{os.getpid()}\n")
    os.rename(pidfile + ".tmp", pidfile)
    while True:
        req, peer = s.recvfrom(512)
        if len(req) < 48:
            continue
        now = epoch + (time.monotonic() - start)
        # LI 0, version of the request, mode 4 (server); stratum 8.
        first = (req[0] & 0x38) | 4
        reply = struct.pack("!BBbb", first, 8, 6, -20) + struct.pack("!II", 0, 1 << 16)
        reply += b"LOCL" + stamp(now) + req[40:48] + stamp(now) + stamp(now)
        s.sendto(reply, peer)
        log.write(f"{peer[0]}: served {int(now)}\n")


if __name__ == "__main__":
    main()
