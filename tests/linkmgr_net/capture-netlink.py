#!/usr/bin/env python3
"""Captures the rtnetlink datagrams the kernel sends for the uplink changes
the uplink loop wakes on, as fixtures of the parser's table test
(tests/linkmgr_net/captures/*.hex, one datagram per file, hex).

Run as root; everything happens in a network namespace of its own
(unshare -n), so the machine's links and routes are never touched:
    unshare -n python3 tests/linkmgr_net/capture-netlink.py OUTDIR
"""
import os
import socket
import subprocess
import sys
import time

RTMGRP_LINK = 1
RTMGRP_IPV4_ROUTE = 0x40


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def main():
    out = sys.argv[1]
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)  # NETLINK_ROUTE
    s.bind((0, RTMGRP_LINK | RTMGRP_IPV4_ROUTE))
    s.setblocking(False)
    seen = []

    def drain(name):
        time.sleep(0.2)
        n = 0
        while True:
            try:
                d = s.recv(65536)
            except BlockingIOError:
                break
            n += 1
            path = os.path.join(out, "%s-%d.hex" % (name, n))
            with open(path, "w") as f:
                f.write(d.hex() + "\n")
            seen.append(path)

    ip("link", "add", "eth0", "type", "veth", "peer", "name", "dev-eth0")
    drain("veth-created")
    ip("link", "set", "dev-eth0", "up")
    ip("link", "set", "eth0", "up")
    drain("eth0-up")
    ip("addr", "add", "10.0.1.2/24", "dev", "eth0")
    ip("route", "add", "default", "via", "10.0.1.1", "dev", "eth0")
    drain("eth0-default-added")
    ip("link", "set", "dev-eth0", "down")
    drain("eth0-carrier-lost")
    ip("link", "set", "dev-eth0", "up")
    drain("eth0-carrier-back")
    ip("route", "del", "default")
    drain("eth0-default-deleted")
    ip("link", "del", "eth0")
    drain("eth0-deleted")
    for p in seen:
        print(p)


main()
