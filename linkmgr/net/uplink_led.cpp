#include "uplink_led.h"

#include "os.h"

// An argument vector: a shell would only split the four fixed words, and
// its start cost every failover a process.
void uplink_led(int on) { os().spawn({"gpioctl", "setled", "1", on ? "1" : "0"}, true); }
