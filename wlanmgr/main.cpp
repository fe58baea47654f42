#include "main_loop.h"
#include "sigpipe.h"

int main() {
    // Whoever reads the messages may go away; the daemon stays.
    (void)sigpipe_survive();
    wlanmgr_main();
}
