#include "dispcheck.h"

#include <stdio.h>

#include "display_os.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Stores are clipped to the smem_len bytes of the mapping, since offsets,
// line length and size all come from the driver. Pixel positions are
// reckoned in 64 bits: offsets near the top of the 32-bit range then land
// past the mapping and are skipped, instead of wrapping round into it.
template <typename Pixel>
void fill_pixels(void *fbp, const struct fb_var_screeninfo *var, const struct fb_fix_screeninfo *fix,
                 uint32_t x, uint32_t y, uint32_t width, uint32_t height, Pixel value) {
    Pixel *base = static_cast<Pixel *>(fbp);
    const uint64_t per_row = fix->line_length / sizeof(Pixel);
    const uint64_t limit = fix->smem_len / sizeof(Pixel);  // whole pixels inside the mapping
    uint64_t row = (uint64_t{var->xoffset} + x) + per_row * (uint64_t{var->yoffset} + y);
    for (uint32_t r = 0; r < height && row < limit; ++r, row += per_row) {
        uint64_t end = row + width < limit ? row + width : limit;
        for (uint64_t i = row; i < end; ++i) base[i] = value;
        // A line length shorter than a pixel puts every row on the same pixels.
        if (per_row == 0) break;
    }
}

// Everything between the open and the close. A failure ends the run after
// its message, except a refused mode write or unblank, which are only reported.
void dispcheck_paint(int fd, const char *path) {
    DisplayOs &dos = display_os();
    struct fb_var_screeninfo var = {};
    if (dos.fb_get_var(fd, &var) < 0) {
        display_print("dispcheck FBIOGET_VSCREENINFO %s error!\n", path);
        return;
    }
    // FB_ACTIVATE_FORCE: the driver sets the mode up again even though it is unchanged.
    var.activate = FB_ACTIVATE_FORCE;
    if (dos.fb_put_var(fd, &var) == -1) display_print("dispcheck FBIOPUT_VSCREENINFO %s error!\n", path);

    struct fb_fix_screeninfo fix = {};
    if (dos.fb_get_fix(fd, &fix) < 0) {
        display_print("dispcheck FBIOGET_FSCREENINFO %s error!\n", path);
        return;
    }
    display_print("dispcheck get %dx%d,%dbpp\n", static_cast<int>(var.xres), static_cast<int>(var.yres),
                  static_cast<int>(var.bits_per_pixel));

    display_print("dispcheck FBIOBLANK on=%d\n", FB_BLANK_UNBLANK);
    // Drivers without blanking (vesafb) refuse this: reported, and the
    // pattern still goes on the screen they show anyway.
    if (dos.fb_blank(fd, FB_BLANK_UNBLANK) < 0) display_print("dispcheck FBIOBLANK %s error!\n", path);

    void *fbp = dos.fb_map(fd, fix.smem_len);
    if (!fbp) {
        display_print("dispcheck mmap error\n");
        return;
    }

    PatternRect rects[kPatternRects];
    dispcheck_pattern(var.xres, var.yres, rects);
    if (var.bits_per_pixel == 16) {
        for (const PatternRect &r : rects) fill_rect16(fbp, &var, &fix, r.x, r.y, r.width, r.height, r.color);
    } else if (var.bits_per_pixel == 32) {
        for (const PatternRect &r : rects) fill_rect32(fbp, &var, &fix, r.x, r.y, r.width, r.height, r.color);
    } else {
        // Other depths get the white screen only, as rows of 32-bit words of
        // all ones; below 32 bpp a row of words runs past the screen row, and
        // the clipping in fill_rect32 keeps the last rows inside the mapping.
        fill_rect32(fbp, &var, &fix, 0, 0, var.xres, var.yres, kWhite);
    }
    display_print("dispcheck Done4.\n");
    dos.fb_unmap(fbp, fix.smem_len);
}

}  // namespace

void dispcheck_pattern(uint32_t xres, uint32_t yres, PatternRect rects[kPatternRects]) {
    const uint32_t w = xres / 4, h = yres / 4;
    rects[0] = {0, 0, xres, yres, kWhite};
    rects[1] = {xres / 8, yres / 8, w, h, kRed};
    rects[2] = {3 * xres / 8, 3 * yres / 8, w, h, kGreen};
    rects[3] = {5 * xres / 8, 5 * yres / 8, w, h, kBlue};
}

uint16_t color_to_rgb565(uint32_t color) {
    return static_cast<uint16_t>(((color >> 8) & 0xF800u) | ((color >> 5) & 0x07E0u) | ((color >> 3) & 0x001Fu));
}

void fill_rect32(void *fbp, const struct fb_var_screeninfo *var, const struct fb_fix_screeninfo *fix,
                 uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t color) {
    fill_pixels<uint32_t>(fbp, var, fix, x, y, width, height, color);
}

void fill_rect16(void *fbp, const struct fb_var_screeninfo *var, const struct fb_fix_screeninfo *fix,
                 uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t color) {
    fill_pixels<uint16_t>(fbp, var, fix, x, y, width, height, color_to_rgb565(color));
}

int dispcheck_main(int argc, char **argv) {
    char path[16];
    snprintf(path, sizeof path, "/dev/fb%s", argc > 1 ? argv[1] : "2");

    display_print("dispcheck 11 open %s !\n", path);
    DisplayOs &dos = display_os();
    int fd = dos.fb_open(path);
    if (fd < 0) {
        display_print("dispcheck open %s error!\n", path);
        return 1;
    }
    dispcheck_paint(fd, path);
    dos.fb_close(fd);
    return 0;
}
