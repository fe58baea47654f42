// The tests' own reading of the struct stat SQLite's stat calls fill: built,
// like the library's replacement, without _TIME_BITS=64.
#undef _TIME_BITS

#include "nvram_time32_layout.h"

#include <string.h>
#include <sys/stat.h>

void time32_test_decode(const void *buf, Time32Decoded *out)
{
    struct stat st;
    memcpy(&st, buf, sizeof st);
    out->ino = st.st_ino;
    out->mode = st.st_mode;
    out->size = st.st_size;
    out->mtime = st.st_mtim.tv_sec;
    out->mtime_nsec = st.st_mtim.tv_nsec;
}

int64_t time32_test_time_max(void)
{
    return sizeof(time_t) >= 8 ? INT64_MAX : INT32_MAX;
}
