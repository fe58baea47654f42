// What the reachability tracker's thread shares with the uplink loop: each
// uplink's state and a change flag. Lock-free; the loop reads, the tracker
// writes.
#pragma once

enum ReachState {
    kReachOff = 0,
    kReachUp = 1,
    kReachDown = 2,
};

// false only while tracking says the uplink is down (any other code: true).
bool reach_usable(int uplink);
// Whether the uplink is tracked (its lease is then kept while it waits).
bool reach_tracked(int uplink);
// Whether an uplink became usable or unusable since the last call.
bool reach_take_change();

// --- the tracker ---------------------------------------------------------------
void reach_shared_store(int uplink, int state);
void reach_shared_changed();
bool reach_shared_started();
void reach_shared_set_started();

// --- tests ---------------------------------------------------------------------
// Clears the states; started = true keeps the loop from starting a thread.
void reach_shared_reset(bool started);
// Sets a state and marks the change, as the tracker does.
void reach_shared_set(int uplink, int state);
