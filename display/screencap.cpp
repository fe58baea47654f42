// The input and output are the tool's whole job, so they are plain files,
// tested on real files; how the picture is put in place and the messages go
// through the seam, so a test can change the output's path in between.
#include "screencap.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <memory>

#include "display_os.h"
#include "fd.h"

namespace {

// Stored for a 320 x 240 picture; screencap_header patches the size fields.
// The framebuffer's pixels are RGB565, which a 16-bit BMP says with
// BI_BITFIELDS and the three masks after the information header.
const uint8_t kBmpTemplate[kBmpHeaderBytes] = {
    'B', 'M',                // signature
    0x42, 0x58, 0x02, 0x00,  // file size 153666
    0x00, 0x00, 0x00, 0x00,  // reserved
    0x42, 0x00, 0x00, 0x00,  // pixel data at 66
    0x28, 0x00, 0x00, 0x00,  // information header of 40 bytes
    0x40, 0x01, 0x00, 0x00,  // width 320
    0xF0, 0x00, 0x00, 0x00,  // height 240, positive: bottom-up rows
    0x01, 0x00,              // one plane
    0x10, 0x00,              // 16 bits per pixel
    0x03, 0x00, 0x00, 0x00,  // BI_BITFIELDS
    0x00, 0x58, 0x02, 0x00,  // image size 153600
    0x00, 0x00, 0x00, 0x00,  // horizontal pixels per metre
    0x00, 0x00, 0x00, 0x00,  // vertical pixels per metre
    0x00, 0x00, 0x00, 0x00,  // colours used
    0x00, 0x00, 0x00, 0x00,  // important colours
    0x00, 0xF8, 0x00, 0x00,  // red mask 0xF800
    0xE0, 0x07, 0x00, 0x00,  // green mask 0x07E0
    0x1F, 0x00, 0x00, 0x00,  // blue mask 0x001F
};

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Rows go out a block at a time: 16 rows (32 KiB) read into one buffer and
// written in reverse order with one writev, so the picture is never held
// whole (it was twice: 3 MiB of heap for a 1.5 MiB screen).
constexpr uint32_t kBlockRows = 16;
static_assert(kScreenHeight % kBlockRows == 0, "whole blocks");

// Writes all of iov; a short write goes on with the rest. -1 when a write
// fails or makes no progress.
int writev_all(int fd, struct iovec *iov, int n) {
    while (n > 0) {
        ssize_t w = writev(fd, iov, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        size_t left = static_cast<size_t>(w);
        while (n > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            iov++;
            n--;
        }
        if (n > 0) {
            iov->iov_base = static_cast<uint8_t *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// The block of rows [first, first + kBlockRows) of screen memory at block,
// written bottom row first.
int write_block_bottom_up(int fd, uint8_t *block) {
    struct iovec iov[kBlockRows];
    for (uint32_t r = 0; r < kBlockRows; ++r) {
        iov[r].iov_base = block + (kBlockRows - 1 - r) * kScreenRowBytes;
        iov[r].iov_len = kScreenRowBytes;
    }
    return writev_all(fd, iov, kBlockRows);
}

int write_header(int fd) {
    uint8_t header[kBmpHeaderBytes];
    screencap_header(header);
    struct iovec iov = {header, sizeof header};
    return writev_all(fd, &iov, 1);
}

int save_failed(const char *path) {
    display_print("can't save image to file:%s\n", path);
    return -1;
}

// The picture goes to a new file beside the output and is renamed over it
// once whole: nothing at the output's path is ever opened, so a link planted
// there is replaced rather than written through, a FIFO cannot hold the tool,
// and a failed save leaves an old picture as it was.
struct Output {
    UniqueFd fd;
    char *temp = nullptr;  // the new file until renamed; removed if not
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() {
        fd.reset();
        if (temp) {
            (void)display_os().file_unlink(temp);
            free(temp);
        }
    }
};

// An existing output is replaced only when it is a regular file of our own:
// never a link, FIFO, device or directory, nor another user's file (whose
// owner could read the picture or keep the file open). 0 when the path is
// free or replaceable.
int output_replaceable(const char *path) {
    struct stat st;
    if (display_os().file_lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISREG(st.st_mode) && st.st_uid == display_os().euid()) return 0;
    display_print("screencap: %s is not a regular file of this user's; left as it is\n", path);
    return -1;
}

int open_output(const char *path, Output *out) {
    if (output_replaceable(path) != 0) return -1;
    static const char kTemp[] = ".screencap-XXXXXX";
    const char *slash = strrchr(path, '/');
    const size_t dir_len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    char *temp = static_cast<char *>(malloc(dir_len + sizeof kTemp));
    if (!temp) return -1;
    memcpy(temp, path, dir_len);
    memcpy(temp + dir_len, kTemp, sizeof kTemp);
    int fd = display_os().file_create_new(temp, 0644);
    if (fd < 0) {
        free(temp);
        return -1;
    }
    out->fd.reset(fd);
    out->temp = temp;
    return 0;
}

// Some file systems report a lost write only at close; then the rename.
int close_output(Output &out, const char *path) {
    if (close(out.fd.release()) != 0) return save_failed(path);
    if (display_os().file_rename(out.temp, path) != 0) return save_failed(path);
    free(out.temp);
    out.temp = nullptr;
    return 0;
}

// Reads block b (counted from the top of the screen) as one read of the whole
// screen would have seen it: bytes past the input's end are zero. -1 when the
// input cannot be read at that offset.
int read_block(int in, uint32_t b, uint8_t *block) {
    const size_t len = static_cast<size_t>(kBlockRows) * kScreenRowBytes;
    const off_t at = static_cast<off_t>(b) * static_cast<off_t>(len);
    size_t got = 0;
    ssize_t n;
    do {
        n = pread(in, block, len, at);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    got = static_cast<size_t>(n);
    memset(block + got, 0, len - got);
    return 0;
}

}  // namespace

void screencap_header(uint8_t header[kBmpHeaderBytes]) {
    memcpy(header, kBmpTemplate, kBmpHeaderBytes);
    put_le32(header + 2, kBmpHeaderBytes + kScreenBytes);
    put_le32(header + 18, kScreenWidth);
    put_le32(header + 22, kScreenHeight);
    put_le32(header + 34, kScreenBytes);
}

int save_bmp(const uint8_t *screen, const char *path) {
    Output out;
    if (open_output(path, &out) != 0) return save_failed(path);
    const UniqueFd &fd = out.fd;
    if (write_header(fd.get()) < 0) return save_failed(path);
    // Straight from the screen buffer, bottom block first, each block's rows reversed.
    for (uint32_t b = kScreenHeight / kBlockRows; b-- > 0;) {
        uint8_t *block = const_cast<uint8_t *>(screen) + b * kBlockRows * kScreenRowBytes;
        if (write_block_bottom_up(fd.get(), block) < 0) return save_failed(path);
    }
    return close_output(out, path);
}

int save_bmp_from(int in, const char *path) {
    Output out;
    if (open_output(path, &out) != 0) return save_failed(path);
    const UniqueFd &fd = out.fd;
    if (write_header(fd.get()) < 0) return save_failed(path);
    Buffer block(static_cast<uint8_t *>(malloc(static_cast<size_t>(kBlockRows) * kScreenRowBytes)));
    if (!block) return save_failed(path);
    for (uint32_t b = kScreenHeight / kBlockRows; b-- > 0;) {
        // An input that can be read at an offset at first gives no reason to
        // fail later; if it does, the picture is not saved.
        if (read_block(in, b, block.get()) < 0) return save_failed(path);
        if (write_block_bottom_up(fd.get(), block.get()) < 0) return save_failed(path);
    }
    return close_output(out, path);
}

int screencap_main(int argc, char **argv) {
    if (argc < 3) return 1;
    const char *in_path = argv[1], *out_path = argv[2];
    UniqueFd in(open(in_path, O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return 1;

    display_print("reading screen...from %s,filename=%s\n", in_path, out_path);
    int rc;
    if (lseek(in.get(), 0, SEEK_CUR) >= 0) {
        // A framebuffer or a file: read a block at a time, bottom first.
        display_print("saving screen...\n");
        rc = save_bmp_from(in.get(), out_path);
    } else {
        // A pipe or the like: one read, as a framebuffer gives its memory in
        // one go; a shorter input leaves the rest of the picture black.
        Buffer screen(static_cast<uint8_t *>(calloc(1, kScreenBytes)));
        if (!screen) return 1;
        (void)read(in.get(), screen.get(), kScreenBytes);
        in.reset();
        display_print("saving screen...\n");
        rc = save_bmp(screen.get(), out_path);
    }
    if (rc != 0) return 1;
    display_print("file %s created successfully\n", out_path);
    return 0;
}
