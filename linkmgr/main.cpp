#include "linkmgr_main.h"
#include "linkmgr_os.h"
#include "sigpipe.h"

int main(int, char **) {
    // Whoever reads the messages may go away; the daemon and its device-info
    // service stay.
    (void)sigpipe_survive();
    static OsLinkmgr linkmgr_os;
    os_install(&linkmgr_os);
    linkmgr_main();
}
