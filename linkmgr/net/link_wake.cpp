#include "link_wake.h"

#include <errno.h>
#include <string.h>

#include "link_events.h"
#include "os.h"
#include "reach_shared.h"
#include "settings.h"

namespace {

// What a carrier change touches: IFF_RUNNING is what checkLinkUp reads.
constexpr unsigned kLinkBits = IFF_UP | IFF_RUNNING | kIfLowerUp;

bool is_uplink(const char *name, const char *const uplinks[], int n) {
    if (name[0] == '\0') return false;
    for (int i = 0; i < n; i++)
        if (strcmp(name, uplinks[i]) == 0) return true;
    return false;
}

LinkWake::Seen *find_seen(LinkWake &w, const char *name) {
    for (LinkWake::Seen &s : w.seen)
        if (strcmp(s.ifname, name) == 0) return &s;
    return nullptr;
}

void refill(LinkWake &w, long long now) {
    if (w.tokens >= kWakeBurst) {
        w.refill_from_ms = now;
        return;
    }
    long long gained = (now - w.refill_from_ms) / kWakeRefillMs;
    if (gained <= 0) return;
    w.tokens = gained >= kWakeBurst - w.tokens ? kWakeBurst : w.tokens + static_cast<int>(gained);
    w.refill_from_ms = w.tokens == kWakeBurst ? now : w.refill_from_ms + gained * kWakeRefillMs;
}

void note_datagram(LinkWake &w, int len, const char *const uplinks[], int n) {
    link_event_parse(w.buf, static_cast<size_t>(len), &w.batch);
    // Whatever could not be read may have been a carrier change.
    if (w.batch.overflow || w.batch.malformed) w.pending = true;
    for (int i = 0; i < w.batch.count; i++)
        if (link_wake_note(w, w.batch.ev[i], uplinks, n)) w.pending = true;
}

void sleep_until(long long deadline) {
    long long left = deadline - os().monotonic_ms();
    if (left > 0) os().sleep_ms(static_cast<unsigned>(left));
}

}  // namespace

bool link_wake_note(LinkWake &w, const LinkEvent &ev, const char *const uplinks[], int n) {
    bool relevant = false;
    if (ev.kind == kLinkEventDefault) {
        relevant = !ev.dump;
    } else if (ev.kind == kLinkEventDefaultGone) {
        // Not a change to look at: the loop's own deletions come back this
        // way, and udhcpc's script deletes the default route just before it
        // adds the renewed one - a pass in between would find no route and
        // reset the client. A route that comes wakes the loop.
        relevant = false;
    } else if (is_uplink(ev.ifname, uplinks, n)) {
        LinkWake::Seen *s = find_seen(w, ev.ifname);
        if (ev.kind == kLinkEventLinkGone) {
            if (s) s->ifname[0] = '\0';
            relevant = !ev.dump;
        } else {
            const unsigned bits = ev.flags & kLinkBits;
            if (!s) {
                // A new interface (ppp0 dialled) is a change; one of the dump is the start.
                relevant = !ev.dump;
                s = find_seen(w, "");
                if (s) memcpy(s->ifname, ev.ifname, sizeof s->ifname);
            } else {
                relevant = !ev.dump && s->flags != bits;
            }
            if (s) s->flags = bits;
        }
    }
    if (relevant) w.relevant_events++;
    return relevant;
}

int link_wake_pause(LinkWake &w, const char *cellular, unsigned ms) {
    if (settings_int("link_event_wake", "1") == 0) {
        if (w.open) link_events().close();
        w.open = w.pending = false;
        os().sleep_ms(ms);
        return 0;
    }
    if (!w.open) {
        if (link_events().open() != 0) {
            os().sleep_ms(ms);
            return 0;
        }
        w.open = true;
        memset(w.seen, 0, sizeof w.seen);
    }
    const char *const uplinks[] = {"eth0", "wlan0", "ppp0", cellular};
    const int n = sizeof uplinks / sizeof uplinks[0];
    long long now = os().monotonic_ms();
    if (!w.started) {
        w.started = true;
        w.refill_from_ms = now;
    }
    const long long deadline = now + ms;
    for (;;) {
        // A change of an uplink's reachability counts as one of its carrier.
        if (reach_take_change()) w.pending = true;
        now = os().monotonic_ms();
        refill(w, now);
        if (w.pending && w.tokens > 0) {
            w.tokens--;
            w.pending = false;
            w.event_passes++;
            return 1;
        }
        if (now >= deadline) {
            w.pending = false;  // the pass that comes now looks at everything
            return 0;
        }
        long long until = deadline;
        if (w.pending && w.refill_from_ms + kWakeRefillMs < until)
            until = w.refill_from_ms + kWakeRefillMs;
        const long long left = until > now ? until - now : 0;
        int got = link_events().receive(static_cast<unsigned>(left), w.buf, sizeof w.buf);
        if (got < 0) {
            if (errno == ENOBUFS || errno == EMSGSIZE) {
                w.pending = true;  // events were lost: look at the uplinks
                continue;
            }
            // The socket is of no use any more: a plain pause, and a new one next time.
            link_events().close();
            w.open = false;
            sleep_until(deadline);
            return 0;
        }
        if (got == 0) continue;
        note_datagram(w, got, uplinks, n);
        if (!w.pending) continue;
        // One pass for everything already queued: a flapping cable costs one.
        while ((got = link_events().receive(0, w.buf, sizeof w.buf)) != 0) {
            if (got < 0) {
                if (errno != ENOBUFS && errno != EMSGSIZE) break;
                continue;
            }
            note_datagram(w, got, uplinks, n);
        }
    }
}
