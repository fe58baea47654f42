// linkmgr's client of the command relay service ("/tmp/cmdrelay").
#pragma once

// What cmdrelay_dial gives besides a descriptor.
constexpr int kRelayAbsent = -1;  // nothing listens, or the listener is not root
constexpr int kRelayBusy = -2;    // a listener that took no connection in time

// A connected, close-on-exec, non-blocking UNIX stream socket to a relay run
// by root (SO_PEERCRED uid 0), reached within timeout_ms even when the
// relay's backlog is full; else kRelayAbsent or kRelayBusy.
int cmdrelay_dial(unsigned timeout_ms);

// Sends text + CR LF on a fresh connection and waits for the 32-bit answer,
// the whole request bounded by timeout_s. Returns the answer; -1 when none
// came in time (a busy relay included), the wait failed or the relay closed
// without answering; 0 when no relay could be reached (none, or a listener
// not run by root: it is never sent the request).
int cmdrelay_request(const char *text, int timeout_s);
