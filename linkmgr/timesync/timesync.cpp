#include "os.h"
#include "pidlog.h"
#include "tasks.h"

// Placeholder until the time synchronisation lands: records itself and idles.
void *SyncTimeTask(void *) {
    pidlog_write("SyncTimeTask");
    for (;;) os().sleep_ms(100 * 1000);
}
