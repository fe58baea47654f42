// Reads and writes of the settings store, through the OS seam.
#pragma once

// Value or null when unset. Copy it at once.
const char *settings_get(const char *key);
// Value, or def when unset; never null.
const char *settings_get_default(const char *key, const char *def);
// A dotted-quad address (is_ipv4_dotted), or def when unset or anything else:
// such values reach ifconfig and route as arguments. Never null.
const char *settings_ipv4_default(const char *key, const char *def);
// The value read as atoi does (0 for text that is not a number), def's number when unset.
int settings_int(const char *key, const char *def);
// Whether the diagnostic gate "print_log_en" is open; read anew at every call.
bool settings_log_enabled();
int settings_set(const char *key, const char *value);
// Writes an integer as decimal text.
int settings_set_int(const char *key, int value);
int settings_commit();
