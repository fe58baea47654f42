#include "os.h"
#include "pidlog.h"
#include "tasks.h"

// Placeholder until the uplink selection lands: records itself and idles.
void *netSwitchTask(void *) {
    pidlog_write("netSwitchTask");
    for (;;) os().sleep_ms(100 * 1000);
}
