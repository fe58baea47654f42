#!/usr/bin/env python3
"""Re-creates PATH as a directory, a symlink or a file as fast as it can, and
now and then removes its own again; stops when STOPFILE exists, after LIMIT
seconds or after COUNT tries, whichever comes first."""
import os
import sys
import time

path, stopfile, limit, count = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
deadline = time.monotonic() + limit
for n in range(count):
    if n % 512 == 0 and (time.monotonic() > deadline or os.path.exists(stopfile)):
        break
    kind = n % 16 // 5
    try:
        if kind == 0:
            os.mkdir(path, 0o777)
        elif kind == 1:
            os.symlink("/etc/victimdir", path)
        elif kind == 2:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666))
        elif os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        else:
            os.unlink(path)
    except OSError:
        pass
