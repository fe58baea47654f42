#include "nvram_load.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "nvram_db.h"
#include "nvram_files.h"
#include "nvram_key.h"
#include "nvram_save.h"

// Copies every pair of the persistent copy into dst (inside dst's open
// transaction). Any doubt about the copy fails the whole load: half a
// configuration is worse than a clean start.
static int nvram_load_pairs(sqlite3 *dst, const char *persistent_path, std::string *why)
{
    sqlite3 *src = nullptr;
    int rc = sqlite3_open_v2(persistent_path, &src, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    sqlite3_stmt *check = nullptr, *rows = nullptr, *ins = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(src, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        const char *res = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        if (rc != SQLITE_ROW)
            *why = sqlite3_errmsg(src);
        else if (!res || strcmp(res, "ok") != 0)
            *why = std::string("quick_check: ") + (res ? res : "?");
        rc = why->empty() ? SQLITE_OK : SQLITE_CORRUPT;
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(src, "SELECT key, value FROM nvram", -1, &rows, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(dst, "INSERT INTO nvram(key, value) VALUES(?1, ?2)", -1, &ins,
                                nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const char *k = reinterpret_cast<const char *>(sqlite3_column_text(rows, 0));
        const char *v = reinterpret_cast<const char *>(sqlite3_column_text(rows, 1));
        int klen = nvram_key_len(k);
        int vlen = nvram_value_len(v);
        if (klen < 0 || vlen < 0 || sqlite3_column_bytes(rows, 0) != klen ||
            sqlite3_column_bytes(rows, 1) != vlen) {
            *why = "invalid pair";
            rc = SQLITE_CORRUPT;
            break;
        }
        sqlite3_bind_text(ins, 1, k, klen, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, v, vlen, SQLITE_STATIC);
        rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc != SQLITE_DONE) {
            *why = sqlite3_errmsg(dst);
            break;
        }
        rc = SQLITE_OK;
    }
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    if (rc != SQLITE_OK && why->empty())
        *why = src ? sqlite3_errmsg(src) : sqlite3_errstr(rc);
    sqlite3_finalize(check);
    sqlite3_finalize(rows);
    sqlite3_finalize(ins);
    sqlite3_close(src);
    return rc == SQLITE_OK ? 0 : -1;
}

// A broken copy is kept for a post-mortem under another name, never deleted.
static void nvram_load_set_aside(const char *persistent_path, const std::string &why)
{
    std::string aside = std::string(persistent_path) + ".broken-" + std::to_string(time(nullptr));
    const char *fate = rename(persistent_path, aside.c_str()) == 0 ? aside.c_str()
                                                                    : "left in place";
    syslog(LOG_USER | LOG_ERR, "nvram: persistent copy %s is broken (%s); set aside as %s,"
                               " starting with an empty store",
           persistent_path, why.c_str(), fate);
    fprintf(stderr, "nvram: persistent copy %s is broken (%s); set aside as %s,"
                    " starting with an empty store\n",
            persistent_path, why.c_str(), fate);
}

// Fills the new running store at tmp from the persistent copy, if there is one.
static int nvram_load_fill(const char *tmp, const char *persistent_path)
{
    sqlite3 *dst = nullptr;
    if (nvram_db_connect(tmp, SQLITE_OPEN_READWRITE, &dst) < 0)
        return -1;
    int rc = sqlite3_exec(dst, NVRAM_DB_SCHEMA, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        nvram_db_fail(dst, rc);
        int saved = errno;
        sqlite3_close(dst);
        errno = saved;
        return -1;
    }

    // Holding the persistent directory's lock keeps a commit from replacing
    // the copy while it is read or set aside.
    std::string pdir = nvram_files_dirname(persistent_path);
    NvramFd plock;
    struct stat st;
    if (stat(pdir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (nvram_files_lock_dir(pdir.c_str(), &plock) == 0)
            nvram_save_clean(persistent_path);
    }

    if (access(persistent_path, F_OK) == 0) {
        std::string why;
        (void)sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr);
        if (nvram_load_pairs(dst, persistent_path, &why) == 0) {
            rc = sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
        } else {
            (void)sqlite3_exec(dst, "ROLLBACK", nullptr, nullptr, nullptr);
            nvram_load_set_aside(persistent_path, why);
            rc = SQLITE_OK;
        }
    }
    int ret = rc == SQLITE_OK ? 0 : nvram_db_fail(dst, rc);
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

int nvram_load_running(const char *running_path, const char *persistent_path)
{
    // Checked at every open, not only when the store is made: a directory that
    // someone else made in /tmp (or a symlink there), with a store planted in
    // it, must never receive the passphrase.
    std::string dir = nvram_files_dirname(running_path);
    if (nvram_files_private_dir(dir.c_str(), nullptr) < 0)
        return -1;
    if (access(running_path, F_OK) == 0)
        return 0;

    NvramFd lock;
    if (nvram_files_lock_dir(dir.c_str(), &lock) < 0)
        return -1;
    if (access(running_path, F_OK) == 0)
        return 0; // another process loaded it while we waited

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
