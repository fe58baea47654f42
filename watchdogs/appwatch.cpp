// appwatch: restarts the device's sibling programs when they are gone.
#include "app_watch.h"
#include "sigpipe.h"

int main() {
    // Whoever reads the messages may go away; the daemon stays.
    (void)sigpipe_survive();
    appwatch_main();
}
