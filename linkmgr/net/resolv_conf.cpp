#include "resolv_conf.h"

#include <string>

#include "log.h"
#include "os.h"
#include "path_trust.h"
#include "settings.h"
#include "validate.h"

namespace {

// A resolver line from a setting: only an address becomes a "nameserver"
// line; anything else (another line, options, shell text) counts as unset.
bool dns_setting(const char *key, std::string *out) {
    const char *v = settings_get(key);
    if (!is_ip_address(v)) return false;
    *out = v;
    return true;
}

// Writes "/etc/resolv.conf" whole: the primary server, then the secondary if set.
void write_resolver(const char *pri_key, const char *sec_key) {
    std::string pri, sec;
    if (!dns_setting(pri_key, &pri)) return;
    std::string text = "nameserver " + pri + "\n";
    if (dns_setting(sec_key, &sec)) text += "nameserver " + sec + "\n";
    (void)os().write_file("/etc/resolv.conf", text, 0, 0644);
}

}  // namespace

bool resolver_source_ok(const char *path) {
    PathTrust t = path_trust_root_file(path);
    if (t == PATH_TRUSTED) return true;
    log_always("netswitch %s not copied: %s\n", path, path_trust_to_string(t));
    return false;
}

void set_eth0_dns() {
    write_resolver("wire_pri_dns", "wire_sec_dns");
    log_gated("netswitch set_eth0_dns done\n");
}

void set_wifi_dns() {
    write_resolver("wifi_pri_dns", "wifi_sec_dns");
    log_gated("netswitch set_wifi_dns done\n");
}

void set_modem_dns() {
    write_resolver("modem_pri_dns", "modem_sec_dns");
    log_always("netswitch set_modem_dns done\n");
}
