// The relay's listening socket.
#pragma once

// Opens the listening UNIX stream socket at path (close-on-exec, non-blocking,
// mode 0600 from the start). Creates the directory when missing and removes a
// stale socket file; refuses when a relay answers there already or the path is
// something other than a socket. Returns the descriptor, or -1 after printing
// why on standard error.
int listener_open(const char *path);
