// screencap: saves a framebuffer's contents (or any file's) as a BMP picture
// of fixed geometry, 1024 x 768 at 16 bits per pixel, rows bottom-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    kScreenWidth = 1024,
    kScreenHeight = 768,
    kScreenRowBytes = kScreenWidth * 2,
    kScreenBytes = kScreenRowBytes * kScreenHeight,  // 0x180000
    // File header (14), information header (40) and the three colour masks
    // of BI_BITFIELDS (12): readers take 16 bits without masks as 5-5-5.
    kBmpHeaderBytes = 66,
};

// The header for the fixed geometry: the stored template with its file size,
// width, height and image size patched.
void screencap_header(uint8_t header[kBmpHeaderBytes]);

// Writes the header and the kScreenBytes of screen (top row first) turned
// bottom-up to a new file beside path (mode 0644 less the umask), renamed
// over path once whole. An existing path is replaced only when it is a
// regular file of this user's; anything else (a link, FIFO, device,
// directory, another user's file) is refused with a message and left as it
// is. Prints "can't save image to file:..." and returns -1 when refused or
// when the file cannot be made or not every byte could be written (the new
// file is removed); 0 when saved.
int save_bmp(const uint8_t *screen, const char *path);
// The same from an input that can be read at offsets (a framebuffer, a
// file), a block of rows at a time with a 32 KiB buffer: the screen is what
// one read of kScreenBytes from the start would give, zeros past its end.
int save_bmp_from(int in, const char *path);

// The whole tool: argv[1] the input, argv[2] the output. Returns the exit
// status: 1 when an argument is missing, the input cannot be opened or the
// picture was not saved; 0 once saved.
int screencap_main(int argc, char **argv);
