// Gives the calling test process its own mount namespace with fresh tmpfs
// mounts, so tests that must use the system's fixed paths (/tmp/cmdrelay,
// /tmp/pidlog.txt, ...) never touch the host's files or each other's.
// Needs root. Call before any thread starts (e.g. first thing in a test main
// or a SetUpTestSuite). Returns 0, or -1 with a message on stderr.
#pragma once

int enter_private_mounts(const char *const *dirs, int count);
// The common case: a private, empty /tmp.
int enter_private_tmp();
