// Internal to the store, for its tests and benchmarks only: not installed.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The device's own files.
#define NVRAM_RUNNING_PATH "/tmp/nvram/nvram.db"
#define NVRAM_PERSISTENT_PATH "/etc/nvram/nvram.db"

// Moves this process's store to other files (NULL: back to the device's own).
// Every thread reopens the store there at its next call; the process-wide
// state is reset. Call it while no other thread uses the store. Returns 0,
// or -1 with errno EINVAL for a relative path.
int nvram_store_paths(const char *running_path, const char *persistent_path);

#ifdef __cplusplus
}
#endif
