/*
 * Keeps up to 128 read results per cache, unset keys included. A lookup leaves a stale entry in
 * place, and the next nvram_cache_put for that key overwrites it.
 */
#include "nvram_cache.h"

#include "nvram_seq.h"

// Enough for every key a program reads; a caller probing many distinct keys
// only restarts the cache instead of growing it.
static const size_t NVRAM_CACHE_MAX = 128;

const NvramCacheEntry *nvram_cache_find(const NvramCache *c, const char *key, size_t klen,
                                        uint32_t seq)
{
    // An unstable counter means a write is under way, so even an entry with an equal stamp is a
    // miss.
    if (!nvram_seq_stable(seq))
        return nullptr;
    auto it = c->map.find(std::string_view(key, klen));
    if (it == c->map.end() || it->second->seq != seq)
        return nullptr;
    return it->second.get();
}

void nvram_cache_put(NvramCache *c, const char *key, size_t klen, const std::string *value,
                     uint32_t seq)
{
    std::string_view k(key, klen);
    auto it = c->map.find(k);
    NvramCacheEntry *e;
    if (it != c->map.end()) {
        e = it->second.get();
    } else {
        if (c->map.size() >= NVRAM_CACHE_MAX)
            c->map.clear();
        auto fresh = std::make_unique<NvramCacheEntry>();
        fresh->key.assign(key, klen);
        e = fresh.get();
        // The view must point into the entry, not at the caller's key. The entry stays at its heap
        // address when the pointer moves or the map rehashes.
        c->map.emplace(std::string_view(e->key), std::move(fresh));
    }
    e->present = value != nullptr;
    if (value)
        e->value = *value;
    else
        e->value.clear();
    e->seq = seq;
}

void nvram_cache_clear(NvramCache *c)
{
    c->map.clear();
}
