// dispcheck: re-applies a framebuffer's mode, unblanks it and paints a test
// pattern (white, then red, green and blue rectangles down the diagonal).
#pragma once

#include <linux/fb.h>
#include <stdint.h>

// One rectangle of the test pattern, in pixels of the visible area.
struct PatternRect {
    uint32_t x, y, width, height;
    uint32_t color;  // alpha, red, green, blue from the top byte down
};

enum { kPatternRects = 4 };

// The pattern for a visible area of xres x yres, in painting order. All
// arithmetic on unsigned 32 bits, each division truncating on its own, so a
// size that is not a multiple of 8 can leave one-pixel gaps.
void dispcheck_pattern(uint32_t xres, uint32_t yres, PatternRect rects[kPatternRects]);

// The colour word as RGB565: the top 5, 6 and 5 bits of red, green and blue.
uint16_t color_to_rgb565(uint32_t color);

// Paint one rectangle into the mapping at fbp (fix->smem_len bytes), placed
// relative to the visible area (xoffset, yoffset) with rows line_length bytes
// apart. Pixels that would fall outside the mapping are skipped, whatever the
// driver reports.
void fill_rect32(void *fbp, const struct fb_var_screeninfo *var, const struct fb_fix_screeninfo *fix,
                 uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t color);
void fill_rect16(void *fbp, const struct fb_var_screeninfo *var, const struct fb_fix_screeninfo *fix,
                 uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t color);

// The whole tool: argv[1] is the device suffix ("2" when absent). Returns the
// exit status: 1 when the device cannot be opened, else 0.
int dispcheck_main(int argc, char **argv);
