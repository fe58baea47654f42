// The uplink priority loop: every pass chooses the first usable uplink in the
// configured order and makes it the only default route.
#pragma once

#include "lan_share.h"
#include "link_wake.h"
#include "net_values.h"
#include "uplink_code.h"

// The uplink thread's state; only that thread touches it.
struct NetSwitch {
    int curLink = kUplinkNone;  // active uplink, -1 none
    int wanDial = 0;            // "wan_dial" as read at the start of the pass
    // Where the LAN sharing rules point (lan_share.h).
    LanShare lan;
    // The pauses, ended early by kernel events (link_wake.h).
    LinkWake wake;
    // The all-failed pause was ended by an event: the next pass starts at once.
    bool skip_pause = false;
    // A candidate's preamble found eth0 with carrier and without a lease; the
    // renew is sent once, at the end of the pass, unless the wired candidate
    // renewed the lease itself by then.
    bool wired_renew_due = false;
};

// One pass of the loop: the 5 s pause, the priorities, the candidates in
// order, and the all-failed branch with its extra 10 s. A change of an
// uplink's carrier (or of the default routes) ends either pause early.
void netSwitchPass(NetSwitch &ns);
// Tests candidate c and makes it the active uplink when usable: 1 when it is
// (now) active, -1 when not usable. Codes other than 0, 1, 2 count as chosen.
int checkPriority(NetSwitch &ns, int c);
// Returns once "low_power_mode" is not 1 (checked every 5 s).
void waitLowPower();
