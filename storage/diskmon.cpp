// diskmon: watches the SATA disk's mount.
#include "ata_check.h"
#include "sigpipe.h"

int main() {
    // Whoever reads the messages may go away; the daemon stays.
    (void)sigpipe_survive();
    diskmon_main();
}
