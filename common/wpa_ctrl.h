// One request to wpa_supplicant's control socket, as wpa_cli sends it: a
// datagram to <dir>/<iface>, the reply read back (the same text wpa_cli
// prints). Asking the socket costs no process start.
#pragma once

#include <string>

// wpa_cli's own wait for a reply.
constexpr unsigned kWpaCtrlWaitMs = 2000;

// Sends request to the server socket dir/iface and waits at most wait_ms for
// the reply, skipping unsolicited event messages ("<N>..."). 0 with the reply
// in *reply; -1 with an errno value in *why:
//   ENOENT        no socket there (no supplicant yet, a stand-in without one)
//   ECONNREFUSED  a socket file nobody serves (a stale one)
//   EPERM         the socket or its directory could be another user's
//   ETIMEDOUT     the server took the request but did not answer in time
//   other         the socket calls' own errno
// The client address is autobound in the abstract namespace (no file of ours
// in the shared directory) and connected to the server, so only it answers.
int wpa_ctrl_request(const char *dir, const char *iface, const char *request, std::string *reply,
                     unsigned wait_ms, int *why);

// Whether a datagram read from the socket is an unsolicited event ("<N>"
// before the text) rather than the reply. Pure.
bool wpa_ctrl_is_event(const char *buf, size_t len);

// A trusted socket at path: a socket (not a link) owned by root, in a
// directory dir that is no link, is root's, and that only root (and group
// root, which wpa_supplicant gives it) can write; the directory above dir
// (/tmp/run) must pass the same test, since whoever writes there can swap dir.
// 0, or -ENOENT (nothing there: dir, its parent or the socket missing) or
// -EPERM, with *reason (if given) saying what was refused, for a log line.
int wpa_ctrl_trust(const char *dir, const char *path, const char **reason = nullptr);
