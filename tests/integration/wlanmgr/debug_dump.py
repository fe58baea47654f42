#!/usr/bin/env python3
"""Reads wpa_supplicant's or hostapd's -dd -K output and prints, as hex, the
bytes of one dumped field ("ssid", "SSID", "sae_password", "PSK", ...):

    debug_dump.py FILE NAME     -> hex of the first dump of NAME, or nothing

Dumps look like "NAME - hexdump(len=N): 01 02 ..." on one line, or
"NAME - hexdump_ascii(len=N):" followed by lines of up to 16 hex bytes.
"""
import re
import sys

path, name = sys.argv[1], sys.argv[2]
lines = open(path, encoding="latin-1").read().split("\n")
head = re.compile(r"^" + re.escape(name) + r" - hexdump(_ascii)?\(len=(\d+)\):(.*)$")
for i, line in enumerate(lines):
    m = head.match(line)
    if not m:
        continue
    want = int(m.group(2))
    if m.group(1) is None:
        print("".join(m.group(3).split())[: 2 * want])
        sys.exit(0)
    out = []
    for row in lines[i + 1:]:
        if not row.startswith("     ") or len(out) >= want:
            break
        # 16 columns of " xx" after a 4-space indent, then the ASCII.
        out += row[4:4 + 3 * 16].split()[: want - len(out)]
    print("".join(out))
    sys.exit(0)
