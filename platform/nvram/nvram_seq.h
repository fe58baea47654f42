// The store's change counter: one 32-bit word in a small file beside the
// running store, mapped shared by every process. Writers make it odd for the
// time of a write transaction and leave it at a new even value, so a reader
// that finds the same even value as before knows nothing changed since, without
// touching the database. A writer killed mid-write leaves it odd: readers then
// bypass their caches until the next writer moves it on.
#pragma once

#include <stdint.h>

// Maps the counter file at path (created 0600 when missing). *ret stays mapped
// for the life of the process.
int nvram_seq_map(const char *path, uint32_t **ret);

// Current value; odd (never cacheable) when there is no counter.
uint32_t nvram_seq_read(const uint32_t *word);

// Whether results read at value s may be kept.
static inline bool nvram_seq_stable(uint32_t s)
{
    return (s & 1u) == 0;
}

// Around a write transaction: begin while holding the database's write lock,
// end after its COMMIT (or rollback), when the next writer may already have
// begun. The counter only ever grows.
uint32_t nvram_seq_write_begin(uint32_t *word);
void nvram_seq_write_end(uint32_t *word, uint32_t begun);
