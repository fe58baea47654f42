#include "linkmgr_main.h"
#include "linkmgr_os.h"

int main(int, char **) {
    static OsLinkmgr linkmgr_os;
    os_install(&linkmgr_os);
    linkmgr_main();
}
