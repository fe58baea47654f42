// OsLinux's settings calls for programs that read no settings: no store is
// linked, every key reads unset and nothing can be written. Linked as an
// object ahead of the common library, so os_linux_settings.cpp (and with it
// libnvram) is never pulled in.
#include <errno.h>

#include "os_linux.h"

const char *OsLinux::setting_get(const char *) { return nullptr; }
int OsLinux::setting_set(const char *, const char *) {
    errno = ENOSYS;
    return -1;
}
int OsLinux::setting_commit() {
    errno = ENOSYS;
    return -1;
}
