#include "conf_editor.h"

#include <string.h>

#include <string>

#include "lines.h"
#include "log.h"
#include "os.h"

namespace {

constexpr size_t kReadLineMax = 254;  // characters of a line read
constexpr size_t kNewLineMax = 127;   // characters of a line formed, line end included
constexpr size_t kFileMax = 1024 * 1024;
const char *const kMasked = "********";

// "name<sep>value\n", cut so that the line end always stays.
std::string form_line(const char *name, const char *sep, const char *value) {
    std::string line = std::string(name) + sep + value;
    if (line.size() > kNewLineMax - 1) line.resize(kNewLineMax - 1);
    return line + "\n";
}

// The same line as a message may show it.
std::string shown_line(const char *name, const char *sep, const char *value) {
    bool secret = strcmp(name, "wpa_passphrase") == 0 || strcmp(name, "wpa_psk") == 0;
    return form_line(name, sep, secret ? kMasked : value);
}

}  // namespace

int add_new_value(const char *path, const char *name, const char *value, const char *sep) {
    if (!name || !value) return 0;
    if (!sep) sep = "";
    std::string line = form_line(name, sep, value);
    // Created readable by root only: the file may hold the passphrase.
    if (!path || os().write_file(path, line, Os::kWriteAppend, 0600) != 0) {
        print_gated("wlanmgr WriteOpen source file: %s failed\n", path ? path : "(null)");
        return 0;
    }
    print_gated("wlanmgr add_new_value newStringLine: %s\n", shown_line(name, sep, value).c_str());
    return 1;
}

int set_value_by_name(const char *path, const char *name, const char *value, const char *sep) {
    if (!path || !name || !value) return 0;
    if (!sep) sep = "";
    if (!os().exists(path)) {
        print_gated("wlanmgr set_value_by_name path %s don't exist,add_new_value\n", path);
        if (add_new_value(path, name, value, sep)) return 1;
        print_gated("wlanmgr add_new_value error path %s\n", path);
        return 0;
    }
    std::string source;
    if (os().read_file(path, &source, kFileMax) != 0) {
        print_gated("wlanmgr Open source file: %s failed\n", path);
        return 0;
    }
    // The scratch copy is a new file of its own beside the target, so the
    // rename below stays on one file system and nobody can plant it.
    std::string templ = std::string(path) + ".XXXXXX";
    std::string scratch;
    if (os().create_temp(templ.c_str(), 0600, &scratch) != 0) {
        print_gated("wlanmgr Create temp file: %s failed\n", templ.c_str());
        return 0;
    }

    std::string copy;
    int replaced = 0;
    size_t pos = 0;
    char line[kReadLineMax + 1];
    size_t sep_len = strlen(sep);
    size_t name_len = strlen(name);
    while (next_line(source, &pos, line, sizeof line)) {
        const char *at = sep_len ? strstr(line, sep) : nullptr;
        bool match = at && static_cast<size_t>(at - line) == name_len &&
                     strncmp(line, name, name_len) == 0;
        if (!match) {
            copy += line;
            continue;
        }
        copy += form_line(name, sep, value);
        print_gated("wlanmgr newStringLine:%s \n", shown_line(name, sep, value).c_str());
        replaced++;
    }
    if (os().write_file(scratch.c_str(), copy, Os::kWriteNoFollow, 0600) != 0) {
        print_gated("wlanmgr Create temp file: %s failed\n", scratch.c_str());
        os().remove(scratch.c_str());
        return 0;
    }

    if (replaced > 0) {
        print_gated("wlanmgr cmd string:mv %s %s\n", scratch.c_str(), path);
        if (os().rename(scratch.c_str(), path) != 0) os().remove(scratch.c_str());
        return replaced;
    }
    os().remove(scratch.c_str());
    if (add_new_value(path, name, value, sep)) return 1;
    print_gated("wlanmgr add_new_value error2 path %s\n", path);
    return 0;
}
