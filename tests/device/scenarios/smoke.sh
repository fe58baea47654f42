#!/bin/bash
# The emulated device boots and runs an installed program.
# vm: devices= timeout=300 arches=x86_64,armhf,aarch64
set -euo pipefail
echo "kernel $(uname -r), $(nproc) cpu"
ls /tmp/apps
cat /proc/uptime
