// mediamon: mounts removable media as they come and go, and starts a
// firmware update from a USB stick.
#include "media_monitor.h"
#include "sigpipe.h"

int main() {
    // Whoever reads the messages may go away; the daemon stays.
    (void)sigpipe_survive();
    mediamon_main();
}
