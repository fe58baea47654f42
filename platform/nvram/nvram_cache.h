// A thread's cache of the values it has read, each stamped with the change
// counter it was read at (nvram_seq.h). Any write anywhere moves the counter,
// so an entry is good only while the counter still shows its stamp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct NvramCacheEntry {
    std::string key;
    std::string value;
    bool present = false;
    uint32_t seq = 1;
};

struct NvramCache {
    // Keys are views of their entry's own key, so a lookup needs no copy.
    std::unordered_map<std::string_view, std::unique_ptr<NvramCacheEntry>> map;
};

// The entry for key if it is still good at counter value seq, else NULL.
const NvramCacheEntry *nvram_cache_find(const NvramCache *c, const char *key, size_t klen,
                                        uint32_t seq);

// Remembers key's value (NULL: unset) as read at counter value seq.
void nvram_cache_put(NvramCache *c, const char *key, size_t klen, const std::string *value,
                     uint32_t seq);

void nvram_cache_clear(NvramCache *c);
