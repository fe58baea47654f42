// Fake of linkmgr's interface-query seam: a list of interfaces a test sets up.
#pragma once

#include <net/if.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "netio.h"

struct FakeIface {
    std::string name;
    short flags = IFF_UP | IFF_RUNNING;
    std::string addr;  // "" = no IPv4 address (not in the SIOCGIFCONF list)
    std::string mask;
    unsigned char mac[6] = {0x02, 0, 0, 0, 0, 0x01};
};

struct NetIoFake : NetIo {
    NetIoFake();
    ~NetIoFake() override;

    // In the order SIOCGIFCONF lists them.
    std::vector<FakeIface> ifaces;
    bool fail_socket = false;
    bool fail_ifconf = false;
    std::set<std::pair<std::string, unsigned long>> fail;  // (name, request) fails with EIO
    int sockets_open = 0;
    int sockets_opened = 0;
    std::vector<std::string> calls;  // "SIOCGIFFLAGS eth0", "SIOCGIFCONF"
    std::function<void(const std::string &)> on_call;  // after each call is noted

    FakeIface &add(const std::string &name, const std::string &addr = "",
                   const std::string &mask = "255.255.255.0");
    FakeIface *find(const std::string &name);
    void set_carrier(const std::string &name, bool on);

    int open_socket() override;
    void close_socket(int sock) override;
    int ioctl_ifreq(int sock, unsigned long request, struct ifreq *ifr) override;
    int ioctl_ifconf(int sock, struct ifconf *ifc) override;

private:
    NetIo *prev_;
};
