// The executor: carries out complete requests and answers each on its own
// connection. Command lines run one at a time, strictly in the order they
// arrived; "GET_WIFI_STAT" queries run on a thread of their own, in their
// order, never behind a command.
#pragma once

#include <stddef.h>

#include "request_parse.h"

// Starts the executor's two threads. Returns 0, or -1 (errno set).
int executor_start();

// Queues a complete request (REQUEST_COMMAND or REQUEST_WIFI_STAT). The
// executor owns fd from here on: it answers and closes it.
void executor_submit(int fd, const Request &req);

// Requests queued or running, for the connection limit.
size_t executor_pending();
