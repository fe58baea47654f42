/*
 * Judges the directory before the file, because the file's owner says little while others could
 * replace the entry. Both looks go through lstat, and the first check that fails decides the
 * result, so a path with several problems reports one.
 */
#include "path_trust.h"

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "os.h"

PathTrust path_trust_root_file(const char *path) {
    std::string dir = path;
    size_t slash = dir.rfind('/');
    // "x" gives ".", "/x" gives "/" and "/tmp/a/x" gives "/tmp/a".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat st;
    if (os().lstat(dir.c_str(), &st) != 0) return PATH_MISSING;
    // A directory only root can change: its entries cannot be swapped under us.
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return PATH_DIR_UNSAFE;
    if (os().lstat(path, &st) != 0) return PATH_MISSING;
    if (!S_ISREG(st.st_mode)) return PATH_NOT_REGULAR;
    if (st.st_uid != 0) return PATH_NOT_ROOTS;
    return PATH_TRUSTED;
}

const char *path_trust_to_string(PathTrust t) {
    switch (t) {
    case PATH_TRUSTED: return "trusted";
    case PATH_MISSING: return "missing";
    case PATH_NOT_REGULAR: return "not a regular file";
    case PATH_NOT_ROOTS: return "not owned by root";
    case PATH_DIR_UNSAFE: return "its directory is not root's alone";
    }
    return "?";
}
