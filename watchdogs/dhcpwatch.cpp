// dhcpwatch: starts the cellular DHCP client when it is not running.
#include "dhcp_watch.h"

int main() { return dhcpwatch_run(); }
