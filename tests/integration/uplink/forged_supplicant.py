#!/usr/bin/env python3
"""A local user's stand-in for the supplicant's control socket, for the
sandbox tests.

  forged_supplicant.py PATH LOG

Binds the datagram socket PATH and answers every request with
"wpa_state=COMPLETED" (Wi-Fi connected), appending the request's repr to LOG.
Runs until killed; meant to run as uid 65534.
"""
import socket
import sys


def main(path, log):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.bind(path)
    while True:
        req, peer = s.recvfrom(4096)
        with open(log, "a") as f:
            f.write(repr(req) + "\n")
        if peer:
            s.sendto(b"bssid=02:00:00:00:02:01\nssid=Home\nwpa_state=COMPLETED\n", peer)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
