#include "usb_update.h"

#include "os.h"

namespace {

// Set at start: the first step only lets one pass of mounting go by, so a
// marker is looked for on a stick mounted by this run.
int first_flag = 1;

constexpr unsigned kRebootDelayMs = 2000;

}  // namespace

int CheckNeedUpdate() { return os().exists("/media/usb/blue_crest_update.ini") ? 1 : 0; }

int CheckUpdateFlag() { return os().exists("/var/blue_crest_update_flag") ? 1 : 0; }

void CheckUsbUpdate() {
    if (first_flag) {
        first_flag = 0;
        return;
    }
    if (CheckNeedUpdate()) {
        // The flag keeps one stick from rebooting the device more than once.
        if (CheckUpdateFlag()) return;
        (void)os().shell("touch /var/blue_crest_update_flag");
        (void)os().shell("sync");
        os().sleep_ms(kRebootDelayMs);
        (void)os().shell("reboot recovery");
        return;
    }
    if (CheckUpdateFlag()) {
        (void)os().shell("rm -rf /var/blue_crest_update_flag");
        (void)os().shell("sync");
    }
}

void usb_update_restart() { first_flag = 1; }
