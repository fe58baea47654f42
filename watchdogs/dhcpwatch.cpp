// dhcpwatch: starts the cellular DHCP client when it is not running.
#include "dhcp_watch.h"
#include "sigpipe.h"

int main() {
    // Whoever reads the messages may go away; the daemon stays.
    (void)sigpipe_survive();
    return dhcpwatch_run();
}
