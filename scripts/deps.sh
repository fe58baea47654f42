#!/bin/bash
# Installs what the build, the tests and the run command need on Debian 12,
# without enabling or replacing any service of this machine:
#   - the Debian packages in PACKAGES (apt-get; none of them ships a service);
#   - the programs whose packages would enable, mask or replace a service of
#     the host, unpacked from their .deb files into TOOLS (nothing registered
#     with dpkg, no service, no user): chronyd (chrony would replace
#     systemd-timesyncd), the NTP server of the sandbox and the emulated
#     device; wpa_supplicant, wpa_cli and wpa_passphrase (wpasupplicant enables
#     wpa_supplicant.service); hostapd and hostapd_cli (hostapd masks or
#     enables hostapd.service). Their links are in TOOLS/bin.
# Arguments name further packages a stage needs (scripts/cross-test.sh).
# Idempotent: does nothing when everything is in place.
set -euo pipefail

PACKAGES=(
    # build and unit tests
    cmake g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
    pkg-config
    # device sandbox and integration tests
    busybox dnsmasq-base iproute2 net-tools iptables iputils-ping
    imagemagick fbcat python3 libcap2-bin util-linux mount procps psmisc strace
    # emulated device (tests/device): the VM, radios, framebuffer and stick tools
    qemu-system-x86 kmod iw fbset dosfstools mtools fdisk faketime
    # its ARM machines: the VMs, and the root filesystem built from Debian's packages
    qemu-system-arm mmdebstrap arch-test qemu-user-static
    # its settings disk for the power-cut runs (made and checked on the host)
    e2fsprogs f2fs-tools
    # libraries of the unpacked programs
    libcap2 libedit2 libgnutls30 libnettle8 libseccomp2 libssl3 libdbus-1-3 libnl-3-200
    libnl-genl-3-200 libnl-route-3-200 libpcsclite1 libreadline8
)

# Unpacked programs: package, then the paths of its programs inside it.
TOOLS=/opt/devmgmt
UNPACKED=(
    "chrony usr/sbin/chronyd"
    "wpasupplicant sbin/wpa_supplicant sbin/wpa_cli usr/bin/wpa_passphrase"
    "hostapd usr/sbin/hostapd usr/sbin/hostapd_cli"
)
PACKAGES+=("$@")

# One dpkg-query for all: "name ii " per installed package.
installed=" $({ dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
    awk '$2 == "ii" { printf "%s ", $1 }') "
missing=()
for p in "${PACKAGES[@]}"; do
    [[ $installed == *" $p "* ]] || missing+=("$p")
done
missing_tools=()
for entry in "${UNPACKED[@]}"; do
    read -r pkg paths <<<"$entry"
    for path in $paths; do
        if [[ ! -x $TOOLS/bin/${path##*/} ]]; then
            missing_tools+=("$entry")
            break
        fi
    done
done

if ((${#missing[@]} == 0 && ${#missing_tools[@]} == 0)); then
    echo "deps: all ${#PACKAGES[@]} packages present; ${#UNPACKED[@]} programs in $TOOLS/bin"
    exit 0
fi

if ((EUID != 0)); then
    echo "deps: missing ${missing[*]} ${missing_tools[*]}; run as root to install them" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@"; }
apt_get update -qq

if ((${#missing[@]})); then
    # Defence in depth: should a package script try to start a service, it
    # is refused.
    policy=/usr/sbin/policy-rc.d
    created_policy=0
    remove_policy() { if ((created_policy)); then rm -f "$policy"; fi; }
    trap remove_policy EXIT
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        created_policy=1
    fi
    echo "deps: installing ${missing[*]}"
    apt_get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$TOOLS/bin"
# Two runs at once (a test run and the run command) unpack one at a time.
exec 9>"$TOOLS/.lock"
flock 9
for entry in "${missing_tools[@]}"; do
    read -r pkg paths <<<"$entry"
    done_before=1
    for path in $paths; do [[ -x $TOOLS/bin/${path##*/} ]] || done_before=0; done
    ((done_before == 0)) || continue  # unpacked by a run that held the lock before us
    echo "deps: unpacking $pkg into $TOOLS/$pkg (not installed as a package)"
    work=$(mktemp -d)
    # apt downloads as its own user, which must be able to write there.
    if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
    (cd "$work" && apt_get download -q "$pkg")
    rm -rf "$TOOLS/$pkg.new"
    dpkg-deb -x "$work"/"$pkg"_*.deb "$TOOLS/$pkg.new"
    rm -rf "$work"
    for path in $paths; do
        if ldd "$TOOLS/$pkg.new/$path" | grep 'not found'; then
            echo "deps: $TOOLS/$pkg.new/$path lacks a library" >&2
            exit 1
        fi
    done
    rm -rf "${TOOLS:?}/${pkg:?}"
    mv "$TOOLS/$pkg.new" "$TOOLS/$pkg"
    for path in $paths; do
        ln -sfn "../$pkg/$path" "$TOOLS/bin/${path##*/}"
    done
done
