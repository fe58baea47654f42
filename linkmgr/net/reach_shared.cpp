#include "reach_shared.h"

#include <atomic>

#include "reach_config.h"

namespace {

std::atomic<int> g_state[kReachUplinks];
std::atomic<bool> g_changed{false};
std::atomic<bool> g_started{false};

bool valid(int uplink) { return uplink >= 0 && uplink < kReachUplinks; }

}  // namespace

bool reach_usable(int uplink) { return !valid(uplink) || g_state[uplink].load() != kReachDown; }

bool reach_tracked(int uplink) { return valid(uplink) && g_state[uplink].load() != kReachOff; }

bool reach_take_change() { return g_changed.exchange(false); }

void reach_shared_store(int uplink, int state) {
    if (valid(uplink)) g_state[uplink].store(state);
}

void reach_shared_changed() { g_changed.store(true); }

bool reach_shared_started() { return g_started.load(); }

void reach_shared_set_started() { g_started.store(true); }

void reach_shared_reset(bool started) {
    for (auto &s : g_state) s.store(kReachOff);
    g_changed.store(false);
    g_started.store(started);
}

void reach_shared_set(int uplink, int state) {
    reach_shared_store(uplink, state);
    g_changed.store(true);
}
