#!/bin/bash
# Installs the Debian 12 packages the build, the tests and the run command need.
# Idempotent: does nothing when every package is already installed.
# Arguments name further packages a stage needs (scripts/cross-test.sh).
set -euo pipefail

PACKAGES=(
    # build and unit tests
    cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
    pkg-config
    # device sandbox and integration tests
    busybox dnsmasq-base iproute2 net-tools iptables iputils-ping chrony
    wpasupplicant imagemagick fbcat python3 libcap2-bin util-linux mount procps psmisc
    # emulated device (tests/device): the VM, radios, framebuffer and stick tools
    qemu-system-x86 kmod hostapd iw fbset dosfstools mtools fdisk faketime
)
PACKAGES+=("$@")

# One dpkg-query for all: "name ii " per installed package.
installed=" $({ dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
    awk '$2 == "ii" { printf "%s ", $1 }') "
missing=()
for p in "${PACKAGES[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "deps: all ${#PACKAGES[@]} packages present"
    exit 0
fi

if ((EUID != 0)); then
    echo "deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
fi

# Package scripts must not start services (chrony, dnsmasq) on this machine.
policy=/usr/sbin/policy-rc.d
created_policy=0
cleanup() {
    if ((created_policy)); then rm -f "$policy"; fi
}
trap cleanup EXIT
if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    created_policy=1
fi

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
