#include "dhcp_watch.h"

#include <stdio.h>
#include <string.h>

#include "log.h"
#include "os.h"
#include "proc_lookup.h"
#include "validate.h"

namespace {

// The value of one settings key and its line end.
constexpr size_t kSettingOutMax = 4096 + 2;

// Reads "lte_interface" with the settings tool. False when the tool gives
// nothing (missing tool, key unset).
bool read_lte_interface(std::string *value) {
    std::string out;
    int rc = os().pipe_read_argv({"/tmp/apps/nvram", "get", "lte_interface"}, &out,
                                 kSettingOutMax);
    if (rc == -1 || out.empty()) return false;
    // The whole value counts, without the line ends after it (as "$(...)"
    // takes them off): a value of several lines is no interface name.
    size_t end = out.find_last_not_of('\n');
    value->assign(out, 0, end == std::string::npos ? 0 : end + 1);
    return true;
}

}  // namespace

std::vector<std::string> dhcpwatch_client_argv(const char *ifname) {
    return {"udhcpc", "-i", ifname, "-p", "/tmp/run/udhcpc.pid"};
}

int dhcpwatch_run() {
    // Only that a process has the id counts, not which program it is; but
    // a user's process or one of another pid namespace is never our client.
    if (proc_is_own_root(get_udhcpc_pid())) return 0;

    std::string ifname;
    if (!read_lte_interface(&ifname)) {
        print_out("dhcpwatch cannot read lte_interface, udhcpc not started\n");
        return 0;
    }
    // The value becomes an argument of a root process: a plain name only.
    if (!is_ifname(ifname.c_str()) || ifname.size() != strlen(ifname.c_str())) {
        print_out("dhcpwatch lte_interface is not a plain interface name, udhcpc not started\n");
        return 0;
    }
    (void)os().spawn(dhcpwatch_client_argv(ifname.c_str()), false);
    return 0;
}
