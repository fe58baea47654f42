// A test binary linked with this runs in its own mount namespace with an
// empty /tmp, so fixed paths there (/tmp/cmdrelay, /tmp/nvram) are its
// alone. Set up before the first test, while the process has no other thread.
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "private_mounts.h"

namespace {

struct PrivateTmp : ::testing::Environment {
    void SetUp() override {
        if (enter_private_tmp() != 0) {
            // Never fall back to the host's /tmp.
            fprintf(stderr, "cannot get a private /tmp; not running the tests\n");
            exit(1);
        }
    }
};

[[maybe_unused]] ::testing::Environment *const g_private_tmp =
    ::testing::AddGlobalTestEnvironment(new PrivateTmp);

}  // namespace
