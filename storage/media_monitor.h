// mediamon's loop: mount the USB stick and the SD card at their fixed places
// as they come, unmount them as they go, then run the update trigger.
#pragma once

// Seconds between passes.
constexpr unsigned kMediaPassMs = 3000;

// Step 1 (USB stick) and step 2 (SD card) of a pass.
void media_monitor_pass();
// One turn of the loop: the pass, the wait, the update trigger.
void media_monitor_round();
// The loop; never returns.
[[noreturn]] void CheckFdiskTask();
// mediamon's program body: the banner, then the loop.
[[noreturn]] void mediamon_main();
