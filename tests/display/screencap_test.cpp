// screencap on real files in a private temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display_fake.h"
#include "screencap.h"

namespace {

const uint32_t kFileBytes = kBmpHeaderBytes + kScreenBytes;

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_all(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Input whose every row differs from the others and whose bytes differ
// along the row.
std::string screen_bytes(size_t len) {
    std::string s(len, '\0');
    for (size_t i = 0; i < len; ++i) {
        const size_t row = i / kScreenRowBytes, col = i % kScreenRowBytes;
        // Row 1, column 2 gives 7 + 6 = 13. col * 3 alone would repeat every 256 columns in a
        // byte; col >> 8 shifts each such stretch by one, so column 256 holds 1 where column 0
        // holds 0.
        s[i] = static_cast<char>((row * 7 + col * 3 + (col >> 8)) & 0xFF);
    }
    return s;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class Screencap : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/screencap_test.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir = templ;
        in = dir + "/fb";
        out = dir + "/shot.bmp";
        old_umask = umask(022);
    }
    void TearDown() override {
        umask(old_umask);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
    int run(std::vector<std::string> args) {
        std::vector<char *> argv{const_cast<char *>("screencap")};
        for (auto &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return screencap_main(static_cast<int>(argv.size() - 1), argv.data());
    }
    // screencap in a child: a run that blocks (an output that is a FIFO
    // without a reader) ends with the alarm instead of holding the test.
    // prep runs in the child first. Gives the exit status (or 128 + the
    // signal) and the fake's log, one entry a line.
    struct ChildRun {
        int status;
        std::string log;
    };
    ChildRun run_in_child(std::vector<std::string> args, const std::function<void()> &prep = {}) {
        int pipefd[2];
        if (pipe(pipefd) != 0) return {-1, "pipe failed"};
        pid_t pid = fork();
        if (pid < 0) return {-1, "fork failed"};
        if (pid == 0) {
            close(pipefd[0]);
            alarm(20);
            if (prep) prep();
            int rc = run(args);
            std::string text;
            for (const auto &l : fake.log) text += l + "\n";
            (void)!write(pipefd[1], text.data(), text.size());
            _exit(rc);
        }
        close(pipefd[1]);
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return {-1, text};
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
    }
    std::string messages_text(const std::vector<std::string> &extra) const {
        std::string text;
        for (const auto &m : messages_until_save()) text += "out: " + m + "\n";
        for (const auto &m : extra) text += "out: " + m + "\n";
        return text;
    }
    std::vector<std::string> messages_until_save() const {
        return {"reading screen...from " + in + ",filename=" + out + "\n", "saving screen...\n"};
    }

    DisplayFake fake;
    std::string dir, in, out;
    mode_t old_umask = 0;
};

TEST_F(Screencap, HeaderIsPatchedForTheFixedGeometry) {
    // Numbers are little-endian: 0x42, 0x00, 0x18, 0x00 reads as 0x00180042, which is 1572864
    // pixel bytes plus 66 header bytes. The pixels start at 66 because the three colour masks (12
    // bytes) follow the 14-byte and 40-byte headers.
    const uint8_t want[kBmpHeaderBytes] = {
        'B', 'M', 0x42, 0x00, 0x18, 0x00,  // 1572930 bytes
        0, 0, 0, 0, 66, 0, 0, 0, 40, 0, 0, 0,
        0x00, 0x04, 0, 0,  // width 1024
        0x00, 0x03, 0, 0,  // height 768
        1, 0, 16, 0,
        3, 0, 0, 0,           // BI_BITFIELDS
        0x00, 0x00, 0x18, 0,  // image size 1572864
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0,  // RGB565 masks
    };
    uint8_t got[kBmpHeaderBytes];
    screencap_header(got);
    for (size_t i = 0; i < kBmpHeaderBytes; ++i) EXPECT_EQ(want[i], got[i]) << "byte " << i;
}

TEST_F(Screencap, RowsComeOutBottomUp) {
    const std::string screen = screen_bytes(kScreenBytes);
    write_all(in, screen);
    EXPECT_EQ(0, run({in, out}));

    std::vector<std::string> msgs = messages_until_save();
    msgs.push_back("file " + out + " created successfully\n");
    EXPECT_EQ(msgs, fake.output());

    const std::string file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    uint8_t header[kBmpHeaderBytes];
    screencap_header(header);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(header), kBmpHeaderBytes), file.substr(0, kBmpHeaderBytes));
    // The first input row ends the file; the last follows the header.
    EXPECT_EQ(screen.substr(0, kScreenRowBytes), file.substr(kFileBytes - kScreenRowBytes));
    EXPECT_EQ(screen.substr(kScreenBytes - kScreenRowBytes), file.substr(kBmpHeaderBytes, kScreenRowBytes));
    for (uint32_t i = 0; i < kScreenHeight; ++i) {
        // Input row i lands at file row 767 - i. Row 0 starts at 66 + 767 * 2048 = 1570882,
        // exactly one row before the end of the file. The ASSERT stops at the first wrong row
        // instead of printing up to 768 failures.
        const size_t at = kBmpHeaderBytes + (kScreenHeight - 1 - i) * kScreenRowBytes;
        ASSERT_EQ(0, file.compare(at, kScreenRowBytes, screen, i * kScreenRowBytes, kScreenRowBytes)) << "row " << i;
    }

    struct stat st;
    ASSERT_EQ(0, stat(out.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(Screencap, ShortInputIsPaddedWithZeros) {
    const std::string screen = screen_bytes(2 * kScreenRowBytes + 100);
    write_all(in, screen);
    EXPECT_EQ(0, run({in, out}));
    const std::string file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    // Input row 2, the one with only 100 bytes, lands at file row 767 - 2 = 765. So file rows 0 to
    // 764 are all zero, row 765 is data and then zeros, and rows 766 and 767 hold input rows 1 and
    // 0.
    const size_t row765 = kBmpHeaderBytes + 765 * kScreenRowBytes;
    EXPECT_EQ(std::string(row765 - kBmpHeaderBytes, '\0'), file.substr(kBmpHeaderBytes, row765 - kBmpHeaderBytes));
    EXPECT_EQ(screen.substr(2 * kScreenRowBytes, 100), file.substr(row765, 100));
    EXPECT_EQ(std::string(kScreenRowBytes - 100, '\0'), file.substr(row765 + 100, kScreenRowBytes - 100));
    EXPECT_EQ(screen.substr(kScreenRowBytes, kScreenRowBytes), file.substr(row765 + kScreenRowBytes, kScreenRowBytes));
    EXPECT_EQ(screen.substr(0, kScreenRowBytes), file.substr(row765 + 2 * kScreenRowBytes));
}

TEST_F(Screencap, InputsAsOneReadOfTheScreenSawThem) {
    // Read a block at a time from a file or framebuffer: a longer input
    // gives only its first screen.
    const std::string big = screen_bytes(kScreenBytes + 5 * kScreenRowBytes);
    write_all(in, big);
    EXPECT_EQ(0, run({in, out}));
    std::string file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    for (uint32_t i = 0; i < kScreenHeight; ++i) {
        const size_t at = kBmpHeaderBytes + (kScreenHeight - 1 - i) * kScreenRowBytes;
        ASSERT_EQ(0, file.compare(at, kScreenRowBytes, big, i * kScreenRowBytes, kScreenRowBytes)) << "row " << i;
    }

    // A pipe cannot be read at an offset: one read, as before, takes what it
    // holds and the rest of the picture is black.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string screen = screen_bytes(kScreenBytes);
    // The writer needs a process of its own: opening a FIFO for writing blocks until a reader
    // opens it, which happens inside run() below. waitpid must come after run() for the same
    // reason, or both sides would wait forever.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        (void)!write(fd, screen.data(), 3 * kScreenRowBytes);
        // Leaving through _exit instead of returning keeps the child out of TearDown, which would
        // delete the directory the parent is still using.
        _exit(0);
    }
    EXPECT_EQ(0, run({fifo, out}));
    int status;
    waitpid(writer, &status, 0);
    file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    // The top rows end the file; whatever the one read did not get is zero.
    const std::string top = file.substr(kFileBytes - 3 * kScreenRowBytes);
    size_t got = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        // top holds the three rows in reverse, so input row r sits at position 2 - r.
        const std::string row = top.substr((2 - r) * kScreenRowBytes, kScreenRowBytes);
        if (row == screen.substr(r * kScreenRowBytes, kScreenRowBytes)) got++;
    }
    // Only one whole row is demanded. The 6144 bytes exceed Linux's PIPE_BUF of 4096, so the write
    // is not guaranteed to be atomic and a single read may return less than all of it.
    EXPECT_GE(got, 1u);
    EXPECT_EQ(std::string(kFileBytes - kBmpHeaderBytes - 3 * kScreenRowBytes, '\0'),
              file.substr(kBmpHeaderBytes, kFileBytes - kBmpHeaderBytes - 3 * kScreenRowBytes));
}

TEST_F(Screencap, ReplacesALongerOldFile) {
    write_all(in, screen_bytes(kScreenBytes));
    write_all(out, std::string(2000000, '\xAB'));
    EXPECT_EQ(0, run({in, out}));
    const std::string file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(std::string::npos, file.find(std::string(kScreenRowBytes, '\xAB')));
    EXPECT_EQ((std::vector<std::string>{"fb", "shot.bmp"}), names_in(dir));
}

TEST_F(Screencap, MissingArgumentOrInputExitsSilently) {
    // No arguments, an input without an output, and an input that does not exist. Each must leave
    // the log empty, so it is not cleared between cases, and none may leave an output file behind.
    const std::vector<std::vector<std::string>> cases = {{}, {in}, {dir + "/no-such-device", out}};
    write_all(in, screen_bytes(kScreenRowBytes));
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(1, run(args));
        EXPECT_TRUE(fake.log.empty());
        EXPECT_NE(0, access(out.c_str(), F_OK));
    }
}

TEST_F(Screencap, UnwritableOutputIsReported) {
    write_all(in, screen_bytes(kScreenBytes));
    out = dir + "/no-such-dir/shot.bmp";
    EXPECT_EQ(1, run({in, out}));
    std::vector<std::string> msgs = messages_until_save();
    msgs.push_back("can't save image to file:" + out + "\n");
    EXPECT_EQ(msgs, fake.output());
}

// What sits at the output's path and is not a regular file of our own is
// refused and left as it was: nothing is written through a link, a FIFO
// cannot hold the tool, another user's file is not written into.
TEST_F(Screencap, OutputsNotOurOwnRegularFilesAreRefused) {
    write_all(in, screen_bytes(kScreenBytes));
    const std::string secret = dir + "/secret";
    struct Case {
        const char *name;
        std::function<std::string()> plant;  // makes the output; gives its path
        std::function<void()> as_other_user;  // runs in the child before screencap
    };
    const Case cases[] = {
        {"link to a file only its owner may read",
         [&] {
             EXPECT_EQ(0, symlink(secret.c_str(), out.c_str()));
             return out;
         },
         {}},
        {"dangling link", [&] {
             EXPECT_EQ(0, symlink((dir + "/absent").c_str(), out.c_str()));
             return out;
         },
         {}},
        {"FIFO without a reader", [&] {
             EXPECT_EQ(0, mkfifo(out.c_str(), 0666));
             return out;
         },
         {}},
        {"directory", [&] {
             EXPECT_EQ(0, mkdir(out.c_str(), 0777));
             return out;
         },
         {}},
        {"device", [&] { return std::string("/dev/null"); }, {}},
        {"another user's file", [&] {
             write_all(out, "theirs");
             return out;
         },
         [&] { fake.fake_euid = static_cast<long>(geteuid()) + 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_all(secret, "root only");
        ASSERT_EQ(0, chmod(secret.c_str(), 0600));
        const std::string target = c.plant();
        struct stat before, after;
        ASSERT_EQ(0, lstat(target.c_str(), &before));
        const std::vector<std::string> names = names_in(dir);

        const std::string saved_out = out;
        out = target;
        ChildRun r = run_in_child({in, target}, c.as_other_user);
        const std::string want =
            messages_text({"screencap: " + target + " is not a regular file of this user's; left as it is\n",
                           "can't save image to file:" + target + "\n"});
        out = saved_out;

        EXPECT_EQ(1, r.status);
        EXPECT_EQ(want, r.log);
        ASSERT_EQ(0, lstat(target.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_size, after.st_size);
        EXPECT_EQ("root only", read_all(secret));
        EXPECT_NE(0, access((dir + "/absent").c_str(), F_OK));
        EXPECT_EQ(names, names_in(dir));  // no new file left beside it
        if (target == out) {
            std::string cmd = "rm -rf '" + out + "'";
            ASSERT_EQ(0, system(cmd.c_str()));
        }
    }
}

// Another name of our own file keeps what it held: the picture is a new
// file put in the output's place.
TEST_F(Screencap, HardLinkedOutputIsReplacedNotWrittenThrough) {
    const std::string screen = screen_bytes(kScreenBytes);
    write_all(in, screen);
    const std::string other = dir + "/other-name";
    write_all(other, "kept");
    ASSERT_EQ(0, link(other.c_str(), out.c_str()));
    EXPECT_EQ(0, run({in, out}));
    EXPECT_EQ("kept", read_all(other));
    const std::string file = read_all(out);
    ASSERT_EQ(kFileBytes, file.size());
    EXPECT_EQ(screen.substr(0, kScreenRowBytes), file.substr(kFileBytes - kScreenRowBytes));
}

// A link or FIFO put at the output after screencap looked at it is replaced
// by the rename, never opened.
TEST_F(Screencap, LinkOrFifoPlantedBeforeTheRenameIsReplaced) {
    const std::string screen = screen_bytes(kScreenBytes);
    write_all(in, screen);
    const std::string secret = dir + "/secret";
    const std::vector<std::pair<const char *, std::function<void()>>> swaps = {
        {"link", [&] { ASSERT_EQ(0, symlink(secret.c_str(), out.c_str())); }},
        {"FIFO", [&] { ASSERT_EQ(0, mkfifo(out.c_str(), 0666)); }},
    };
    for (const auto &swap : swaps) {
        SCOPED_TRACE(swap.first);
        write_all(secret, "root only");
        write_all(out, "our old picture");
        fake.before_rename = [&] {
            ASSERT_EQ(0, unlink(out.c_str()));
            swap.second();
        };
        ChildRun r = run_in_child({in, out});
        EXPECT_EQ(0, r.status) << r.log;
        EXPECT_EQ("root only", read_all(secret));
        struct stat st;
        ASSERT_EQ(0, lstat(out.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(kFileBytes, static_cast<uint32_t>(st.st_size));
        EXPECT_EQ((std::vector<std::string>{"fb", "secret", "shot.bmp"}), names_in(dir));
    }
}

// A file size limit makes the pixel write fall short and the next one fail:
// reported, the new file removed, an old picture kept as it was.
TEST_F(Screencap, WriteThatFallsShortIsReported) {
    write_all(in, screen_bytes(kScreenBytes));
    write_all(out, "our old picture");
    ChildRun r = run_in_child({in, out}, [] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {kBmpHeaderBytes + 1000, kBmpHeaderBytes + 1000};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(99);
    });
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.log.find("out: can't save image to file:" + out + "\n")) << r.log;
    EXPECT_NE(std::string::npos, r.log.find("unlink " + dir + "/.screencap-")) << r.log;
    EXPECT_EQ("our old picture", read_all(out));
    EXPECT_EQ((std::vector<std::string>{"fb", "shot.bmp"}), names_in(dir));
}

TEST_F(Screencap, FailedRenameIsReportedAndLeavesNoNewFile) {
    write_all(in, screen_bytes(kScreenBytes));
    write_all(out, "our old picture");
    fake.fail_rename = true;
    EXPECT_EQ(1, run({in, out}));
    std::vector<std::string> msgs = messages_until_save();
    msgs.push_back("can't save image to file:" + out + "\n");
    EXPECT_EQ(msgs, fake.output());
    EXPECT_EQ("our old picture", read_all(out));
    EXPECT_EQ((std::vector<std::string>{"fb", "shot.bmp"}), names_in(dir));
}

// An independent decoder reads the file as the picture it claims to be; its
// coder log shows the header fields as it understood them.
TEST_F(Screencap, IdentifyReadsA1024x768At16Bits) {
    const char *identify = "/usr/bin/identify";
    if (access(identify, X_OK) != 0) GTEST_SKIP() << "ImageMagick's identify is not installed (scripts/deps.sh)";
    write_all(in, screen_bytes(kScreenBytes));
    ASSERT_EQ(0, run({in, out}));
    // 2>&1 puts the debug log and the format line into the one stream that popen reads.
    std::string cmd = std::string(identify) + " -debug coder -log '%e' -format 'image %m %w %h\\n' '" + out + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string got;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) got += buf;
    EXPECT_EQ(0, pclose(p)) << got;
    for (const char *line : {"Geometry: 1024x768\n", "Bits per pixel: 16\n", "Compression: BI_BITFIELDS\n",
                             "Reading pixels (1572864 bytes)\n"})
        EXPECT_NE(std::string::npos, got.find(line)) << line << " not in:\n" << got;
    EXPECT_TRUE(got.find("image BMP3 1024 768\n") != std::string::npos ||
                got.find("image BMP 1024 768\n") != std::string::npos)
        << got;
    EXPECT_EQ(std::string::npos, got.find("identify")) << got;  // no warning or error
}

// RGB565 pixels decode to their colours in a real decoder, in place: a 16-bit
// BMP without masks is read as 5-5-5 (grey 0x8410 became (8,0,132)).
TEST_F(Screencap, ConvertDecodesRgb565PixelsInPlace) {
    const char *convert = "/usr/bin/convert";
    if (access(convert, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/deps.sh)";
    // The corners have different colours, so a flipped or mirrored picture shows, and the black
    // pixel beside the red one catches a shift by one. An n-bit channel scales to 0..255: for
    // 0x8410, 16 * 255 / 31 rounds to 132 and 32 * 255 / 63 to 130.
    const struct {
        uint32_t x, y;
        uint16_t pixel;
        int r, g, b;
    } cases[] = {
        {0, 0, 0xF800, 255, 0, 0},        // red, top left
        {1023, 0, 0x07E0, 0, 255, 0},     // green, top right
        {0, 767, 0x001F, 0, 0, 255},      // blue, bottom left
        {1023, 767, 0xFFFF, 255, 255, 255},
        {512, 384, 0x8410, 132, 130, 132},  // mid grey: 16/31, 32/63, 16/31
        {1, 0, 0x0000, 0, 0, 0},
    };
    std::string screen(kScreenBytes, '\0');
    for (const auto &c : cases) {
        // Two bytes per pixel, top row first: (512, 384) is at (384 * 1024 + 512) * 2 = 787456.
        const size_t at = (c.y * kScreenWidth + c.x) * 2;
        screen[at] = static_cast<char>(c.pixel & 0xFF);  // the framebuffer's own (little-endian) order
        screen[at + 1] = static_cast<char>(c.pixel >> 8);
    }
    write_all(in, screen);
    ASSERT_EQ(0, run({in, out}));
    const std::string rgb = dir + "/shot.rgb";
    std::string cmd = std::string(convert) + " '" + out + "' -depth 8 'rgb:" + rgb + "' 2>&1";
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    const std::string pixels = read_all(rgb);
    ASSERT_EQ(size_t{kScreenWidth} * kScreenHeight * 3, pixels.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The raw output is top row first with three bytes per pixel, so x and y index it
        // directly; the decoder has already undone the bottom-up order.
        const size_t at = (c.y * kScreenWidth + c.x) * 3;
        // char may be signed, in which case 255 would read back as -1 without the cast.
        EXPECT_EQ(c.r, static_cast<uint8_t>(pixels[at]));
        EXPECT_EQ(c.g, static_cast<uint8_t>(pixels[at + 1]));
        EXPECT_EQ(c.b, static_cast<uint8_t>(pixels[at + 2]));
    }
}

}  // namespace
