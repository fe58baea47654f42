# NetworkManager and ConnMan for the side-by-side benchmarks, never as
# services of this machine. Source it.
#
# On the host (root): peers_unpack downloads network-manager, connman and
# libndp0 with apt and unpacks them into /opt/devmgmt/<package> (as
# scripts/deps.sh does with chronyd): nothing is registered with dpkg, no
# service is enabled or started, no user is made. Idempotent.
#
# Inside a device sandbox (tests/sandbox/devsandbox), after lib.sh:
#   peers_dbus              a private system bus for them (/run/dbus)
#   peers_nm [WAIT_MS]      NetworkManager on eth0 and wlan0 by DHCP (internal
#                           client), wired preferred by route metric (100 and
#                           600); WAIT_MS is its carrier-wait-timeout (500)
#   peers_connman [URL]     connmand on eth0 and wlan0 (both by DHCP); with URL,
#                           its online check against URL, as often as it allows
#   PEERS_NM_EXTRA          lines appended to NetworkManager.conf (a [connectivity]
#                           section, say)
# Both run in the sandbox's own namespaces and end with it.

PEERS_TOOLS=/opt/devmgmt
PEERS_PACKAGES=(network-manager connman libndp0)

peers_unpacked() {
    [[ -x $PEERS_TOOLS/network-manager/usr/sbin/NetworkManager &&
        -x $PEERS_TOOLS/connman/usr/sbin/connmand &&
        -d $PEERS_TOOLS/libndp0/usr/lib ]]
}

peers_unpack() {
    peers_unpacked && return 0
    ((EUID == 0)) || { echo "peers: run as root to unpack ${PEERS_PACKAGES[*]}" >&2; return 1; }
    mkdir -p "$PEERS_TOOLS"
    exec 8>"$PEERS_TOOLS/.lock"
    flock 8
    local pkg work
    for pkg in "${PEERS_PACKAGES[@]}"; do
        [[ -d $PEERS_TOOLS/$pkg ]] && continue
        echo "peers: unpacking $pkg into $PEERS_TOOLS/$pkg (not installed as a package)"
        work=$(mktemp -d)
        if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
        (cd "$work" && apt-get -o DPkg::Lock::Timeout=900 download -q "$pkg") || { rm -rf "$work"; return 1; }
        rm -rf "$PEERS_TOOLS/$pkg.new"
        dpkg-deb -x "$work"/"$pkg"_*.deb "$PEERS_TOOLS/$pkg.new"
        rm -rf "$work"
        mv "$PEERS_TOOLS/$pkg.new" "$PEERS_TOOLS/$pkg"
    done
    exec 8>&-
    local missing
    missing=$(peers_env ldd "$PEERS_TOOLS/network-manager/usr/sbin/NetworkManager" \
        "$PEERS_TOOLS/connman/usr/sbin/connmand" | grep 'not found' || true)
    [[ -z $missing ]] || { echo "peers: libraries missing: $missing" >&2; return 1; }
}

peers_env() { LD_LIBRARY_PATH=$PEERS_TOOLS/libndp0/usr/lib/x86_64-linux-gnu "$@"; }

peers_version() {
    echo "NetworkManager $(peers_env "$PEERS_TOOLS/network-manager/usr/sbin/NetworkManager" --version 2>/dev/null | head -1)," \
        "ConnMan $("$PEERS_TOOLS/connman/usr/sbin/connmand" -v 2>/dev/null | head -1)"
}

# --- inside the sandbox ------------------------------------------------------

peers_dbus() {
    mkdir -p /run/dbus /run/peers
    # Their own bus: everyone may own and call anything on it.
    cat >/run/peers/dbus.conf <<'EOS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOS
    sbx_start_daemon dbus dbus-daemon --config-file=/run/peers/dbus.conf --nofork --nopidfile
    sbx_wait_for 5 test -S /run/dbus/system_bus_socket || sbx_fail "no system bus"
}

peers_nm() {
    local wait_ms=${1:-500} dir=/run/peers/nm
    mkdir -p "$dir/connections"
    cat >"$dir/NetworkManager.conf" <<EOS
[main]
plugins=keyfile
dhcp=internal
no-auto-default=*
dns=none
rc-manager=unmanaged
[keyfile]
path=$dir/connections
unmanaged-devices=except:interface-name:eth0;except:interface-name:wlan0
[device]
carrier-wait-timeout=$wait_ms
[logging]
level=INFO
${PEERS_NM_EXTRA:-}
EOS
    local name dev metric
    for name in wired:eth0:100 wifi:wlan0:600; do
        IFS=: read -r name dev metric <<<"$name"
        cat >"$dir/connections/$name.nmconnection" <<EOS
[connection]
id=$name
type=ethernet
interface-name=$dev
autoconnect=true
[ipv4]
method=auto
route-metric=$metric
[ipv6]
method=ignore
EOS
        chmod 600 "$dir/connections/$name.nmconnection"
    done
    sbx_start_daemon NetworkManager env LD_LIBRARY_PATH="$PEERS_TOOLS/libndp0/usr/lib/x86_64-linux-gnu" \
        "$PEERS_TOOLS/network-manager/usr/sbin/NetworkManager" --no-daemon --config="$dir/NetworkManager.conf" --state-file="$dir/state" \
        --pid-file="$dir/pid"
}

peers_connman() {
    local dir=/run/peers/connman url=${1:-}
    mkdir -p "$dir"
    cat >"$dir/main.conf" <<'EOS'
[General]
AllowHostnameUpdates=false
AllowDomainnameUpdates=false
SingleConnectedTechnology=false
EOS
    if [[ -n $url ]]; then
        # Checked also once online, so a dead upstream takes its service back
        # to "ready" and another becomes the default.
        printf '%s\n' "EnableOnlineCheck=true" "EnableOnlineToReadyTransition=true" \
            "OnlineCheckIPv4URL=$url" "OnlineCheckInitialInterval=1" \
            "OnlineCheckMaxInterval=1" >>"$dir/main.conf"
    else
        echo "EnableOnlineCheck=false" >>"$dir/main.conf"
    fi
    sbx_start_daemon connmand "$PEERS_TOOLS/connman/usr/sbin/connmand" -n -c "$dir/main.conf" \
        -i eth0,wlan0 --nodnsproxy
}
