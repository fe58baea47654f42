/*
 * libnvram: the device's key/value settings store.
 *
 * Every value is text. A set is seen at once by every thread and process;
 * nvram_commit makes the current values survive a power cut. Texts returned
 * by the store belong to it and stay valid until the calling thread has made
 * at least NVRAM_RESULT_RING more calls; copy them at once.
 *
 * Keys: 1 to NVRAM_KEY_MAX bytes, no '=' and no control characters.
 * Values: at most NVRAM_VALUE_MAX bytes.
 */
#ifndef NVRAM_H
#define NVRAM_H

#ifdef __cplusplus
extern "C" {
#endif

#define NVRAM_KEY_MAX 64
#define NVRAM_VALUE_MAX 4096
#define NVRAM_RESULT_RING 8

/* Current value, or NULL when the key is unset (or the store is unusable).
 * On NULL, errno tells which: ENOENT unset, EINVAL bad key, else the failure. */
const char *nvram_get(const char *key);

/* Current value, or def when the key is unset. Never NULL (def "" when def is NULL).
 * def also stands in for a bad key or an unusable store. */
const char *nvram_default_get(const char *key, const char *def);

/* 0 on success, -1 on bad input or store failure (errno set: EINVAL for a
 * bad key, a NULL value or one longer than NVRAM_VALUE_MAX). */
int nvram_set(const char *key, const char *value);

/* 0 on success (also when the key was not set), -1 on bad input or failure. */
int nvram_unset(const char *key);

/* Persists the running store atomically. 0 on success, -1 on failure. */
int nvram_commit(void);

/* Calls fn for every pair, sorted by key (bytewise). Returns the number of
 * pairs, or -1. The pairs are read first, so fn may call the store, even write
 * to it; key and value are valid during the call only. */
typedef void (*nvram_visit_fn)(const char *key, const char *value, void *ctx);
int nvram_foreach(nvram_visit_fn fn, void *ctx);

#ifdef __cplusplus
}
#endif

#endif
