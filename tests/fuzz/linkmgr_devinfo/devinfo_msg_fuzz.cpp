// Decodes arbitrary datagrams as device-info records and writes the decoded
// texts back: every text must stay within its field and be terminated.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "devinfo_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DevInfoMsg m;
    devinfo_msg_decode(data, size, &m);
    if (strlen(m.DEV_NAME) > 50 || strlen(m.dns) > 16 || strlen(m.WAN_STATIC_NETMASK) > 16 ||
        strlen(m.WAN_STATIC_GW) > 16 || strlen(m.mac) > 40)
        abort();

    uint8_t rec[kDevInfoMsgSize] = {};
    memcpy(rec, data, size < sizeof rec ? size : sizeof rec);
    devinfo_msg_put_text(rec, kFieldDevName, m.DEV_NAME);
    devinfo_msg_put_text(rec, kFieldDns, m.dns);
    devinfo_msg_put_text(rec, kFieldNetmask, m.WAN_STATIC_NETMASK);
    devinfo_msg_put_text(rec, kFieldGateway, m.WAN_STATIC_GW);
    devinfo_msg_put_text(rec, kFieldMac, m.mac);
    devinfo_msg_put_port(rec, m.HTTP_PORT);
    DevInfoMsg again;
    devinfo_msg_decode(rec, sizeof rec, &again);
    // A text that filled its field loses its last byte to the terminator.
    if (strncmp(again.DEV_NAME, m.DEV_NAME, 49) != 0 || strncmp(again.mac, m.mac, 39) != 0 ||
        again.HTTP_PORT != m.HTTP_PORT || again.type != m.type)
        abort();
    return 0;
}
