#include "os.h"
#include "pidlog.h"
#include "tasks.h"

// Placeholder until the device-info service lands: announces and records itself, then idles.
void *DevInfoTask(void *) {
    os().out("DevInfoTask start!\n");
    pidlog_write("DevInfoTask");
    for (;;) os().sleep_ms(100 * 1000);
}
