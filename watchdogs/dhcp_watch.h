// dhcpwatch: one check that the cellular DHCP client runs, starting it when
// it does not.
#pragma once

#include <string>
#include <vector>

// The client's argument vector for interface ifname.
std::vector<std::string> dhcpwatch_client_argv(const char *ifname);
// The check; returns the program's exit status (always 0).
int dhcpwatch_run();
