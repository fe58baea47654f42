// The relay's connection loop.
#pragma once

// How long a client has to deliver its request line.
constexpr int kRequestWaitMs = 2000;
// Connections held at once (being read, queued or running); more are closed
// at once so a stuck command cannot make the relay run out of descriptors.
constexpr int kMaxClients = 64;

// Accepts and reads connections on listen_fd for ever, several at a time:
// refuses peers that are not root, answers malformed requests with -1, drops
// clients that send no complete line within kRequestWaitMs, and hands
// complete requests to the executor in the order they became complete.
// Returns only on a fatal error of the listening socket (-1).
int server_run(int listen_fd);
