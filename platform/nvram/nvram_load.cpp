#include "nvram_load.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "nvram_db.h"
#include "nvram_files.h"
#include "nvram_key.h"
#include "nvram_report.h"
#include "nvram_save.h"

// SQLite's word that the file itself is bad, as opposed to a failure to read
// it (no descriptor, no memory, an I/O error) that the next try may not meet.
static bool nvram_load_corrupt(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

enum { NVRAM_LOAD_COPIED = 0, NVRAM_LOAD_BROKEN = 1 };

// Copies every pair of the persistent copy into dst (inside dst's open
// transaction). NVRAM_LOAD_BROKEN when the copy itself is bad (*why says how):
// any doubt about its content fails the whole load, as half a configuration
// is worse than a clean start. -1 (errno set) when it could not be read for
// another reason: the copy may well be sound and must stay.
static int nvram_load_pairs(sqlite3 *dst, const char *persistent_path, std::string *why)
{
    sqlite3 *src = nullptr;
    sqlite3_stmt *check = nullptr, *rows = nullptr, *ins = nullptr;
    sqlite3 *failed_on = nullptr; // the connection whose error ends the load
    int rc = sqlite3_open_v2(persistent_path, &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(src, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        const char *res = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        if (rc == SQLITE_ROW && (!res || strcmp(res, "ok") != 0))
            *why = std::string("quick_check: ") + (res ? res : "?");
        else if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(src, "SELECT key, value FROM nvram", -1, &rows, nullptr);
        // The statement fits any sound copy of ours: an error here means the
        // file holds some other database (an empty file is one without tables).
        if ((rc & 0xff) == SQLITE_ERROR)
            *why = sqlite3_errmsg(src);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(dst, "INSERT INTO nvram(key, value) VALUES(?1, ?2)", -1, &ins,
                                nullptr);
        if (rc != SQLITE_OK)
            failed_on = dst;
    }
    while (rc == SQLITE_OK && (rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const char *k = reinterpret_cast<const char *>(sqlite3_column_text(rows, 0));
        const char *v = reinterpret_cast<const char *>(sqlite3_column_text(rows, 1));
        int klen = nvram_key_len(k);
        int vlen = nvram_value_len(v);
        if (klen < 0 || vlen < 0 || sqlite3_column_bytes(rows, 0) != klen ||
            sqlite3_column_bytes(rows, 1) != vlen) {
            *why = "invalid pair";
            break;
        }
        sqlite3_bind_text(ins, 1, k, klen, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, v, vlen, SQLITE_STATIC);
        rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc != SQLITE_DONE) {
            failed_on = dst; // the running store's trouble, not the copy's
            break;
        }
        rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;

    int ret = NVRAM_LOAD_COPIED;
    if (!why->empty()) {
        ret = NVRAM_LOAD_BROKEN;
    } else if (rc != SQLITE_OK && !failed_on && nvram_load_corrupt(rc)) {
        *why = src ? sqlite3_errmsg(src) : sqlite3_errstr(rc);
        ret = NVRAM_LOAD_BROKEN;
    } else if (rc != SQLITE_OK) {
        ret = nvram_db_fail(failed_on ? failed_on : src, rc);
    }
    int saved = errno;
    sqlite3_finalize(check);
    sqlite3_finalize(rows);
    sqlite3_finalize(ins);
    sqlite3_close(src);
    errno = saved;
    return ret;
}

// A broken copy is kept for a post-mortem under a name of its own, never
// deleted: a copy set aside earlier in the same second keeps its name.
static bool nvram_load_rename_aside(const char *persistent_path, std::string *aside)
{
    const std::string base = std::string(persistent_path) + ".broken-" + std::to_string(time(nullptr));
    for (int n = 0; n < 1000; n++) {
        *aside = n == 0 ? base : base + "." + std::to_string(n);
        if (renameat2(AT_FDCWD, persistent_path, AT_FDCWD, aside->c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

static void nvram_load_set_aside(const char *persistent_path, const std::string &why)
{
    std::string aside;
    const char *fate = nvram_load_rename_aside(persistent_path, &aside) ? aside.c_str()
                                                                          : "left in place";
    nvram_report("persistent copy %s is broken (%s); set aside as %s,"
                 " starting with an empty store",
                 persistent_path, why.c_str(), fate);
}

// Loads the persistent copy, if there is one, into dst. Holds the copy's
// directory lock, so that a commit cannot replace the copy while it is read
// or set aside.
static int nvram_load_copy(sqlite3 *dst, const char *persistent_path)
{
    std::string pdir = nvram_files_dirname(persistent_path);
    NvramFd plock;
    if (nvram_files_lock_dir(pdir.c_str(), &plock) < 0)
        return errno == ENOENT ? 0 : -1; // no directory: nothing committed yet
    nvram_save_clean(persistent_path);

    struct stat st;
    if (lstat(persistent_path, &st) < 0)
        return errno == ENOENT ? 0 : -1;

    std::string why;
    int rc = sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return nvram_db_fail(dst, rc);
    int loaded = nvram_load_pairs(dst, persistent_path, &why);
    if (loaded == NVRAM_LOAD_COPIED) {
        rc = sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? 0 : nvram_db_fail(dst, rc);
    }
    int saved = errno;
    (void)sqlite3_exec(dst, "ROLLBACK", nullptr, nullptr, nullptr);
    errno = saved;
    if (loaded < 0)
        return -1;
    nvram_load_set_aside(persistent_path, why);
    return 0;
}

// Fills the new running store at tmp from the persistent copy, if there is one.
static int nvram_load_fill(const char *tmp, const char *persistent_path)
{
    sqlite3 *dst = nullptr;
    if (nvram_db_connect(tmp, SQLITE_OPEN_READWRITE, &dst) < 0)
        return -1;
    int rc = sqlite3_exec(dst, NVRAM_DB_SCHEMA, nullptr, nullptr, nullptr);
    int ret = rc == SQLITE_OK ? nvram_load_copy(dst, persistent_path) : nvram_db_fail(dst, rc);
    int saved = errno;
    sqlite3_close(dst);
    errno = saved;
    return ret;
}

// Removes a database file and the files SQLite keeps beside it.
static int nvram_load_clean(const std::string &db)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (nvram_files_remove((db + suffix).c_str()) < 0)
            return -1;
    }
    return 0;
}

// 1 when path exists, 0 when it does not, -1 when that cannot be told: a
// store taken for missing would be rebuilt over the live one.
static int nvram_load_exists(const char *path)
{
    if (access(path, F_OK) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

int nvram_load_running(const char *running_path, const char *persistent_path)
{
    // Checked at every open, not only when the store is made: a directory that
    // someone else made in /tmp (or a symlink there), with a store planted in
    // it, must never receive the passphrase, nor keep the store from working.
    std::string dir = nvram_files_dirname(running_path);
    if (nvram_files_own_dir(dir.c_str(), nvram_files_dirname(persistent_path).c_str()) < 0)
        return -1;
    int exists = nvram_load_exists(running_path);
    if (exists != 0)
        return exists < 0 ? -1 : 0;

    NvramFd lock;
    if (nvram_files_lock_dir(dir.c_str(), &lock) < 0)
        return -1;
    exists = nvram_load_exists(running_path); // another process may have loaded it
    if (exists != 0)
        return exists < 0 ? -1 : 0;

    // Leftovers of an earlier life or of a loader killed half-way: a log or
    // journal found beside the new file would be played back into it.
    std::string tmp = std::string(running_path) + ".load";
    if (nvram_load_clean(tmp) < 0 || nvram_load_clean(running_path) < 0)
        return -1;

    if (nvram_files_create_private(tmp.c_str()) < 0 ||
        nvram_load_fill(tmp.c_str(), persistent_path) < 0 ||
        rename(tmp.c_str(), running_path) < 0) {
        int saved = errno;
        (void)nvram_load_clean(tmp);
        errno = saved;
        return -1;
    }
    return 0;
}
