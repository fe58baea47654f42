// SQLite built with a 32-bit time_t on a 32-bit target: its stat calls fail
// with EOVERFLOW for any file or directory dated past 2038-01-19. The store
// gives SQLite's unix VFS stat, fstat and lstat replacements that read 64-bit
// times with statx and clamp them to what the library's struct can hold.
#pragma once

enum NvramTime32 {
    NVRAM_TIME32_NOT_NEEDED = 0, // 64-bit time_t in the library's struct stat
    NVRAM_TIME32_INSTALLED = 1,
    NVRAM_TIME32_LAYOUT_DIFFERS = 2, // the library's stat writes another struct: left alone
    NVRAM_TIME32_UNAVAILABLE = 3,    // no unix VFS, or it refused the replacement
};

// Decides and installs once per process, before the first database opens;
// later calls return the first decision.
int nvram_time32_install(void);

// fstat as SQLite's unix VFS calls it; the buffer is a struct stat of a
// 32-bit time_t build.
typedef int (*NvramFstatFn)(int fd, void *st);

// Whether fn writes exactly the struct stat this file fills: nothing past
// its end, and inode, mode, size and mtime of a probe file where expected
// (a memfd; a socket when fn refuses the memfd with EOVERFLOW, as a
// 32-bit-time fstat does once the clock is past 2038).
bool nvram_time32_probe(NvramFstatFn fn);

// The replacement fstat, and the size of the struct it fills (tests).
int nvram_time32_fstat(int fd, void *st);
unsigned nvram_time32_stat_size(void);
