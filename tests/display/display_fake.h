// Fake framebuffer devices behind the display seam, and a recording of every
// call in order ("open /dev/fb0", "get_var", "put_var activate=128",
// "get_fix", "blank 0", "map LEN", "unmap LEN", "close", "out: TEXT",
// "create PATH", "rename FROM TO", "unlink PATH").
//
// screencap's file calls act on the real files (through the seam that was
// installed before the fake); a test may act in between and stand in for
// another effective uid.
//
// A mapping is exactly the length asked for and sits against an inaccessible
// guard page, so a store past its end faults at once (reported by ASan in
// the sanitizer build, a plain crash otherwise). Lengths that are not a
// multiple of 4 keep 32-bit alignment: the 1 to 3 bytes between the end and
// the guard hold a canary that slack_intact() checks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display_os.h"

class GuardedMapping {
public:
    GuardedMapping(size_t len, uint8_t fill);
    ~GuardedMapping();
    GuardedMapping(const GuardedMapping &) = delete;
    GuardedMapping &operator=(const GuardedMapping &) = delete;
    uint8_t *data() const { return data_; }
    size_t size() const { return len_; }
    bool slack_intact() const;

private:
    void *region_ = nullptr;
    size_t region_len_ = 0;
    uint8_t *data_ = nullptr;
    size_t len_ = 0;
    size_t slack_ = 0;
};

struct FbDevice {
    struct fb_var_screeninfo var = {};
    struct fb_fix_screeninfo fix = {};
    bool fail_get_var = false;
    bool fail_put_var = false;
    bool fail_get_fix = false;
    bool fail_blank = false;
    bool fail_map = false;
    // What the driver makes of a mode written to it (adjusts in place).
    std::function<void(struct fb_var_screeninfo *)> put_adjust;
    // The screen memory once mapped; every byte starts as kUntouched.
    std::unique_ptr<GuardedMapping> memory;
};

// A device of xres x yres visible pixels inside a virtual screen (the visible
// size when 0), rows line_length bytes apart (packed when 0), smem_len bytes
// of memory (all rows of the virtual screen when 0).
FbDevice make_fb(uint32_t xres, uint32_t yres, uint32_t bpp, uint32_t xres_virtual = 0,
                 uint32_t yres_virtual = 0, uint32_t line_length = 0, uint32_t smem_len = 0);

struct DisplayFake : DisplayOs {
    static constexpr uint8_t kUntouched = 0x5A;

    DisplayFake();
    ~DisplayFake() override;  // restores the previous seam

    std::map<std::string, FbDevice> devices;  // by path; others fail to open
    std::vector<std::string> log;

    int fb_open(const char *path) override;
    int fb_get_var(int fd, struct fb_var_screeninfo *var) override;
    int fb_put_var(int fd, struct fb_var_screeninfo *var) override;
    int fb_get_fix(int fd, struct fb_fix_screeninfo *fix) override;
    int fb_blank(int fd, int level) override;
    void *fb_map(int fd, size_t len) override;
    int fb_unmap(void *addr, size_t len) override;
    int fb_close(int fd) override;
    int file_create_new(char *templ, mode_t mode) override;
    int file_lstat(const char *path, struct stat *st) override;
    int file_rename(const char *from, const char *to) override;
    int file_unlink(const char *path) override;
    uid_t euid() override;
    void out(const char *text) override;

    // Runs just before a rename (another process acting between screencap's
    // look at the output and the rename); a failed rename when set.
    std::function<void()> before_rename;
    bool fail_rename = false;
    // The effective uid the tool sees; the real one when negative.
    long fake_euid = -1;

    // The "out: " lines only, without the prefix.
    std::vector<std::string> output() const;

private:
    FbDevice *device(int fd);
    std::map<int, std::string> open_;
    int next_fd_ = 3;
    DisplayOs *prev_;
};
