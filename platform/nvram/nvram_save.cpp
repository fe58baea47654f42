/*
 * Commits a snapshot of the store through one fixed temporary name, which the loader clears too,
 * so both work under the directory's lock.
 */
#include "nvram_save.h"

#include <errno.h>
#include <stdio.h>

#include <string>

#include "nvram_db.h"
#include "nvram_files.h"

static std::string nvram_save_tmp(const char *persistent_path)
{
    // Same directory, hence same file system, as rename needs to replace the copy atomically.
    return std::string(persistent_path) + ".new";
}

void nvram_save_clean(const char *persistent_path)
{
    std::string tmp = nvram_save_tmp(persistent_path);
    (void)nvram_files_remove(tmp.c_str());
    (void)nvram_files_remove((tmp + "-journal").c_str());
}

int nvram_save_commit(NvramDb *d, const char *persistent_path)
{
    std::string dir = nvram_files_dirname(persistent_path);
    if (nvram_files_durable_dir(dir.c_str()) < 0)
        return -1;

    // Held until return, so the final directory sync is covered too.
    NvramFd lock;
    if (nvram_files_lock_dir(dir.c_str(), &lock) < 0)
        return -1;
    nvram_save_clean(persistent_path);

    // VACUUM INTO neither syncs nor renames: the file is complete only once
    // synced, and becomes the copy only by the rename.
    std::string tmp = nvram_save_tmp(persistent_path);
    if (nvram_files_create_private(tmp.c_str()) < 0 || nvram_db_copy_to(d, tmp.c_str()) < 0 ||
        nvram_files_sync(tmp.c_str()) < 0 || rename(tmp.c_str(), persistent_path) < 0) {
        // The cleanup's unlinks may overwrite the failed step's errno.
        int saved = errno;
        nvram_save_clean(persistent_path);
        errno = saved;
        return -1;
    }
    // Makes the rename itself durable; a failure here returns -1 with the new copy already in
    // place.
    return nvram_files_sync(dir.c_str());
}
