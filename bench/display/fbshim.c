/* LD_PRELOAD shim for the comparison run: makes a regular file answer the
 * framebuffer queries as a 1024x768 RGB565 screen, so a grabber that asks the
 * device for its geometry can read the same input file as screencap. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/fb.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);

    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (request == FBIOGET_VSCREENINFO) {
            struct fb_var_screeninfo *v = arg;
            memset(v, 0, sizeof *v);
            v->xres = v->xres_virtual = 1024;
            v->yres = v->yres_virtual = 768;
            v->bits_per_pixel = 16;
            v->red.offset = 11;
            v->red.length = 5;
            v->green.offset = 5;
            v->green.length = 6;
            v->blue.length = 5;
            return 0;
        }
        if (request == FBIOGET_FSCREENINFO) {
            struct fb_fix_screeninfo *f = arg;
            memset(f, 0, sizeof *f);
            strcpy(f->id, "file");
            f->smem_len = 1024 * 768 * 2;
            f->line_length = 1024 * 2;
            f->type = FB_TYPE_PACKED_PIXELS;
            f->visual = FB_VISUAL_TRUECOLOR;
            return 0;
        }
    }
    static ioctl_fn real;
    if (!real) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}
