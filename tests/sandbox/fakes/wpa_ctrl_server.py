#!/usr/bin/env python3
"""Stand-in for the supplicant's control socket, started by the fake supplicant.

A datagram socket at /tmp/run/wpa_supplicant/<iface> (default wlan0; the
directory made 0770 as the supplicant makes it) answers each request with the
text of /run/fakes/wpa_ctrl.<REQUEST>, read afresh every time, so a test
changes the state by rewriting that file; "PING" gets "PONG", anything else
"UNKNOWN COMMAND", as the supplicant answers. Every request is appended to
/run/fakes/wpa_ctrl.calls. SIGTERM or SIGINT removes the socket and ends it.
"""
import os
import re
import signal
import socket
import sys

CTRL_DIR = "/tmp/run/wpa_supplicant"
FAKES = "/run/fakes"


def main():
    iface = sys.argv[1] if len(sys.argv) > 1 else "wlan0"
    os.makedirs(CTRL_DIR, exist_ok=True)
    os.chmod(CTRL_DIR, 0o770)
    path = os.path.join(CTRL_DIR, iface)
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)

    def stop(*_):
        try:
            os.unlink(path)
        except OSError:
            pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while True:
        data, addr = sock.recvfrom(4096)
        req = data.decode("utf-8", "replace")
        with open(os.path.join(FAKES, "wpa_ctrl.calls"), "a") as f:
            f.write(req + "\n")
        reply = b"UNKNOWN COMMAND\n"
        if req == "PING":
            reply = b"PONG\n"
        elif re.fullmatch(r"[A-Z_]+", req):
            try:
                with open(os.path.join(FAKES, "wpa_ctrl." + req), "rb") as f:
                    reply = f.read()
            except OSError:
                pass
        if addr:
            sock.sendto(reply, addr)


if __name__ == "__main__":
    main()
