// A private mount namespace for tests and benchmarks that run the store at the
// device's own paths: /etc and /tmp become overlays whose changes stay in a
// scratch tmpfs on /dev/shm, and /dev/log is masked so the store's reports do
// not reach the host's log. Needs root; the calling process (and what it
// starts) stays inside for good.
#pragma once

#include <string>

// 0 when inside (also when entered before), else -1 with the reason in *why.
int nvram_sandbox_enter(std::string *why);

// Removes /tmp/nvram and /etc/nvram, i.e. a first boot. Refuses (-1) unless
// this process is inside the sandbox and both are overlays.
int nvram_sandbox_reset(void);

// Removes a directory tree (no symlinks followed).
int nvram_sandbox_remove_tree(const char *path);
