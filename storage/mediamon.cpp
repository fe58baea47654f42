// mediamon: mounts removable media as they come and go, and starts a
// firmware update from a USB stick.
#include "media_monitor.h"

int main() { mediamon_main(); }
