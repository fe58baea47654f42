// Wired self-test ("getWired2TestTask"): while the trigger file
// "/tmp/Wired2TestStart" exists, pings the test peer on the wired port and
// publishes the verdict in "Wired2Test".
#pragma once

// 1 when one ping of address succeeded (a reply line and no loss), else 0.
int ping_check(const char *address);
// One pass of the task: without the trigger, a wait until it is made (no
// wake-up meanwhile); then the 3-second wait, then, when triggered, up to
// three pings, the verdict and the 2-second pause. Returns 1 when a test ran.
int wired2test_pass();
