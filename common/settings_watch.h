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
