#!/usr/bin/env python3
"""A local user racing root for a path in /tmp, for the sandbox tests.

  path_racer.py PATH ROUNDS SECONDS

Whenever PATH is free, puts a link there, takes it away, makes a directory
there and takes it away, over and over: the states a starting service meets
between any two of its system calls. Stops after ROUNDS rounds or SECONDS
seconds. Prints the number of rounds in which it held the path. Meant to run
as uid 65534.
"""
import os
import sys
import time


def main(path, rounds, seconds):
    end = time.monotonic() + seconds
    held = 0
    for i in range(rounds):
        if i % 256 == 0 and time.monotonic() > end:
            break
        try:
            os.symlink("/etc/passwd", path)
            held += 1
            os.unlink(path)
            os.mkdir(path)
            os.rmdir(path)
        except OSError:
            pass
    print(held)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]))
