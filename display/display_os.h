// The display tools' seam: the framebuffer device calls, the calls that put
// screencap's picture in place, and standard output.
// dispcheck's logic reaches the device only through display_os(), so unit
// tests run it against a fake framebuffer held in memory
// (tests/display/display_fake.h).
//
// The tools read no settings, so they do not link common/ (whose seam pulls in
// the settings library); of it they use only the header-only descriptor
// holders of fd.h.
#pragma once

#include <linux/fb.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

struct DisplayOs {
    virtual ~DisplayOs() = default;

    // open(path, O_RDWR): a descriptor, or -1.
    virtual int fb_open(const char *path) = 0;
    // FBIOGET_VSCREENINFO / FBIOPUT_VSCREENINFO / FBIOGET_FSCREENINFO:
    // the ioctl's result. The driver may adjust *var on a put.
    virtual int fb_get_var(int fd, struct fb_var_screeninfo *var) = 0;
    virtual int fb_put_var(int fd, struct fb_var_screeninfo *var) = 0;
    virtual int fb_get_fix(int fd, struct fb_fix_screeninfo *fix) = 0;
    // FBIOBLANK with the given FB_BLANK_* level.
    virtual int fb_blank(int fd, int level) = 0;
    // Shared read/write mapping of len bytes from offset 0; null on failure.
    virtual void *fb_map(int fd, size_t len) = 0;
    virtual int fb_unmap(void *addr, size_t len) = 0;
    virtual int fb_close(int fd) = 0;

    // A new file at templ, whose last six characters ("XXXXXX") are replaced
    // by a name no file has yet: open(O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW,
    // mode) of a random name, so nothing there is followed or reused. A
    // descriptor, or -1 with errno.
    virtual int file_create_new(char *templ, mode_t mode) = 0;
    // lstat(2), rename(2), unlink(2), geteuid(2).
    virtual int file_lstat(const char *path, struct stat *st) = 0;
    virtual int file_rename(const char *from, const char *to) = 0;
    virtual int file_unlink(const char *path) = 0;
    virtual uid_t euid() = 0;

    // Standard output, flushed.
    virtual void out(const char *text) = 0;
};

// The process-wide seam; the Linux implementation unless a test installed
// another. display_os_install returns the previous one.
DisplayOs &display_os();
DisplayOs *display_os_install(DisplayOs *impl);

// printf to display_os().out(), without a length limit.
void display_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
