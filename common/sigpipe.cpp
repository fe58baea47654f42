/*
 * Installs an empty SIGPIPE handler for the whole process; SA_RESTART lets restartable calls that
 * it interrupts resume.
 */
#include "sigpipe.h"

#include <signal.h>
#include <string.h>

namespace {
void on_sigpipe(int) {}
}  // namespace

int sigpipe_survive() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigpipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &sa, nullptr);
}
