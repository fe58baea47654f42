// The executor: one thread that carries out complete requests strictly in the
// order they arrived, and answers each on its own connection.
#pragma once

#include <stddef.h>

#include "request_parse.h"

// Starts the executor thread. Returns 0, or -1 (errno set).
int executor_start();

// Queues a complete request (REQUEST_COMMAND or REQUEST_WIFI_STAT). The
// executor owns fd from here on: it answers and closes it.
void executor_submit(int fd, const Request &req);

// Requests queued or running, for the connection limit.
size_t executor_pending();
