// A broken pipe ends no daemon, and the programs it starts keep the default.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sigpipe.h"

namespace {

TEST(Sigpipe, WritesToAGoneReaderFailAndChildrenKeepTheDefault) {
    ASSERT_EQ(0, sigpipe_survive());
    int p[2];
    ASSERT_EQ(0, pipe(p));
    close(p[0]);
    errno = 0;
    EXPECT_EQ(-1, write(p[1], "x", 1));
    EXPECT_EQ(EPIPE, errno);
    close(p[1]);
    // An ignored SIGPIPE would be inherited: the shell would survive this.
    int status = system("kill -PIPE $$");
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE))
        << status;
}

}  // namespace
