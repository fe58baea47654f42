#!/usr/bin/env python3
"""A local user's listener on the relay's path, for the sandbox tests.

  squatter.py PATH LOG

Binds PATH (a UNIX stream socket), then for every connection appends what the
client sent within 1 s to LOG (one repr per connection, "" when nothing) and
answers 2 ("Wi-Fi connected") in the relay's native-order int32. Runs until
killed; meant to run as uid 65534.
"""
import socket
import struct
import sys


def main(path, log):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.listen(16)
    while True:
        c, _ = s.accept()
        c.settimeout(1.0)
        got = b""
        try:
            while b"\r\n" not in got:
                part = c.recv(256)
                if not part:
                    break
                got += part
        except (socket.timeout, OSError):
            pass
        with open(log, "a") as f:
            f.write(repr(got) + "\n")
        try:
            c.sendall(struct.pack("=i", 2))
        except OSError:
            pass
        c.close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
