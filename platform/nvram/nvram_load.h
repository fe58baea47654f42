// First use after boot: makes the running store, filled from the persistent copy.
#pragma once

// Makes sure the running store exists. When it does not, builds it beside
// itself from the persistent copy (empty when there is none, or when the copy
// is broken: then the copy is set aside and the fault reported) and moves it
// into place, under a lock so that processes starting together load it once.
// Fails (EACCES) when the store's directory is not a directory of ours.
int nvram_load_running(const char *running_path, const char *persistent_path);
