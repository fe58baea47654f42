// dispcheck against fake framebuffers held in guarded memory.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "dispcheck.h"
#include "display_fake.h"

namespace {

// Runs the program's main function as a shell would. args is taken by value, so argv points to
// writable strings that live until the call returns. The closing null pointer is not part of argc,
// hence the minus one.
int run_dispcheck(std::vector<std::string> args) {
    std::vector<char *> argv{const_cast<char *>("dispcheck")};
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return dispcheck_main(static_cast<int>(argv.size() - 1), argv.data());
}

// A rectangle as the screen should show it, in visible-area pixels, with the
// pixel value stored in memory.
struct Expected {
    uint32_t x, y, w, h;
    uint32_t value;
};

// memcpy reads the pixel without asking for alignment. Two bytes give a 16-bit value, and anything
// else is read as 32 bits.
uint32_t read_pixel(const uint8_t *mem, uint32_t bytes) {
    if (bytes == 2) {
        uint16_t v;
        memcpy(&v, mem, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, mem, 4);
    return v;
}

// Every pixel of the memory: inside the visible area the last listed
// rectangle that covers it (white where none does), outside it untouched.
void expect_screen(const FbDevice &d, uint32_t white, const std::vector<Expected> &rects) {
    // There is no memory to look at unless the device was set up with some, and the lines below
    // dereference it.
    ASSERT_TRUE(d.memory);
    const uint32_t bytes = d.var.bits_per_pixel / 8;
    // Counts the columns of a whole memory row, padding included. With a line length of 4096 at 32
    // bpp that is 1024 columns, of which an 800 wide screen shows only the first 800.
    const uint32_t per_row = d.fix.line_length / bytes;
    // The fake memory starts out filled with 0x5A bytes, so a pixel that was not written reads as
    // this value at either depth.
    const uint32_t untouched = bytes == 2 ? 0x5A5Au : 0x5A5A5A5Au;
    const uint32_t rows = d.fix.smem_len / d.fix.line_length;
    // Stops after five wrong pixels: a screen that is wrong throughout would otherwise report
    // several hundred thousand failures.
    int wrong = 0;
    for (uint32_t row = 0; row < rows && wrong < 5; ++row) {
        for (uint32_t col = 0; col < per_row && wrong < 5; ++col) {
            uint32_t want = untouched;
            const bool visible = col >= d.var.xoffset && col < d.var.xoffset + d.var.xres &&
                                 row >= d.var.yoffset && row < d.var.yoffset + d.var.yres;
            if (visible) {
                const uint32_t x = col - d.var.xoffset, y = row - d.var.yoffset;
                want = white;
                // The loop does not stop at the first hit, so a later rectangle covers an earlier
                // one, as it does when they are painted in order.
                for (const Expected &r : rects)
                    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) want = r.value;
            }
            const uint32_t got = read_pixel(d.memory->data() + row * d.fix.line_length + col * bytes, bytes);
            if (got != want) {
                ++wrong;
                ADD_FAILURE() << "memory column " << col << " row " << row << ": got 0x" << std::hex << got
                              << ", want 0x" << want;
            }
        }
    }
}

// The device is made by a function, so every case gets fresh memory when it runs.
struct ScreenCase {
    const char *name;
    FbDevice (*device)();
    uint32_t white;
    std::vector<Expected> rects;
};

TEST(Dispcheck, PaintsThePatternIntoTheVisibleArea) {
    // Positions are eighths and sizes quarters of the screen: at 1024x600 red starts at 1024/8 =
    // 128 and 600/8 = 75 and measures 256x150. Green starts at three eighths, 384 and 225, blue at
    // five eighths, 640 and 375.
    const ScreenCase cases[] = {
        {"1024x600 at 16 bpp", [] { return make_fb(1024, 600, 16); }, 0xFFFF,
         {{128, 75, 256, 150, 0xF800}, {384, 225, 256, 150, 0x07E0}, {640, 375, 256, 150, 0x001F}}},
        {"1024x600 at 32 bpp stores the words unchanged", [] { return make_fb(1024, 600, 32); }, 0xFFFFFFFF,
         {{128, 75, 256, 150, 0xFFFF0000}, {384, 225, 256, 150, 0xFF00FF00}, {640, 375, 256, 150, 0xFF0000FF}}},
        {"panned within a larger virtual screen",
         [] {
             FbDevice d = make_fb(1024, 600, 16, 1280, 1200);
             // The visible area is the bottom right corner of the virtual screen: 256 + 1024 =
             // 1280 and 600 + 600 = 1200. Drawing that ignored the offsets would leave marks
             // outside it.
             d.var.xoffset = 256;
             d.var.yoffset = 600;
             return d;
         },
         0xFFFF, {{128, 75, 256, 150, 0xF800}, {384, 225, 256, 150, 0x07E0}, {640, 375, 256, 150, 0x001F}}},
        {"panned at 32 bpp",
         [] {
             FbDevice d = make_fb(640, 480, 32, 640, 960);
             // The visible half is the lower one, rows 480 to 959.
             d.var.yoffset = 480;
             return d;
         },
         0xFFFFFFFF, {{80, 60, 160, 120, 0xFFFF0000}, {240, 180, 160, 120, 0xFF00FF00}, {400, 300, 160, 120, 0xFF0000FF}}},
        {"xres 1023 truncates positions and sizes apart", [] { return make_fb(1023, 600, 16, 0, 0, 2048); },
         0xFFFF, {{127, 75, 255, 150, 0xF800}, {383, 225, 255, 150, 0x07E0}, {639, 375, 255, 150, 0x001F}}},
        {"rows padded beyond the visible width", [] { return make_fb(800, 480, 32, 0, 0, 4096); }, 0xFFFFFFFF,
         {{100, 60, 200, 120, 0xFFFF0000}, {300, 180, 200, 120, 0xFF00FF00}, {500, 300, 200, 120, 0xFF0000FF}}},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFake fake;
        fake.devices["/dev/fb2"] = c.device();
        EXPECT_EQ(0, run_dispcheck({}));
        // Besides the pattern this checks that padding and the hidden parts of the virtual screen
        // still hold their fill value.
        expect_screen(fake.devices["/dev/fb2"], c.white, c.rects);
        EXPECT_TRUE(fake.devices["/dev/fb2"].memory->slack_intact());
    }
}

// Shows the effect of dividing position and size separately. 1023/8 gives 127 and 1023/4 gives
// 255, so red ends before column 382, while 3 * 1023 / 8 gives 383. Column 382 belongs to neither
// and stays white.
TEST(Dispcheck, OneColumnGapAtOddWidth) {
    DisplayFake fake;
    fake.devices["/dev/fb2"] = make_fb(1023, 600, 16, 0, 0, 2048);
    ASSERT_EQ(0, run_dispcheck({}));
    // The line length is 2048 bytes and a pixel has 2, so the row padding counts in the offset.
    auto px = [&](uint32_t x, uint32_t y) {
        return read_pixel(fake.devices["/dev/fb2"].memory->data() + y * 2048 + x * 2, 2);
    };
    EXPECT_EQ(0xF800u, px(127, 100));  // red from column 127 ...
    EXPECT_EQ(0xF800u, px(381, 100));  // ... to 381
    EXPECT_EQ(0xFFFFu, px(382, 100));
    EXPECT_EQ(0xFFFFu, px(382, 300));
    EXPECT_EQ(0x07E0u, px(383, 300));  // green starts at 383
}

TEST(Dispcheck, FullSequenceAndMessages) {
    DisplayFake fake;
    fake.devices["/dev/fb2"] = make_fb(1024, 600, 16);
    EXPECT_EQ(0, run_dispcheck({}));
    // The order is part of the check. The mode is read and written back before the fixed data is
    // fetched, because the line length can depend on the mode. The map size is 1024 * 600 * 2 =
    // 1228800, and the unmap has to name the same size.
    EXPECT_EQ(fake.log, (std::vector<std::string>{
                            "out: dispcheck 11 open /dev/fb2 !\n",
                            "open /dev/fb2",
                            "get_var",
                            "put_var activate=128",
                            "get_fix",
                            "out: dispcheck get 1024x600,16bpp\n",
                            "out: dispcheck FBIOBLANK on=0\n",
                            "blank 0",
                            "map 1228800",
                            "out: dispcheck Done4.\n",
                            "unmap 1228800",
                            "close",
                        }));
}

// The first argument is appended to "/dev/fb" and further ones are ignored. The prefix takes 7 of
// the 15 characters, so 8 digits of "123456789" remain.
TEST(Dispcheck, DeviceChosenByArgument) {
    struct Case {
        std::vector<std::string> args;
        const char *path;
    } cases[] = {
        {{}, "/dev/fb2"},
        {{"0"}, "/dev/fb0"},
        {{"1", "ignored"}, "/dev/fb1"},
        {{"123456789"}, "/dev/fb12345678"},  // cut to 15 characters
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        DisplayFake fake;
        fake.devices[c.path] = make_fb(64, 32, 16);
        EXPECT_EQ(0, run_dispcheck(c.args));
        ASSERT_GE(fake.log.size(), 2u);
        EXPECT_EQ(std::string("out: dispcheck 11 open ") + c.path + " !\n", fake.log[0]);
        EXPECT_EQ(std::string("open ") + c.path, fake.log[1]);
        // output() gives only the printed lines, without the "out: " that marks them in the full
        // log.
        EXPECT_EQ("dispcheck Done4.\n", fake.output().back());
    }
}

TEST(Dispcheck, MissingDeviceExitsOne) {
    DisplayFake fake;
    // /dev/fb2 exists but is not used instead: a device named by the argument is the only one
    // tried. The log shows no close, since nothing was opened.
    fake.devices["/dev/fb2"] = make_fb(64, 32, 16);
    EXPECT_EQ(1, run_dispcheck({"7"}));
    EXPECT_EQ(fake.log, (std::vector<std::string>{
                            "out: dispcheck 11 open /dev/fb7 !\n",
                            "open /dev/fb7",
                            "out: dispcheck open /dev/fb7 error!\n",
                        }));
}

// vesafb has no blanking and refuses FBIOBLANK, yet shows the screen: the
// refusal is reported and the pattern still painted.
TEST(Dispcheck, RefusedUnblankIsReportedAndThePatternPainted) {
    DisplayFake fake;
    FbDevice d = make_fb(64, 32, 16);
    d.fail_blank = true;
    fake.devices["/dev/fb2"] = std::move(d);
    EXPECT_EQ(0, run_dispcheck({}));
    EXPECT_EQ(fake.log, (std::vector<std::string>{
                            "out: dispcheck 11 open /dev/fb2 !\n", "open /dev/fb2", "get_var",
                            "put_var activate=128", "get_fix", "out: dispcheck get 64x32,16bpp\n",
                            "out: dispcheck FBIOBLANK on=0\n", "blank 0", "out: dispcheck FBIOBLANK /dev/fb2 error!\n",
                            "map 4096", "out: dispcheck Done4.\n", "unmap 4096", "close",
                        }));
    // The pattern at 64x32: 64/8 = 8 and 32/8 = 4 for the start of red, 16x8 for each size, then
    // 24, 12 and 40, 20.
    expect_screen(fake.devices["/dev/fb2"], 0xFFFF,
                  {{8, 4, 16, 8, 0xF800}, {24, 12, 16, 8, 0x07E0}, {40, 20, 16, 8, 0x001F}});
}

// Once the device is open, no failure changes the exit status, so the log is the only sign of it.
// Each expected log ends with the close, whichever step failed.
TEST(Dispcheck, FailuresAfterTheOpenEndTheRunWithStatusZero) {
    struct Case {
        const char *name;
        void (*fail)(FbDevice &);
        std::vector<std::string> log;
    };
    // Three of the failures end the run at once. A failed FBIOPUT_VSCREENINFO does not: the mode
    // already read is used and the pattern is still painted.
    const Case cases[] = {
        {"FBIOGET_VSCREENINFO", [](FbDevice &d) { d.fail_get_var = true; },
         {"out: dispcheck 11 open /dev/fb2 !\n", "open /dev/fb2", "get_var",
          "out: dispcheck FBIOGET_VSCREENINFO /dev/fb2 error!\n", "close"}},
        {"FBIOPUT_VSCREENINFO is reported and the run goes on", [](FbDevice &d) { d.fail_put_var = true; },
         {"out: dispcheck 11 open /dev/fb2 !\n", "open /dev/fb2", "get_var", "put_var activate=128",
          "out: dispcheck FBIOPUT_VSCREENINFO /dev/fb2 error!\n", "get_fix", "out: dispcheck get 64x32,16bpp\n",
          "out: dispcheck FBIOBLANK on=0\n", "blank 0", "map 4096", "out: dispcheck Done4.\n", "unmap 4096",
          "close"}},
        {"FBIOGET_FSCREENINFO", [](FbDevice &d) { d.fail_get_fix = true; },
         {"out: dispcheck 11 open /dev/fb2 !\n", "open /dev/fb2", "get_var", "put_var activate=128", "get_fix",
          "out: dispcheck FBIOGET_FSCREENINFO /dev/fb2 error!\n", "close"}},
        {"mmap: nothing to unmap", [](FbDevice &d) { d.fail_map = true; },
         {"out: dispcheck 11 open /dev/fb2 !\n", "open /dev/fb2", "get_var", "put_var activate=128", "get_fix",
          "out: dispcheck get 64x32,16bpp\n", "out: dispcheck FBIOBLANK on=0\n", "blank 0", "map 4096",
          "out: dispcheck mmap error\n", "close"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFake fake;
        FbDevice d = make_fb(64, 32, 16);
        // The failure is set before the device is moved into the fake, as d may not be relied on
        // afterwards.
        c.fail(d);
        fake.devices["/dev/fb2"] = std::move(d);
        EXPECT_EQ(0, run_dispcheck({}));
        EXPECT_EQ(c.log, fake.log);
    }
}

TEST(Dispcheck, PaintsWithTheModeTheDriverSettled) {
    DisplayFake fake;
    FbDevice d = make_fb(1024, 600, 16);
    // Had the pattern been laid out for the first reading, red would start at 1000/8 = 125. The
    // expected 128 shows that the values handed back by the driver are used, in the message as
    // well as in the painting.
    d.var.xres = 1000;  // as read; the driver rounds it up when the mode is written back
    d.put_adjust = [](struct fb_var_screeninfo *v) { v->xres = 1024; };
    fake.devices["/dev/fb2"] = std::move(d);
    EXPECT_EQ(0, run_dispcheck({}));
    EXPECT_EQ("dispcheck get 1024x600,16bpp\n", fake.output()[1]);
    expect_screen(fake.devices["/dev/fb2"], 0xFFFF,
                  {{128, 75, 256, 150, 0xF800}, {384, 225, 256, 150, 0x07E0}, {640, 375, 256, 150, 0x001F}});
}

// Whatever the driver reports, nothing is written past the mapping: the
// guard page behind it faults and the canary catches the odd bytes.
TEST(Dispcheck, StaysInsideTheMapping) {
    struct Case {
        const char *name;
        FbDevice (*device)();
    };
    // Some numbers: at 24 bpp a row of 1024 words takes 4096 bytes, but the rows are only 3072
    // apart, so the last one would run 1024 bytes past the end. With 409600 bytes at 16 bpp only
    // 200 of the 600 rows exist, at 32 bpp only 100. With 8190 bytes at 32 bpp the last pixel has
    // only 2 of its 4 bytes.
    const Case cases[] = {
        {"24 bpp: rows of 32-bit words are longer than a screen row", [] { return make_fb(1024, 600, 24); }},
        {"8 bpp", [] { return make_fb(1024, 600, 8); }},
        {"24 bpp panned to the bottom of the virtual screen",
         [] {
             FbDevice d = make_fb(1024, 600, 24, 1024, 1200);
             // The last visible row is also the last row in memory, so there is no hidden part
             // behind it to take up the overlong row.
             d.var.yoffset = 600;
             return d;
         }},
        {"24 bpp, odd line length", [] { return make_fb(1023, 601, 24); }},
        {"memory smaller than the visible area at 16 bpp", [] { return make_fb(1024, 600, 16, 0, 0, 0, 409600); }},
        {"memory smaller than the visible area at 32 bpp", [] { return make_fb(1024, 600, 32, 0, 0, 0, 409600); }},
        {"length not a multiple of the pixel at 32 bpp", [] { return make_fb(64, 32, 32, 0, 0, 0, 8190); }},
        {"length not a multiple of the pixel at 16 bpp", [] { return make_fb(64, 32, 16, 0, 0, 0, 4095); }},
        {"offsets near the top of the 32-bit range",
         [] {
             FbDevice d = make_fb(64, 32, 32);
             d.var.xoffset = 0xFFFFFF00u;
             // Row 16 plus this offset is 2 to the power of 32, which is 0 in 32-bit arithmetic.
             // Bounds have to be checked on a sum that cannot wrap.
             d.var.yoffset = 0xFFFFFFF0u;
             return d;
         }},
        {"line length of zero",
         [] {
             FbDevice d = make_fb(64, 32, 32, 0, 0, 0, 65536);
             // Every row now starts at the same byte. The memory size is given separately as
             // 65536, so it does not shrink to nothing with the line length.
             d.fix.line_length = 0;
             return d;
         }},
        {"line length shorter than a pixel",
         [] {
             FbDevice d = make_fb(64, 32, 32, 0, 0, 0, 65536);
             // Rows start 3 bytes apart while a pixel has 4, so neighbouring rows overlap and most
             // do not start on a pixel boundary.
             d.fix.line_length = 3;
             return d;
         }},
        {"huge line length", [] { return make_fb(64, 32, 16, 0, 0, 0xFFFFFFFFu, 65536); }},
        {"huge visible size at 16 bpp", [] { return make_fb(0xFFFFFFFFu, 0xFFFFFFFFu, 16, 64, 32, 128, 4096); }},
        {"huge visible size at 32 bpp", [] { return make_fb(0xFFFFFFFFu, 0xFFFFFFFFu, 32, 64, 32, 256, 8192); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFake fake;
        fake.devices["/dev/fb2"] = c.device();
        EXPECT_EQ(0, run_dispcheck({}));
        // The last message proves that the run got through the painting and did not leave early,
        // which would keep the canary intact without testing anything.
        EXPECT_EQ("dispcheck Done4.\n", fake.output().back());
        EXPECT_TRUE(fake.devices["/dev/fb2"].memory->slack_intact());
    }
}

// Other depths: rows of 32-bit white words from each visible row's start,
// clipped at the end of the mapping, so the whole visible area turns white.
TEST(Dispcheck, OtherDepthsGetAWhiteScreen) {
    // No coloured rectangles are expected at these depths. At 8 bpp a row of 1024 words covers
    // four screen rows of 1024 bytes, at 24 bpp one and a third, so the rows overlap and leave no
    // gap.
    for (uint32_t bpp : {8u, 24u}) {
        SCOPED_TRACE(bpp);
        DisplayFake fake;
        fake.devices["/dev/fb2"] = make_fb(1024, 600, bpp);
        EXPECT_EQ(0, run_dispcheck({}));
        const FbDevice &d = fake.devices["/dev/fb2"];
        size_t not_white = 0;
        // Counts bytes rather than pixels, which works for both depths. A comparison adds 1 for
        // each byte that is not 0xFF.
        for (size_t i = 0; i < d.memory->size(); ++i) not_white += d.memory->data()[i] != 0xFF;
        EXPECT_EQ(0u, not_white);
    }
}

TEST(Dispcheck, PatternArithmetic) {
    struct Case {
        // All divisions round down. For 7x3 the heights are 3/4 = 0, so those rectangles are
        // empty. In the wrapping case 3 * 0x60000000 is 0x120000000, cut to 0x20000000, and an
        // eighth of it is 0x04000000. Green thus starts left of red.
        uint32_t xres, yres;
        PatternRect red, green, blue;
    } cases[] = {
        {1024, 600, {128, 75, 256, 150, 0xFFFF0000}, {384, 225, 256, 150, 0xFF00FF00}, {640, 375, 256, 150, 0xFF0000FF}},
        {1023, 601, {127, 75, 255, 150, 0xFFFF0000}, {383, 225, 255, 150, 0xFF00FF00}, {639, 375, 255, 150, 0xFF0000FF}},
        {7, 3, {0, 0, 1, 0, 0xFFFF0000}, {2, 1, 1, 0, 0xFF00FF00}, {4, 1, 1, 0, 0xFF0000FF}},
        // 3 * xres and 5 * xres wrap round in 32 bits before the division.
        {0x60000000u, 8,
         {0x0C000000u, 1, 0x18000000u, 2, 0xFFFF0000},
         {0x04000000u, 3, 0x18000000u, 2, 0xFF00FF00},
         {0x1C000000u, 5, 0x18000000u, 2, 0xFF0000FF}},
    };
    auto same = [](const PatternRect &a, const PatternRect &b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.color == b.color;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.xres) + "x" + std::to_string(c.yres));
        PatternRect r[kPatternRects];
        dispcheck_pattern(c.xres, c.yres, r);
        // The first rectangle is the white background over the whole screen. It has to come first,
        // or it would cover the other three.
        EXPECT_TRUE(same(r[0], PatternRect{0, 0, c.xres, c.yres, 0xFFFFFFFF}));
        EXPECT_TRUE(same(r[1], c.red));
        EXPECT_TRUE(same(r[2], c.green));
        EXPECT_TRUE(same(r[3], c.blue));
    }
}

// Red keeps its top 5 bits, green 6 and blue 5. For 0x12345678 that is 0x34 >> 3 = 6, 0x56 >> 2 =
// 21 and 0x78 >> 3 = 15, and 6 << 11 | 21 << 5 | 15 gives 0x32AF. The 0x12 in front is dropped.
TEST(Dispcheck, Rgb565KeepsTheTopBitsOfEachChannel) {
    struct Case {
        uint32_t color;
        uint16_t rgb565;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFF}, {0xFFFF0000, 0xF800}, {0xFF00FF00, 0x07E0}, {0xFF0000FF, 0x001F},
        {0x00FF0000, 0xF800},  // alpha dropped
        {0xFF000000, 0x0000}, {0xFF070307, 0x0000},  // bits below the kept ones
        {0xFF080408, 0x0821}, {0x12345678, 0x32AF},
    };
    for (const auto &c : cases) EXPECT_EQ(c.rgb565, color_to_rgb565(c.color)) << std::hex << c.color;
}

}  // namespace
