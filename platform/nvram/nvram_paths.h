// Internal to the store, for the nvram tool, tests and benchmarks: not
// installed. The daemons use the device's own files and nothing here.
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

// The variable that points the nvram tool at a store of its own for trying it
// out away from a device (read by the tool and tests, never by the library).
#define NVRAM_DIR_ENV "NVRAM_DIR"
#define NVRAM_DIR_RUNNING "/running/nvram.db"
#define NVRAM_DIR_PERSISTENT "/persistent/nvram.db"

// nvram_store_paths(dir NVRAM_DIR_RUNNING, dir NVRAM_DIR_PERSISTENT), for a
// dir nobody else can change (the files hold the Wi-Fi passphrase): an
// existing directory of this user that only it can write, named by an
// absolute path without "." or ".." parts and without symlinks, whose parents
// belong to this user or root and are sticky where others can write them.
// -1 otherwise, errno EINVAL (the path's form), ENOENT, ENOTDIR, ELOOP (a
// symlink on the way) or EACCES (another user's, or writable by others).
int nvram_store_dir(const char *dir);

#ifdef __cplusplus
}
#endif
