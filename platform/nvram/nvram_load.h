// First use after boot: makes the running store, filled from the persistent copy.
#pragma once

// Makes sure the running store exists. When it does not, builds it beside
// itself from the persistent copy (empty when there is none, or when the copy
// is broken: then the copy is set aside and the fault reported) and moves it
// into place, under a lock so that processes starting together load it once.
// Whatever else than a private directory of ours is at the store's directory
// is set aside first (nvram_files_own_dir, serialised on the persistent
// copy's directory, which it makes when missing). A copy is set aside only when
// SQLite finds it corrupt, not a database, or not one of ours; any other
// failure to read it fails the call and leaves it in place for the next try.
int nvram_load_running(const char *running_path, const char *persistent_path);
