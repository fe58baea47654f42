// The process-wide instance behind a seam: the Linux implementation unless a
// test installed another.
#pragma once

template <class T>
class Seam {
public:
    explicit constexpr Seam(T *linux_impl) : linux_(linux_impl), current_(linux_impl) {}
    T &get() const { return *current_; }
    // Returns the previous one; null puts the Linux implementation back.
    T *install(T *impl) {
        T *prev = current_;
        current_ = impl ? impl : linux_;
        return prev;
    }

private:
    T *linux_;
    T *current_;
};
