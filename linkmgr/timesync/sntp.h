// The SNTP client: one synchronisation attempt against the next server of a
// table of eight, setting the system clock and the hardware clock from the
// first acceptable reply.
#pragma once

#include <stdint.h>

#include "ntp_packet.h"

constexpr int kNtpServerSlots = 8;
constexpr int kNtpServerNameSize = 128;
// Built-in public servers; slot 0 gives way to "ntp_server".
extern char NtpServerTable[kNtpServerSlots][kNtpServerNameSize];
// The default of "ntp_server": the name in built-in slot 2.
extern const char kNtpServerDefault[];

// 0 when the clock was set, -1 when the attempt failed (no socket included).
int SyncNtpTime();
// The host name for this attempt; moves on to the next slot.
const char *GetNtpServer();
// Sends a request stamped with the current time on the connected socket.
// Returns what send gave; on success the stamp sent goes to *ret_sent.
int SendNtpPacket(int fd, NtpStamp *ret_sent);
// Sets the system clock and then the hardware clock from a reply's transmit
// timestamp: 0, or -1 when the system clock cannot be set.
int SetTimeFromNtp(const uint8_t pkt[kNtpPacketSize]);
// Back to the built-in table and the first slot, as at process start.
void sntp_rotation_reset();
