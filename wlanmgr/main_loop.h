// wlanmgr's supervision loop: once per cycle it reads the settings and runs
// one of three branches (station, access point, off).
#pragma once

#include "wlanmgr_state.h"

// What the loop carries from one cycle to the next.
struct WifiLoopState {
    int ipConfigured;    // station address configured after COMPLETED
    int linkCheckCount;  // COMPLETED cycles with the address configured
    int cycleCount;      // cycles since start or the last update request
    int reset_update;    // 0 in a cycle that took an update request
    int devStatus;       // adapter present in this cycle
};

// Records the process id in /tmp/<name>_pid/pid.
void wifiWritePid(const char *name);
void wifiInit();
// One cycle: settings, sleeps, update and low-power handling, one branch.
void wifiMainLoopCycle(WifiLoopState *st);
void wifiStationBranch(WifiLoopState *st);
void wifiApBranch(WifiLoopState *st);
void wifiOffBranch();
[[noreturn]] void wifiMainLoop();
// The program: wifiWritePid, wifiInit, wifiMainLoop.
[[noreturn]] void wlanmgr_main();
