// Waiting for a write to the settings store without polling it: inotify on
// the running store's directory (/tmp/nvram), where every write lands.
#pragma once

class SettingsWatch {
public:
    SettingsWatch() = default;
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch &) = delete;
    SettingsWatch &operator=(const SettingsWatch &) = delete;

    // 1 when the store may have been written (the first call, which sets the
    // watch up, says so too: nothing was watched before it), 0 after
    // timeout_ms without a write, -1 when no watch can be set (the caller
    // polls instead).
    int wait(unsigned timeout_ms);

private:
    int fd_ = -1;
    int wd_ = -1;
};

// The wait as an effect of a program's seam: the seams of the programs that
// wait for settings writes derive from this, their Linux implementations
// answer it with a SettingsWatch and the fakes in virtual time.
struct SettingsChangeWait {
    virtual ~SettingsChangeWait() = default;
    // Blocks until the settings store is written (by any program) or
    // timeout_ms pass: 1 written, 0 timed out, -1 when the store cannot be
    // watched (the caller then waits as it did before). A watch just put in
    // place returns 1 at once: what was written before it is not known.
    virtual int wait_settings_change(unsigned timeout_ms) = 0;
};
