// Which files under a shared directory may go to a root-side effect.
#include <gtest/gtest.h>

#include <functional>

#include "os_fake.h"
#include "path_trust.h"

namespace {

const char kFile[] = "/tmp/eth0/resolv.conf";
const char kDir[] = "/tmp/eth0";

// Each case starts from a regular file that is accepted and lets plant spoil one aspect of it, so
// the answer can be put down to that change. The directory is judged as well as the file, since
// whoever can write to it can replace the file.
TEST(PathTrust, OnlyRootsFileInRootsOwnDirectory) {
    const struct {
        const char *name;
        std::function<void(OsFake &)> plant;
        PathTrust want;
    } cases[] = {
        {"root's file, root's 0755 directory", [](OsFake &) {}, PATH_TRUSTED},
        {"file 0600", [](OsFake &f) { f.file_modes[kFile] = 0600; }, PATH_TRUSTED},
        {"a link to a secret",
         [](OsFake &f) {
             f.symlinks.insert(kFile);
             // The link also belongs to another user, yet the answer is PATH_NOT_REGULAR: the type
             // of the file counts before its owner.
             f.owners[kFile] = 65534;
         },
         PATH_NOT_REGULAR},
        {"a link made by root", [](OsFake &f) { f.symlinks.insert(kFile); }, PATH_NOT_REGULAR},
        {"another user's file", [](OsFake &f) { f.owners[kFile] = 65534; }, PATH_NOT_ROOTS},
        {"a directory in its place",
         [](OsFake &f) {
             // A path below kFile makes the fake show kFile itself as a directory.
             f.files.erase(kFile);
             f.files[std::string(kFile) + "/x"] = "";
         },
         PATH_NOT_REGULAR},
        {"another user's directory", [](OsFake &f) { f.owners[kDir] = 65534; }, PATH_DIR_UNSAFE},
        {"directory writable by all (sticky too)", [](OsFake &f) { f.file_modes[kDir] = 01777; },
         PATH_DIR_UNSAFE},
        {"directory writable by its group", [](OsFake &f) { f.file_modes[kDir] = 0775; },
         PATH_DIR_UNSAFE},
        {"directory is a link",
         [](OsFake &f) {
             f.symlinks.insert(kDir);
             f.owners[kDir] = 65534;
         },
         PATH_DIR_UNSAFE},
        {"no file", [](OsFake &f) { f.files.clear(); f.dirs[kDir] = {".", ".."}; }, PATH_MISSING},
        {"no directory", [](OsFake &f) { f.files.clear(); }, PATH_MISSING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        fake.files[kFile] = "nameserver 10.0.1.1\n";
        c.plant(fake);
        // path_trust_to_string only names the actual answer when the expectation fails.
        EXPECT_EQ(c.want, path_trust_root_file(kFile)) << path_trust_to_string(path_trust_root_file(kFile));
        EXPECT_TRUE(fake.take().empty());  // looked at, nothing done
    }
}

}  // namespace
