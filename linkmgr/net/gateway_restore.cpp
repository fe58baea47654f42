#include "gateway_restore.h"

#include <stdio.h>
#include <string.h>

#include "dhcp_client.h"
#include "link_probe.h"
#include "log.h"
#include "net_values.h"
#include "os.h"
#include "resolv_conf.h"
#include "settings.h"

namespace {

// The 32-byte GetNetPara buffers, cleared.
struct NetPara {
    char addr[kNetParaLen] = {0};
    char mask[kNetParaLen] = {0};
    char gw[kNetParaLen] = {0};
    unsigned char mac[kNetParaLen] = {0};
};

}  // namespace

int ResetEthGetway() {
    int type = settings_int("wired_connect_type", "0");
    log_gated("netswitch ResetEthGetway connectType=%d\n", type);
    if (type == 1) {
        renewWiredLease();
        if (resolver_source_ok("/tmp/eth0/resolv.conf"))
            os().relay_request("cp /tmp/eth0/resolv.conf /tmp", 2);
        return 1;
    }
    char gw[kIpv4TextLen];
    if (!net_setting_ipv4("wan_static_gw", gw)) return 0;
    char cmd[128];
    snprintf(cmd, sizeof cmd, "route add default gw %s dev eth0", gw);
    log_gated("netswitch ResetEthGetway add default gw\n buff=%s\n", cmd);
    os().relay_request(cmd, 2);
    return 0;
}

void ResetWifiGetWay() {
    int type = settings_int("wifi_connect_type", "1");
    log_gated("netswitch ResetWifiGetWay wifi connectType=%d\n", type);
    char cmd[128];
    if (type == 1) {
        NetPara p;
        Ipv4 addr, mask;
        if (GetNetPara(p.addr, p.mask, p.gw, p.mac, "wlan0") > 0 && ipv4_parse(p.addr, &addr) &&
            ipv4_parse(p.mask, &mask)) {
            // The .1 host of wlan0's own network, not the lease's router.
            Ipv4 gw = ipv4_network(addr, mask);
            gw.o[3] |= 1;
            char gw_text[kIpv4TextLen];
            ipv4_format(gw, gw_text);
            snprintf(cmd, sizeof cmd, "route add default gw %s dev wlan0", gw_text);
            log_gated("netswitch dhcp ResetWifiGetWay:%s \n", cmd);
            os().relay_request(cmd, 2);
        }
        if (resolver_source_ok("/tmp/wlan0/resolv.conf"))
            os().relay_request("cp /tmp/wlan0/resolv.conf /tmp", 2);
        return;
    }
    char gw[kIpv4TextLen];
    if (!net_setting_ipv4("wifi_static_gw", gw)) return;
    snprintf(cmd, sizeof cmd, "route add default gw %s dev wlan0", gw);
    log_gated("netswitch static ResetWifiGetWay:%s \n", cmd);
    os().relay_request(cmd, 2);
}

int addEthNetRoute() {
    int type = settings_int("wired_connect_type", "0");
    char cmd[128];
    char net_text[kIpv4TextLen];
    if (type == 0) {
        char ip_text[kIpv4TextLen], mask_text[kIpv4TextLen];
        net_setting_ipv4_default("wan_static_netmask", "255.255.255.0", mask_text);
        net_setting_ipv4_default("wan_static_ip", "192.168.1.128", ip_text);
        Ipv4 ip, mask;
        ipv4_parse(ip_text, &ip);
        ipv4_parse(mask_text, &mask);
        ipv4_format(ipv4_network(ip, mask), net_text);
        snprintf(cmd, sizeof cmd, "route add -net %s netmask %s dev eth0", net_text, mask_text);
        os().relay_request(cmd, 2);
        return 0;
    }
    // No pause before looking: the pass runs on the carrier's return, and a
    // client released when the carrier went gets no address by waiting.
    NetPara p;
    Ipv4 addr, mask;
    if (GetNetPara(p.addr, p.mask, p.gw, p.mac, "eth0") > 0 && ipv4_parse(p.addr, &addr) &&
        ipv4_parse(p.mask, &mask)) {
        ipv4_format(ipv4_network(addr, mask), net_text);
        snprintf(cmd, sizeof cmd, "route add -net %s netmask %s dev eth0", net_text, p.mask);
        log_gated("cmd:%s\n", cmd);
        os().relay_request(cmd, 2);
        return 0;
    }
    return 1;
}
