// Whether a file under a shared directory (/tmp) may be handed to a root-side
// effect: nobody but root may have placed it there, or be able to swap it
// before root reads it.
#pragma once

enum PathTrust {
    PATH_TRUSTED,
    PATH_MISSING,      // nothing at the path, or no directory above it
    PATH_NOT_REGULAR,  // a symbolic link, directory, socket, ...
    PATH_NOT_ROOTS,    // owned by another user
    PATH_DIR_UNSAFE,   // its directory is a link, another user's, or writable by group or others
};

// A regular file, not a link, owned by root, in a directory that is no link,
// is owned by root and is writable by root alone. Looked at through the OS
// seam (lstat), so a link is never followed.
PathTrust path_trust_root_file(const char *path);
// "missing", "not a regular file", ... for messages.
const char *path_trust_to_string(PathTrust t);
