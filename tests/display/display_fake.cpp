/*
 * Stands in for the framebuffer and file calls of the display seam, so tests can run screen code
 * against devices held in memory. Constructing the fake installs it and keeps the previous seam,
 * which the file calls forward to and the destructor puts back. Framebuffer calls go from a
 * descriptor to a path to a device entry, whose failure flags decide the result. Calls append to
 * one shared log in order, and program output is filtered back out of it by prefix.
 */
#include "display_fake.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr uint8_t kCanary = 0xC3;

// Needs a nonzero step; 10 to a step of 4 gives 13 / 4 * 4 = 12, and an exact multiple stays as it
// is.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

GuardedMapping::GuardedMapping(size_t len, uint8_t fill) : len_(len) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A zero length still gets one page, so the body between the two guard pages is never empty.
    const size_t body = round_up(len ? len : 1, page);
    region_len_ = body + 2 * page;
    region_ = mmap(nullptr, region_len_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region_ == MAP_FAILED) throw std::runtime_error("guarded mapping: mmap failed");
    uint8_t *first = static_cast<uint8_t *>(region_) + page;
    if (mprotect(first, body, PROT_READ | PROT_WRITE) != 0) throw std::runtime_error("guarded mapping: mprotect failed");
    // With 4096-byte pages and len 10, aligned is 12: data starts 4084 bytes into the body and 2
    // canary bytes fill the gap before the guard.
    const size_t aligned = round_up(len, 4);
    data_ = first + body - aligned;
    slack_ = aligned - len;
    memset(data_, fill, len);
    memset(data_ + len, kCanary, slack_);
}

GuardedMapping::~GuardedMapping() {
    if (region_ && region_ != MAP_FAILED) munmap(region_, region_len_);
}

// Trivially true when the length is a multiple of 4, as there the guard page itself catches the
// overrun.
bool GuardedMapping::slack_intact() const {
    for (size_t i = 0; i < slack_; ++i)
        if (data_[len_ + i] != kCanary) return false;
    return true;
}

FbDevice make_fb(uint32_t xres, uint32_t yres, uint32_t bpp, uint32_t xres_virtual, uint32_t yres_virtual,
                 uint32_t line_length, uint32_t smem_len) {
    FbDevice d;
    d.var.xres = xres;
    d.var.yres = yres;
    d.var.xres_virtual = xres_virtual ? xres_virtual : xres;
    d.var.yres_virtual = yres_virtual ? yres_virtual : yres;
    d.var.bits_per_pixel = bpp;
    // Each default builds on the ones above: 1024x768 at 16 bits gives rows of 2048 bytes and
    // 1572864 bytes of memory.
    d.fix.line_length = line_length ? line_length : d.var.xres_virtual * bpp / 8;
    d.fix.smem_len = smem_len ? smem_len : d.fix.line_length * d.var.yres_virtual;
    return d;
}

DisplayFake::DisplayFake() : prev_(display_os_install(this)) {}

// Nested fakes must go in reverse order of creation, or a seam already gone would be reinstalled.
DisplayFake::~DisplayFake() { display_os_install(prev_); }

FbDevice *DisplayFake::device(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) {
        log.push_back("bad fd " + std::to_string(fd));
        return nullptr;
    }
    return &devices.at(it->second);
}

int DisplayFake::fb_open(const char *path) {
    // Logged before the lookup, so failed opens show up too.
    log.push_back(std::string("open ") + path);
    if (!devices.count(path)) return -1;
    open_[next_fd_] = path;
    return next_fd_++;
}

int DisplayFake::fb_get_var(int fd, struct fb_var_screeninfo *var) {
    log.push_back("get_var");
    FbDevice *d = device(fd);
    if (!d || d->fail_get_var) return -1;
    *var = d->var;
    return 0;
}

int DisplayFake::fb_put_var(int fd, struct fb_var_screeninfo *var) {
    log.push_back("put_var activate=" + std::to_string(var->activate));
    FbDevice *d = device(fd);
    if (!d || d->fail_put_var) return -1;
    // A refused mode returns before this, leaving the stored one unchanged.
    d->var = *var;
    // Adjusted before the copy back, so the caller sees the mode the device really took.
    if (d->put_adjust) d->put_adjust(&d->var);
    *var = d->var;
    return 0;
}

int DisplayFake::fb_get_fix(int fd, struct fb_fix_screeninfo *fix) {
    log.push_back("get_fix");
    FbDevice *d = device(fd);
    if (!d || d->fail_get_fix) return -1;
    *fix = d->fix;
    return 0;
}

int DisplayFake::fb_blank(int fd, int level) {
    log.push_back("blank " + std::to_string(level));
    FbDevice *d = device(fd);
    return !d || d->fail_blank ? -1 : 0;
}

void *DisplayFake::fb_map(int fd, size_t len) {
    log.push_back("map " + std::to_string(len));
    FbDevice *d = device(fd);
    if (!d || d->fail_map || len == 0) return nullptr;  // mmap refuses a zero length too
    // Mapping again at the same length keeps the pixels; another length frees the old block and
    // invalidates pointers into it.
    if (!d->memory || d->memory->size() != len) d->memory.reset(new GuardedMapping(len, kUntouched));
    return d->memory->data();
}

int DisplayFake::fb_unmap(void *addr, size_t len) {
    for (auto &entry : devices) {
        const auto &m = entry.second.memory;
        // Memory stays allocated after a match, so a test can still inspect what was drawn.
        if (m && m->data() == addr && m->size() == len) {
            log.push_back("unmap " + std::to_string(len));
            return 0;
        }
    }
    log.push_back("unmap of something never mapped");
    return -1;
}

int DisplayFake::fb_close(int fd) {
    log.push_back("close");
    return open_.erase(fd) ? 0 : -1;
}

int DisplayFake::file_create_new(char *templ, mode_t mode) {
    int fd = prev_->file_create_new(templ, mode);
    // Logged after the call, which may rewrite templ in place.
    log.push_back(std::string("create ") + templ);
    return fd;
}

int DisplayFake::file_lstat(const char *path, struct stat *st) { return prev_->file_lstat(path, st); }

int DisplayFake::file_rename(const char *from, const char *to) {
    // Runs first, so its changes are on disk when the real rename happens.
    if (before_rename) before_rename();
    log.push_back(std::string("rename ") + from + " " + to);
    if (fail_rename) {
        errno = EIO;
        return -1;
    }
    return prev_->file_rename(from, to);
}

int DisplayFake::file_unlink(const char *path) {
    log.push_back(std::string("unlink ") + path);
    return prev_->file_unlink(path);
}

uid_t DisplayFake::euid() { return fake_euid >= 0 ? static_cast<uid_t>(fake_euid) : prev_->euid(); }

void DisplayFake::out(const char *text) { log.push_back(std::string("out: ") + text); }

std::vector<std::string> DisplayFake::output() const {
    std::vector<std::string> lines;
    for (const auto &l : log)
        if (l.compare(0, 5, "out: ") == 0) lines.push_back(l.substr(5));
    return lines;
}
