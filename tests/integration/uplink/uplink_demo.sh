# shellcheck shell=bash
# The uplink selection's part of tests/sandbox/device-demo (sourced by it):
# three simulated uplinks and the commands that cut and restore each one
# while the demo runs:
#
#   cut eth0 | restore eth0     wired cable out / back (carrier)
#   cut wlan0 | restore wlan0   Wi-Fi station drops / reconnects (carrier and
#                               the station state wpa_cli reports)
#   cut ppp0 | restore ppp0     3G link down / up (carrier and "pppd_linkup")
. "$SANDBOX_SRC/tests/integration/uplink/uplink_lib.sh"

UPLINK_DEMO_IFACES=(eth0 wlan0 ppp0)

uplink_demo_platform() {
    # Priorities as shipped (wired, Wi-Fi, cellular); wired and Wi-Fi by
    # DHCP, cellular as 3G over ppp0.
    if [[ -x /tmp/apps/nvram ]]; then
        nv set wired_connect_type=1
        nv set wire1_enable=1
        nv set pppd_linkup=1
    fi
    wifi_connected
    uplink_dhcp eth0
    uplink_dhcp wlan0
    uplink_dhcp ppp0
}

uplink_demo_name() {
    case $1 in
        0) echo wired ;; 1) echo Wi-Fi ;; 2) echo cellular ;; -1) echo none ;; *) echo "code $1" ;;
    esac
}

# The interface that policy code $1 stands for in the demo.
uplink_demo_iface_of() {
    case $1 in 0) echo eth0 ;; 1) echo wlan0 ;; 2) echo ppp0 ;; esac
}

# Carries out "cut IFACE" or "restore IFACE". Status 2 and a message on
# stdout for an interface the demo does not simulate.
uplink_demo_act() {
    local verb=$1 up=$2
    case $up in
        eth0 | wlan0 | ppp0) ;;
        *)
            echo "unknown interface '$up' (one of ${UPLINK_DEMO_IFACES[*]})"
            return 2
            ;;
    esac
    case $verb:$up in
        cut:eth0) sbx_cut eth0 ;;
        restore:eth0) sbx_restore eth0 ;;
        cut:wlan0) wifi_disconnected; sbx_cut wlan0 ;;
        restore:wlan0) sbx_restore wlan0; wifi_connected ;;
        cut:ppp0) nv set pppd_linkup=0; sbx_cut ppp0 ;;
        restore:ppp0) sbx_restore ppp0; nv set pppd_linkup=1 ;;
    esac
}
