// nvram_commit: replaces the persistent copy so that a power cut at any moment
// leaves either the old or the new copy, never a broken one.
#pragma once

struct NvramDb;

// Writes a consistent snapshot of the store read through d to a temporary file
// beside the copy, syncs it, renames it over the copy and syncs the directory.
// Commits of all processes are serialised by a lock on that directory.
int nvram_save_commit(NvramDb *d, const char *persistent_path);

// Removes what an interrupted commit left beside the copy. Only while holding
// the directory's lock.
void nvram_save_clean(const char *persistent_path);
