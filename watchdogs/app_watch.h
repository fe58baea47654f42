// appwatch: keeps eight sibling programs of the device alive, starting any
// that is missing from "/tmp/apps/".
#pragma once

constexpr int kAppWatchCount = 8;
extern const char *const kAppWatchNames[kAppWatchCount];

constexpr unsigned kAppWatchStartMs = 3000;   // before the first check
constexpr unsigned kAppWatchEachMs = 1000;    // a second per program
constexpr unsigned kAppWatchPassMs = 5000;    // after each pass

// Looks the eight programs up (first the process each was found in last
// time, then one scan of /proc for the rest) and starts, in table
// order, those not running; waits kAppWatchEachMs after each start. Returns
// how many were started.
int appwatch_pass();
// Forgets the processes found so far, as at start (for tests).
void appwatch_restart();
// The daemon's body: the start wait, then passes for ever, each followed by
// the rest of its 13 s (kAppWatchEachMs per program not started, then
// kAppWatchPassMs) in one sleep.
[[noreturn]] void appwatch_main();
