/*
 * Starts the daemon's work: opens the pid log, creates the tasks, then keeps the calling thread
 * asleep.
 */
#include "linkmgr_main.h"

#include "os.h"
#include "pidlog.h"
#include "settings.h"
#include "task.h"
#include "tasks.h"

void linkmgr_main() {
    os().out("hello m2871!\n");
    pidlog_open();
    pidlog_write("main");
    create_task("SyncTimeTask", 80, 0, 10240, SyncTimeTask, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // No uplink is active until the uplink loop has chosen one.
    settings_set("cur_net_policy", "-1");
    // Created only after cur_net_policy is reset, so the -1 cannot overwrite a choice this task
    // has made.
    create_task("netSwitchTask", 99, 0, 40960, netSwitchTask, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    create_task("getWired2TestTask", 99, 0, 40960, getWired2TestTask, nullptr, 0, 0, 0, 0, 0, 0, 0,
                0, 0);
    create_task("DevInfoTask", 99, 0, 40960, DevInfoTask, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Returning would end main and with it the process.
    for (;;) os().sleep_ms(100 * 1000);
}
