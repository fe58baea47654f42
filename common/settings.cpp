/*
 * Adds defaults and number conversion to the OS seam's setting calls; nothing is cached here, so
 * each read asks the seam again.
 */
#include "settings.h"

#include <stdio.h>
#include <stdlib.h>

#include "os.h"
#include "validate.h"

const char *settings_get(const char *key) { return os().setting_get(key); }

const char *settings_get_default(const char *key, const char *def) {
    const char *v = os().setting_get(key);
    return v ? v : (def ? def : "");
}

const char *settings_ipv4_default(const char *key, const char *def) {
    const char *v = os().setting_get(key);
    // def is returned without passing the address check itself, and a null def becomes an empty
    // string.
    return v && is_ipv4_dotted(v) ? v : (def ? def : "");
}

int settings_int(const char *key, const char *def) { return atoi(settings_get_default(key, def)); }

bool settings_log_enabled() { return settings_int("print_log_en", "0") != 0; }

int settings_set(const char *key, const char *value) { return os().setting_set(key, value); }

int settings_set_int(const char *key, int value) {
    // The longest value, -2147483648, needs 12 bytes with its NUL.
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    return os().setting_set(key, buf);
}

int settings_commit() { return os().setting_commit(); }
