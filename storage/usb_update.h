// The update trigger: a marker file on the USB stick reboots the device into
// recovery once per stick, remembered by a flag file.
#pragma once

// 1 when "/media/usb/blue_crest_update.ini" exists, else 0.
int CheckNeedUpdate();
// 1 when "/var/blue_crest_update_flag" exists, else 0.
int CheckUpdateFlag();
// One step of the trigger; the first call after start does nothing.
void CheckUsbUpdate();
// Back to the state at program start (the next step is skipped again).
void usb_update_restart();
