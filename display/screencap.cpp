// The input and output are the tool's whole job, so they are plain files
// opened here and tested on real files; only the messages go through the seam.
#include "screencap.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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

// Writes all of data; a short write goes on with the rest. -1 when a write
// fails or makes no progress.
int write_all(int fd, const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int save_failed(const char *path) {
    display_print("can't save image to file:%s\n", path);
    return -1;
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
    Buffer bottom_up(static_cast<uint8_t *>(malloc(kScreenBytes)));
    if (!bottom_up) return save_failed(path);
    for (uint32_t i = 0; i < kScreenHeight; ++i)
        memcpy(bottom_up.get() + (kScreenHeight - 1 - i) * kScreenRowBytes, screen + i * kScreenRowBytes,
               kScreenRowBytes);

    // Truncate: a longer old file must not keep its tail behind the picture.
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return save_failed(path);
    uint8_t header[kBmpHeaderBytes];
    screencap_header(header);
    if (write_all(fd.get(), header, sizeof header) < 0) return save_failed(path);
    if (write_all(fd.get(), bottom_up.get(), kScreenBytes) < 0) return save_failed(path);
    // Some file systems report a lost write only at close.
    if (close(fd.release()) != 0) return save_failed(path);
    return 0;
}

int screencap_main(int argc, char **argv) {
    if (argc < 3) return 1;
    const char *in_path = argv[1], *out_path = argv[2];
    UniqueFd in(open(in_path, O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return 1;

    display_print("reading screen...from %s,filename=%s\n", in_path, out_path);
    Buffer screen(static_cast<uint8_t *>(calloc(1, kScreenBytes)));
    if (!screen) return 1;
    // One read, as a framebuffer gives its memory in one go; a shorter input
    // leaves the rest of the picture black.
    (void)read(in.get(), screen.get(), kScreenBytes);
    in.reset();

    display_print("saving screen...\n");
    if (save_bmp(screen.get(), out_path) != 0) return 1;
    display_print("file %s created successfully\n", out_path);
    return 0;
}
