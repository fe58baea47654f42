// OsLinux's settings calls on the settings store (libnvram). Kept apart from
// os_linux.cpp so a program that reads no settings can link
// os_linux_no_settings.cpp instead and start without the store's library.
#include "nvram.h"
#include "os_linux.h"

const char *OsLinux::setting_get(const char *key) { return nvram_get(key); }
int OsLinux::setting_set(const char *key, const char *value) { return nvram_set(key, value); }
int OsLinux::setting_commit() { return nvram_commit(); }
