// The four task bodies linkmgr starts. Each never returns.
#pragma once

void *netSwitchTask(void *arg);      // uplink selection (net/netswitch.cpp)
void *getWired2TestTask(void *arg);  // wired self-test (net/wired2test.cpp)
void *DevInfoTask(void *arg);        // device-info service (devinfo/devinfo.cpp)
void *SyncTimeTask(void *arg);       // time synchronisation (timesync/timesync.cpp)
