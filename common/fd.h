// Small owners for descriptors and stdio/dir handles, closed on scope exit.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

// Any negative value means empty; 0 is a real descriptor, hence the >= 0 tests. Moves leave the
// source at -1, so a descriptor is closed by one owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Ownership passes to the caller, who must close the result; the destructor then does nothing.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Takes ownership of fd after closing the old one. fd must not be the descriptor already held,
    // which would be closed and then kept.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Deleting the copies also leaves the class without moves, so a handle stays with the object that
// took it.
class UniqueFile {
public:
    explicit UniqueFile(FILE *f = nullptr) : f_(f) {}
    ~UniqueFile() { reset(); }
    UniqueFile(const UniqueFile &) = delete;
    UniqueFile &operator=(const UniqueFile &) = delete;
    FILE *get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    void reset(FILE *f = nullptr) {
        if (f_) fclose(f_);
        f_ = f;
    }

private:
    FILE *f_;
};

class UniqueDir {
public:
    explicit UniqueDir(DIR *d = nullptr) : d_(d) {}
    ~UniqueDir() {
        if (d_) closedir(d_);
    }
    UniqueDir(const UniqueDir &) = delete;
    UniqueDir &operator=(const UniqueDir &) = delete;
    DIR *get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }

private:
    DIR *d_;
};

// Writes all of data, going on after interruptions and short writes: 0, or -1.
inline int write_all(int fd, const char *data, size_t len) {
    // After a short write of 4 out of 10 bytes, the next call sends 6 from data + 4. On -1 a part
    // may already be written.
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, otherwise the loop could spin without progress.
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}
