// linkmgr's client of the command relay service ("/tmp/cmdrelay").
#pragma once

// A connected, close-on-exec UNIX stream socket to the relay, or -1.
int cmdrelay_connect();

// Sends text + CR LF on a fresh connection and waits up to timeout_s for the
// 32-bit answer. Returns the answer; -1 when none came in time, the wait failed
// or the relay closed without answering; 0 when no connection could be made.
int cmdrelay_request(const char *text, int timeout_s);
