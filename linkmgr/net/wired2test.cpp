#include "os.h"
#include "tasks.h"

// Placeholder until the wired self-test lands; this task keeps no pid log record.
void *getWired2TestTask(void *) {
    for (;;) os().sleep_ms(100 * 1000);
}
