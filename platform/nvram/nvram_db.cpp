#include "nvram_db.h"

#include <errno.h>
#include <time.h>

#include "nvram_seq.h"

const char *const NVRAM_DB_SCHEMA =
    "CREATE TABLE IF NOT EXISTS nvram(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"
    " WITHOUT ROWID";

int nvram_db_fail(sqlite3 *db, int rc)
{
    int sys = db ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        errno = EBUSY;
        break;
    case SQLITE_NOMEM:
        errno = ENOMEM;
        break;
    case SQLITE_FULL:
        errno = ENOSPC;
        break;
    case SQLITE_READONLY:
        errno = EROFS;
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        errno = EACCES;
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        errno = sys ? sys : EIO;
        break;
    default:
        errno = EIO;
        break;
    }
    return -1;
}

// Lock holders keep the store for microseconds (a commit for milliseconds),
// so start with short naps; give up after about ten seconds.
static int nvram_db_busy_wait(void *, int tries)
{
    long us = tries < 8 ? 10L << tries : 2000L;
    if (tries > 5000)
        return 0;
    struct timespec ts = {0, us * 1000L};
    nanosleep(&ts, nullptr);
    return 1;
}

int nvram_db_connect(const char *path, int flags, sqlite3 **ret)
{
    sqlite3 *db = nullptr;
    // One thread per connection: SQLite's own per-connection mutex is not needed.
    int rc = sqlite3_open_v2(path, &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, nvram_db_busy_wait, nullptr);
        // WAL: readers never wait for a writer, and a write is one append
        // to the log instead of a rollback journal made and emptied each
        // time. The running store is on tmpfs, which a power cut loses
        // anyway, so no fsync; a killed writer's partial frames are ignored.
        // Checkpoints every 100 pages keep the log (RAM on tmpfs) small.
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                          " PRAGMA wal_autocheckpoint=100; PRAGMA journal_size_limit=524288;"
                          " PRAGMA cache_size=-256",
                          nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        nvram_db_fail(db, rc);
        int saved = errno;
        sqlite3_close(db);
        errno = saved;
        return -1;
    }
    *ret = db;
    return 0;
}

static int nvram_db_prepare(sqlite3 *db, const char *sql, sqlite3_stmt **ret)
{
    int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, ret, nullptr);
    return rc == SQLITE_OK ? 0 : nvram_db_fail(db, rc);
}

int nvram_db_open(NvramDb *d, const char *path)
{
    if (nvram_db_connect(path, SQLITE_OPEN_READWRITE, &d->db) < 0)
        return -1;
    if (nvram_db_prepare(d->db, "SELECT value FROM nvram WHERE key=?1", &d->get) < 0 ||
        nvram_db_prepare(d->db,
                         "INSERT INTO nvram(key, value) VALUES(?1, ?2)"
                         " ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                         &d->set) < 0 ||
        nvram_db_prepare(d->db, "DELETE FROM nvram WHERE key=?1", &d->unset) < 0 ||
        nvram_db_prepare(d->db, "SELECT key, value FROM nvram ORDER BY key", &d->all) < 0 ||
        nvram_db_prepare(d->db, "BEGIN IMMEDIATE", &d->begin) < 0 ||
        nvram_db_prepare(d->db, "COMMIT", &d->commit) < 0 ||
        nvram_db_prepare(d->db, "ROLLBACK", &d->rollback) < 0 ||
        nvram_db_prepare(d->db, "VACUUM INTO ?1", &d->vacuum_into) < 0) {
        int saved = errno;
        nvram_db_close(d);
        errno = saved;
        return -1;
    }
    return 0;
}

void nvram_db_close(NvramDb *d)
{
    sqlite3_stmt **all[] = {&d->get,    &d->set,      &d->unset,   &d->all,
                            &d->begin,  &d->commit,   &d->rollback, &d->vacuum_into};
    for (sqlite3_stmt **s : all) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    sqlite3_close(d->db);
    d->db = nullptr;
}

// Steps a statement once and resets it at once: a statement left pending would
// keep its read lock and hold every writer off.
static int nvram_db_run(sqlite3_stmt *st)
{
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc;
}

int nvram_db_get(NvramDb *d, const char *key, int klen, std::string *value, bool *found)
{
    sqlite3_bind_text(d->get, 1, key, klen, SQLITE_STATIC);
    int rc = sqlite3_step(d->get);
    if (rc == SQLITE_ROW) {
        const char *v = reinterpret_cast<const char *>(sqlite3_column_text(d->get, 0));
        int n = sqlite3_column_bytes(d->get, 0);
        value->assign(v ? v : "", v ? (size_t)n : 0);
        *found = true;
        rc = SQLITE_DONE;
    } else {
        *found = false;
    }
    sqlite3_reset(d->get);
    sqlite3_clear_bindings(d->get);
    return rc == SQLITE_DONE ? 0 : nvram_db_fail(d->db, rc);
}

int nvram_db_put(NvramDb *d, const char *key, int klen, const char *value, int vlen,
                 uint32_t *seq)
{
    int rc = nvram_db_run(d->begin);
    if (rc != SQLITE_DONE)
        return nvram_db_fail(d->db, rc);

    uint32_t begun = nvram_seq_write_begin(seq);
    sqlite3_stmt *st = value ? d->set : d->unset;
    sqlite3_bind_text(st, 1, key, klen, SQLITE_STATIC);
    if (value)
        sqlite3_bind_text(st, 2, value, vlen, SQLITE_STATIC);
    rc = nvram_db_run(st);
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_DONE)
        rc = nvram_db_run(d->commit);
    int ret = 0;
    if (rc != SQLITE_DONE) {
        ret = nvram_db_fail(d->db, rc);
        int saved = errno;
        // A failed COMMIT (readers kept the lock past the busy wait) leaves the
        // transaction open; end it so the next call starts clean.
        if (!sqlite3_get_autocommit(d->db))
            (void)nvram_db_run(d->rollback);
        errno = saved;
    }
    nvram_seq_write_end(seq, begun);
    return ret;
}

int nvram_db_list(NvramDb *d, NvramPairs *out)
{
    out->clear();
    int rc;
    while ((rc = sqlite3_step(d->all)) == SQLITE_ROW) {
        const char *k = reinterpret_cast<const char *>(sqlite3_column_text(d->all, 0));
        int kn = sqlite3_column_bytes(d->all, 0);
        const char *v = reinterpret_cast<const char *>(sqlite3_column_text(d->all, 1));
        int vn = sqlite3_column_bytes(d->all, 1);
        out->emplace_back(std::string(k ? k : "", k ? (size_t)kn : 0),
                          std::string(v ? v : "", v ? (size_t)vn : 0));
    }
    sqlite3_reset(d->all);
    return rc == SQLITE_DONE ? 0 : nvram_db_fail(d->db, rc);
}

int nvram_db_copy_to(NvramDb *d, const char *path)
{
    sqlite3_bind_text(d->vacuum_into, 1, path, -1, SQLITE_STATIC);
    int rc = nvram_db_run(d->vacuum_into);
    sqlite3_clear_bindings(d->vacuum_into);
    return rc == SQLITE_DONE ? 0 : nvram_db_fail(d->db, rc);
}
