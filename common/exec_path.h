// Where a program would be found, looked up here rather than left to
// posix_spawnp: not every C library (nor qemu-user) reports a failed exec back
// to the parent, so a missing program would read as an exit status of 127.
#pragma once

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// The first regular file we may execute for word: word itself when it has a
// '/', else each entry of path in turn (an empty entry is the working
// directory, as the shell and execvp read it).
inline bool exec_path_find(const std::string &word, const char *path, std::string *ret) {
    auto usable = [](const std::string &c) {
        struct stat st;
        return stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(c.c_str(), X_OK) == 0;
    };
    if (word.empty()) return false;
    if (word.find('/') != std::string::npos) {
        if (!usable(word)) return false;
        *ret = word;
        return true;
    }
    for (const char *p = path;;) {
        const char *end = strchr(p, ':');
        std::string dir(p, end ? static_cast<size_t>(end - p) : strlen(p));
        std::string c = dir.empty() ? word : dir + "/" + word;
        if (usable(c)) {
            *ret = c;
            return true;
        }
        if (!end) return false;
        p = end + 1;
    }
}
