#!/usr/bin/env python3
"""Device-info protocol client for the integration tests.

  devinfo_client.py [--wait S] HOST query [HEADER_HEX]
  devinfo_client.py [--wait S] HOST set NAME DNS NETMASK GW PORT MAC
  devinfo_client.py [--wait S] HOST raw HEX
  devinfo_client.py HOST spoof SRC NAME DNS NETMASK GW PORT MAC

Sends one datagram to HOST:2700 and prints the answer: for a 162-byte record
one line "len=162 type=.. hdr=.. name=.. dns=.. mask=.. gw=.. port=.. mac=..";
for a 12-byte set reply "len=12 reply=A,B,C"; "timeout" (status 2) when
nothing comes within S seconds (30: an answer that is due may be slow on a
busy machine; give less where no answer is the expected outcome). "spoof"
sends the set record in a raw IPv4 packet with the forged source address SRC
and waits for nothing.
"""
import socket
import struct
import sys


def text(rec, off, width):
    return rec[off:off + width].split(b"\0", 1)[0].decode("latin-1")


def record(type_, name=b"", dns=b"", mask=b"", gw=b"", port=0, mac=b"", hdr=b""):
    r = bytearray(162)
    r[0:4] = struct.pack("<i", type_)
    r[4:4 + len(hdr)] = hdr
    for off, val in ((20, name), (70, dns), (86, mask), (102, gw), (122, mac)):
        r[off:off + len(val)] = val
    r[118:122] = struct.pack("<i", port)
    return bytes(r)


def main(argv):
    wait = 30.0
    if argv[1] == "--wait":
        wait = float(argv[2])
        argv = argv[:1] + argv[3:]
    host, kind = argv[1], argv[2]
    if kind == "query":
        hdr = bytes.fromhex(argv[3]) if len(argv) > 3 else b""
        data = struct.pack("<i", 44) if not hdr else record(44, hdr=hdr)
    elif kind == "set":
        name, dns, mask, gw, port, mac = argv[3:9]
        data = record(45, name.encode(), dns.encode(), mask.encode(), gw.encode(), int(port),
                      mac.encode())
    elif kind == "spoof":
        src = argv[3]
        name, dns, mask, gw, port, mac = argv[4:10]
        payload = record(45, name.encode(), dns.encode(), mask.encode(), gw.encode(), int(port),
                         mac.encode())
        udp = struct.pack("!HHHH", 40000, 2700, 8 + len(payload), 0) + payload
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, socket.IPPROTO_UDP, 0,
                         socket.inet_aton(src), socket.inet_aton(host))
        raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        raw.sendto(ip + udp, (host, 0))
        print("sent")
        return 0
    else:
        data = bytes.fromhex(argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(wait)
    s.sendto(data, (host, 2700))
    try:
        rec, _ = s.recvfrom(2048)
    except socket.timeout:
        print("timeout")
        return 2
    if len(rec) == 12:
        print("len=12 reply=%d,%d,%d" % struct.unpack("<iii", rec))
    elif len(rec) == 162:
        print("len=162 type=%d hdr=%s name=%s dns=%s mask=%s gw=%s port=%d mac=%s" % (
            struct.unpack("<i", rec[0:4])[0], rec[4:20].hex(), text(rec, 20, 50),
            text(rec, 70, 16), text(rec, 86, 16), text(rec, 102, 16),
            struct.unpack("<i", rec[118:122])[0], text(rec, 122, 40)))
    else:
        print("len=%d" % len(rec))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
