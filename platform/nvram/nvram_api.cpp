// The public functions of libnvram (nvram.h).
#include <errno.h>

#include "nvram.h"
#include "nvram_key.h"
#include "nvram_save.h"
#include "nvram_seq.h"
#include "nvram_state.h"

#define NVRAM_API __attribute__((visibility("default")))

// Texts handed out live in the thread's ring, so they survive the next
// NVRAM_RESULT_RING - 1 results of the same thread whatever the store does.
static const char *nvram_api_result(NvramThread *t, const std::string &value)
{
    std::string &slot = t->ring[t->ring_next++ % NVRAM_RESULT_RING];
    slot.assign(value);
    return slot.c_str();
}

static const char *nvram_api_unset(void)
{
    errno = ENOENT;
    return nullptr;
}

NVRAM_API const char *nvram_get(const char *key)
{
    int klen = nvram_key_len(key);
    if (klen < 0) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        NvramThread *t = nvram_state_thread();
        if (!t)
            return nullptr;
        if (nvram_state_current(t)) {
            const NvramCacheEntry *e =
                nvram_cache_find(&t->cache, key, klen, nvram_seq_read(t->seq));
            if (e)
                return e->present ? nvram_api_result(t, e->value) : nvram_api_unset();
        }

        NvramOp op;
        if (nvram_state_open(t) < 0)
            return nullptr;
        // Kept only when no write began or ended around the read.
        uint32_t before = nvram_seq_read(t->seq);
        bool found = false;
        if (nvram_db_get(&t->db, key, klen, &t->scratch, &found) < 0)
            return nullptr;
        if (nvram_seq_stable(before) && nvram_seq_read(t->seq) == before)
            nvram_cache_put(&t->cache, key, klen, found ? &t->scratch : nullptr, before);
        return found ? nvram_api_result(t, t->scratch) : nvram_api_unset();
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

NVRAM_API const char *nvram_default_get(const char *key, const char *def)
{
    const char *v = nvram_get(key);
    if (v)
        return v;
    return def ? def : "";
}

// Runs work on the calling thread's open store, inside one operation; -1 with
// errno set when the store cannot be reached or memory runs out.
template <typename Work>
static int nvram_api_with_store(Work &&work)
{
    try {
        NvramThread *t = nvram_state_thread();
        if (!t)
            return -1;
        NvramOp op;
        if (nvram_state_open(t) < 0)
            return -1;
        return work(t);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

static int nvram_api_put(const char *key, const char *value)
{
    int klen = nvram_key_len(key);
    int vlen = value ? nvram_value_len(value) : 0;
    if (klen < 0 || vlen < 0) {
        errno = EINVAL;
        return -1;
    }
    return nvram_api_with_store([&](NvramThread *t) {
        return nvram_db_put(&t->db, key, klen, value, vlen, t->seq);
    });
}

NVRAM_API int nvram_set(const char *key, const char *value)
{
    if (!value) {
        errno = EINVAL;
        return -1;
    }
    return nvram_api_put(key, value);
}

NVRAM_API int nvram_unset(const char *key)
{
    return nvram_api_put(key, nullptr);
}

NVRAM_API int nvram_commit(void)
{
    return nvram_api_with_store([](NvramThread *t) {
        return nvram_save_commit(&t->db, t->persistent.c_str());
    });
}

NVRAM_API int nvram_foreach(nvram_visit_fn fn, void *ctx)
{
    if (!fn) {
        errno = EINVAL;
        return -1;
    }
    // A snapshot first: fn may call back into the store, even write to it.
    NvramPairs pairs;
    if (nvram_api_with_store([&](NvramThread *t) { return nvram_db_list(&t->db, &pairs); }) < 0)
        return -1;
    for (const auto &p : pairs)
        fn(p.first.c_str(), p.second.c_str(), ctx);
    return (int)pairs.size();
}
