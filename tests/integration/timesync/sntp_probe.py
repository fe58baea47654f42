#!/usr/bin/env python3
"""sntp_probe.py HOST: one SNTP request; prints "li=N vn=N mode=N stratum=N"
for the reply, or "timeout" (status 2) after 1 second."""
import socket
import struct
import sys
import time

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
now = time.time() + 2208988800
req = bytes([0x1B, 0, 4, 0xFA]) + bytes(36) + struct.pack("!II", int(now), int((now % 1) * 2**32))
s.sendto(req, (sys.argv[1], 123))
try:
    rep, _ = s.recvfrom(512)
except (socket.timeout, ConnectionRefusedError):
    print("timeout")
    sys.exit(2)
print("li=%d vn=%d mode=%d stratum=%d" % (rep[0] >> 6, (rep[0] >> 3) & 7, rep[0] & 7, rep[1]))
