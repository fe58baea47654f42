// appwatch: keeps eight sibling programs of the device alive, starting any
// that is missing from "/tmp/apps/".
#pragma once

constexpr int kAppWatchCount = 8;
extern const char *const kAppWatchNames[kAppWatchCount];

constexpr unsigned kAppWatchStartMs = 3000;   // before the first check
constexpr unsigned kAppWatchEachMs = 1000;    // after each program
constexpr unsigned kAppWatchPassMs = 5000;    // after each pass

// Checks the eight programs in order, starting those not running; waits
// kAppWatchEachMs after each. Returns how many were started.
int appwatch_pass();
// The daemon's body: the start wait, then passes for ever.
[[noreturn]] void appwatch_main();
