// One SQLite connection to the running store with its prepared statements.
// A connection belongs to one thread; results are 0/-1 with errno set.
#pragma once

#include <sqlite3.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct NvramDb {
    sqlite3 *db = nullptr;
    sqlite3_stmt *get = nullptr;
    sqlite3_stmt *set = nullptr;
    sqlite3_stmt *unset = nullptr;
    sqlite3_stmt *all = nullptr;
    sqlite3_stmt *begin = nullptr;
    sqlite3_stmt *commit = nullptr;
    sqlite3_stmt *rollback = nullptr;
    sqlite3_stmt *vacuum_into = nullptr;
};

using NvramPairs = std::vector<std::pair<std::string, std::string>>;

// The table; the running store and the persistent copy hold the same one.
extern const char *const NVRAM_DB_SCHEMA;

// Opens path with the store's settings (journal, busy wait). flags as for
// sqlite3_open_v2. On failure nothing stays open.
int nvram_db_connect(const char *path, int flags, sqlite3 **ret);

// Opens the existing running store at path and prepares the statements.
int nvram_db_open(NvramDb *d, const char *path);
void nvram_db_close(NvramDb *d);

// The value of key into *value, *found false when unset.
int nvram_db_get(NvramDb *d, const char *key, int klen, std::string *value, bool *found);
// value NULL removes the key. seq is the change counter to move.
int nvram_db_put(NvramDb *d, const char *key, int klen, const char *value, int vlen,
                 uint32_t *seq);
// Every pair, sorted by key (bytewise).
int nvram_db_list(NvramDb *d, NvramPairs *out);
// Writes a compact consistent copy of the store into path (an empty file).
int nvram_db_copy_to(NvramDb *d, const char *path);

// Sets errno from an SQLite result and returns -1.
int nvram_db_fail(sqlite3 *db, int rc);
