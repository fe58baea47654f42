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

// Defines a seam's Linux instance (seam_linux_impl, for the file's own use),
// its accessor get_fn() and its installer install_fn(impl), as the seam's
// header declares them.
#define SEAM_INSTANCE(Iface, LinuxImpl, get_fn, install_fn)                     \
    namespace {                                                                 \
    LinuxImpl seam_linux_impl;                                                  \
    Seam<Iface> seam_instance(&seam_linux_impl);                                \
    }                                                                           \
    Iface &get_fn() { return seam_instance.get(); }                             \
    Iface *install_fn(Iface *impl) { return seam_instance.install(impl); }
