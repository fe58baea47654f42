// The device-info UDP service of linkmgr ("DevInfoTask"): answers the web
// front end's queries on port 2700 and applies its settings changes.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include "devinfo_msg.h"

constexpr uint16_t kDevInfoPort = 2700;

// The bound, non-blocking socket, or -1 (socket, bind or flags failed).
int CreateCenterSocket();
// One receive pass: takes a queued datagram (or waits for one, without a
// time-out) and deals with it.
void DealRequestByWeb(int fd);
// Acts on one request held in a zero-padded working copy of the record; the
// query reply is built in place.
void WebCmdDeal(int fd, uint8_t msg[kDevInfoMsgSize], const struct sockaddr_in *from);
// Fills the record's fields from the settings store.
void GetDeviceInfo(uint8_t msg[kDevInfoMsgSize]);
// Stores the record; 0, or -1 when a needed commit failed (the set holds in
// the running store only).
int SetDeviceInfo(const DevInfoMsg *msg);
// 1 when one of the network items differs from the store (stops at the first).
int checkNetWorkChange(const DevInfoMsg *msg);
// 1 when text differs from key's value (def when unset), else 0.
int checkChange(const char *key, const char *text, const char *def);
// Whether a set may change settings: only one the device sent itself, that is
// one from a loopback address (127.0.0.0/8) or from one of the device's own
// addresses (a front end that talks to the LAN address). The kernel drops a
// packet from another host that claims such a source (source validation,
// accept_local off), so the source cannot be forged from outside.
bool devinfo_sender_may_set(const struct sockaddr_in *from);
