// The Linux side of the display tools' seam.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "display_os.h"
#include "seam.h"

namespace {

struct DisplayOsLinux : DisplayOs {
    int fb_open(const char *path) override { return open(path, O_RDWR | O_CLOEXEC); }
    int fb_get_var(int fd, struct fb_var_screeninfo *var) override {
        return ioctl(fd, FBIOGET_VSCREENINFO, var);
    }
    int fb_put_var(int fd, struct fb_var_screeninfo *var) override {
        return ioctl(fd, FBIOPUT_VSCREENINFO, var);
    }
    int fb_get_fix(int fd, struct fb_fix_screeninfo *fix) override {
        return ioctl(fd, FBIOGET_FSCREENINFO, fix);
    }
    int fb_blank(int fd, int level) override { return ioctl(fd, FBIOBLANK, level); }
    void *fb_map(int fd, size_t len) override {
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    int fb_unmap(void *addr, size_t len) override { return munmap(addr, len); }
    int fb_close(int fd) override { return close(fd); }
    int file_create_new(char *templ, mode_t mode) override {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const size_t n = strlen(templ);
        if (n < 6) {
            errno = EINVAL;
            return -1;
        }
        // Random, so names planted in advance in a shared directory cannot
        // keep every try from succeeding.
        for (int tries = 0; tries < 100; ++tries) {
            unsigned char r[6];
            if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
            for (size_t i = 0; i < 6; ++i) templ[n - 6 + i] = kChars[r[i] % (sizeof kChars - 1)];
            int fd = open(templ, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST) return fd;
        }
        errno = EEXIST;
        return -1;
    }
    int file_lstat(const char *path, struct stat *st) override { return lstat(path, st); }
    int file_rename(const char *from, const char *to) override { return rename(from, to); }
    int file_unlink(const char *path) override { return unlink(path); }
    uid_t euid() override { return geteuid(); }
    void out(const char *text) override {
        fputs(text, stdout);
        fflush(stdout);
    }
};

}  // namespace

SEAM_INSTANCE(DisplayOs, DisplayOsLinux, display_os, display_os_install)

void display_print(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The measuring pass uses up ap, so the second pass needs its own copy, taken before the
    // first.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // Empty text gives 0 and a formatting error a negative count; neither prints.
    if (n > 0) {
        // Plain malloc: the tools need nothing of libstdc++ that costs room
        // when it is linked into screencap.
        char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (text) {
            vsnprintf(text, static_cast<size_t>(n) + 1, fmt, again);
            display_os().out(text);
            free(text);
        }
    }
    va_end(again);
}
