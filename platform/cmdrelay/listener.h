// The relay's listening socket.
#pragma once

// Opens the listening UNIX stream socket at path (close-on-exec, non-blocking,
// mode 0600 from the start). Creates the directory when missing. Refuses when
// a relay run by root answers there already. The socket is bound in a fresh
// root-only directory beside path and renamed over it, so anything else at
// the path (a stale socket, another user's listener, a link, file or
// directory) is replaced in one step and then removed or set aside; the
// private directory is removed. Returns the descriptor, or -1 after printing
// why on standard error.
int listener_open(const char *path);
