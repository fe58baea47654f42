/*
 * Reads a setting back before storing it.
 */
#include "status_keys.h"

#include <string.h>

#include "settings.h"

int wifiPublish(const char *key, const char *value) {
    const char *cur = settings_get(key);
    // A null cur falls through to the write.
    if (cur && strcmp(cur, value) == 0) return 0;
    return settings_set(key, value);
}
