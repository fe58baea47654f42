// The Linux side of the display tools' seam.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
        // mmap reports failure as MAP_FAILED, which is not a null pointer; turning it into null
        // lets dispcheck_paint test the result with a plain !fbp.
        return p == MAP_FAILED ? nullptr : p;
    }
    int fb_unmap(void *addr, size_t len) override { return munmap(addr, len); }
    int fb_close(int fd) override { return close(fd); }
    void out(const char *text) override {
        fputs(text, stdout);
        fflush(stdout);
    }
};

// Defined ahead of g_seam, which takes its address: objects in one source file are constructed in
// order of definition.
DisplayOsLinux g_linux;
Seam<DisplayOs> g_seam(&g_linux);

}  // namespace

DisplayOs &display_os() { return g_seam.get(); }

DisplayOs *display_os_install(DisplayOs *impl) { return g_seam.install(impl); }

// Formats twice: a first pass with no buffer only measures the text, the second fills a block of
// exactly that size. "dispcheck Done4.\n" measures 17, so 18 bytes are allocated, one for the
// terminator.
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
