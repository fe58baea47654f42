// The uplink LED (LED 1 of the device's gpioctl).
#pragma once

// "gpioctl setled 1 1" (on) or "gpioctl setled 1 0", waited for.
void uplink_led(int on);
