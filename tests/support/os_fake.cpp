/*
 * Stands in for the operating system in tests: calls that would act on the system are written to
 * one log as text lines, and answers come from tables and handlers that the test fills in. Files,
 * directories, links and settings live in memory. Time is virtual: a sleep returns at once, moves
 * both clocks and runs the events that fall due on the way. The constructor installs the object
 * and the destructor puts the previous one back, so nested fakes must end in reverse order.
 */
#include "os_fake.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

namespace {

// Arguments are joined without quoting, so {"a b", "c"} and {"a", "b c"} give the same key "a b
// c". Tests that care about the boundaries look at argv_calls.
std::string join(const std::vector<std::string> &argv) {
    std::string s;
    for (size_t i = 0; i < argv.size(); i++) {
        if (i) s += ' ';
        s += argv[i];
    }
    return s;
}

// An empty list matches every line, so a call without prefixes filters nothing out.
bool has_prefix(const std::string &s, std::initializer_list<const char *> prefixes) {
    if (prefixes.size() == 0) return true;
    for (const char *p : prefixes) {
        if (s.compare(0, strlen(p), p) == 0) return true;
    }
    return false;
}

}  // namespace

const char *signal_name(int sig) {
    switch (sig) {
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGKILL: return "SIGKILL";
    case SIGHUP: return "SIGHUP";
    case 0: return "0";
    default: return "SIG?";
    }
}

OsFake::OsFake() { prev_ = os_install(this); }

OsFake::~OsFake() { os_install(prev_); }

// at_ms is a point on the virtual clock, not a delay. An event whose time has already passed fires
// at the next advance.
void OsFake::at(long long at_ms, std::function<void()> fn) { events_.emplace(at_ms, std::move(fn)); }

void OsFake::add_process(int pid, const std::vector<std::string> &argv, uid_t uid,
                         const std::string &pid_ns) {
    std::string cmdline;
    for (const auto &a : argv) {
        cmdline += a;
        cmdline += '\0';
    }
    std::string name = std::to_string(pid);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
    // "/bin/sh" gives "sh".
    std::string base = argv.empty() ? "" : argv[0].substr(argv[0].rfind('/') + 1);
    std::string u = std::to_string(uid);
    files["/proc/" + name + "/cmdline"] = cmdline;
    // The kernel keeps 15 characters of a process name, so longer ones are cut here too. Uid
    // carries four values: real, effective, saved and file system.
    files["/proc/" + name + "/status"] = "Name:\t" + base.substr(0, 15) +
                                         "\nState:\tS (sleeping)\nPid:\t" + name + "\nUid:\t" + u +
                                         "\t" + u + "\t" + u + "\t" + u + "\nGid:\t0\t0\t0\t0\n";
    link_targets["/proc/" + name + "/ns/pid"] = pid_ns;
    // emplace keeps an entry that is already there, so a test may set its own namespace first.
    link_targets.emplace("/proc/self/ns/pid", kFakePidNs);
    auto &d = dirs["/proc"];
    if (d.empty()) d = {".", "..", "self"};
    d.push_back(name);
}

void OsFake::remove_process(int pid) {
    std::string name = std::to_string(pid);
    files.erase("/proc/" + name + "/cmdline");
    files.erase("/proc/" + name + "/status");
    link_targets.erase("/proc/" + name + "/ns/pid");
    auto &d = dirs["/proc"];
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (*it == name) {
            d.erase(it);
            break;
        }
    }
}

std::vector<std::string> OsFake::effects(std::initializer_list<const char *> prefixes) const {
    std::vector<std::string> v;
    for (const auto &l : log) {
        if (has_prefix(l, prefixes)) v.push_back(l);
    }
    return v;
}

// Clears the lines that did not match as well, so they cannot be asked for afterwards.
std::vector<std::string> OsFake::take(std::initializer_list<const char *> prefixes) {
    std::vector<std::string> v = effects(prefixes);
    log.clear();
    return v;
}

// An exact entry in shell_status wins over the handler, and with neither the command succeeds with
// 0. It is logged first, so failing commands show too.
int OsFake::shell(const char *cmdline) {
    std::string c = cmdline;
    log.push_back("sh: " + c);
    auto it = shell_status.find(c);
    if (it != shell_status.end()) return it->second;
    if (shell_handler) return shell_handler(c);
    return 0;
}

int OsFake::spawn(const std::vector<std::string> &argv, bool wait) {
    argv_calls.push_back(argv);
    std::string c = join(argv);
    log.push_back((wait ? "exec: " : "spawn: ") + c);
    auto it = shell_status.find(c);
    if (it != shell_status.end()) return it->second;
    if (shell_handler) return shell_handler(c);
    return 0;
}

// Replies for a key are used up in order, but the last one stays: with A and B queued, three calls
// give A, B, B. The handler is asked only when the key has no reply. Status -1 leaves the output
// empty; otherwise it is cut to max.
int OsFake::scripted_pipe(const std::string &key, std::string *out, size_t max) {
    log.push_back("pipe: " + key);
    out->clear();
    PipeReply r;
    auto it = pipes.find(key);
    if (it != pipes.end() && !it->second.empty()) {
        r = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
    } else if (pipe_handler) {
        r = pipe_handler(key);
    }
    if (r.status == -1) return -1;
    out->assign(r.output, 0, max);
    return r.status;
}

int OsFake::pipe_read(const char *cmdline, std::string *out, size_t max) {
    return scripted_pipe(cmdline, out, max);
}

int OsFake::pipe_read_argv(const std::vector<std::string> &argv, std::string *out, size_t max) {
    argv_calls.push_back(argv);
    return scripted_pipe(join(argv), out, max);
}

int OsFake::kill(pid_t pid, int sig) {
    log.push_back("kill " + std::to_string(pid) + " " + signal_name(sig));
    if (dead_pids.count(pid)) {
        errno = ESRCH;
        return -1;
    }
    return 0;
}

bool OsFake::exists(const char *path) {
    std::string p = path;
    if (files.count(p) || dirs.count(p)) return true;
    // A directory exists when something lies below it.
    std::string dir = p.empty() || p.back() == '/' ? p : p + "/";
    // The added slash keeps "/media/usb" from being found through a file below "/media/usb2".
    for (const auto &f : files) {
        if (f.first.compare(0, dir.size(), dir) == 0) return true;
    }
    return false;
}

int OsFake::lstat(const char *path, struct stat *st) {
    std::string p = path;
    memset(st, 0, sizeof *st);
    auto mode_of = [&](mode_t def) {
        auto m = file_modes.find(p);
        return m == file_modes.end() ? def : (m->second & 07777);
    };
    // Tested before files, so a path entered in both is reported as the link itself.
    if (symlinks.count(p)) {
        st->st_mode = S_IFLNK | 0777;
    } else if (files.count(p)) {
        st->st_mode = S_IFREG | mode_of(0644);
        st->st_size = static_cast<off_t>(files[p].size());
    } else if (exists(path)) {
        st->st_mode = S_IFDIR | mode_of(0755);
    } else {
        errno = ENOENT;
        return -1;
    }
    auto o = owners.find(p);
    st->st_uid = o == owners.end() ? 0 : o->second;
    return 0;
}

// An unreadable file fails with ENOENT like a missing one. Content beyond max is cut and the call
// still returns 0.
int OsFake::read_file(const char *path, std::string *out, size_t max) {
    out->clear();
    auto it = files.find(path);
    if (it == files.end() || unreadable.count(path)) {
        errno = ENOENT;
        return -1;
    }
    out->assign(it->second, 0, max);
    return 0;
}

// The refusals come before the log line, so a "write" or "append" line means that the data was
// stored.
int OsFake::write_file(const char *path, const std::string &data, int flags, mode_t mode) {
    std::string p = path;
    bool append = flags & kWriteAppend;
    if (unreadable.count(p)) {
        errno = EACCES;
        return -1;
    }
    if ((flags & kWriteNoFollow) && symlinks.count(p)) {
        errno = ELOOP;
        return -1;
    }
    if ((flags & kWriteExclusive) && files.count(p)) {
        errno = EEXIST;
        return -1;
    }
    log.push_back((append ? "append " : "write ") + p);
    // The mode applies only on creation; an existing file keeps its own.
    if (!files.count(p)) file_modes[p] = mode;
    if (append)
        files[p] += data;
    else
        files[p] = data;
    return 0;
}

int OsFake::remove(const char *path) {
    log.push_back(std::string("rm ") + path);
    if (files.erase(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int OsFake::rename(const char *from, const char *to) {
    log.push_back(std::string("mv ") + from + " " + to);
    auto it = files.find(from);
    if (it == files.end()) {
        errno = ENOENT;
        return -1;
    }
    files[to] = it->second;
    if (file_modes.count(from)) file_modes[to] = file_modes[from];
    files.erase(from);
    symlinks.erase(to);
    return 0;
}

int OsFake::mkdir(const char *path, mode_t mode) {
    char buf[32];
    snprintf(buf, sizeof buf, " %o", static_cast<unsigned>(mode));
    log.push_back(std::string("mkdir ") + path + buf);
    if (dirs.count(path)) {
        errno = EEXIST;
        return -1;
    }
    dirs[path] = {".", ".."};
    return 0;
}

// The template must end in XXXXXX. The counter replaces it with six digits, 7 giving "000007", so
// names are predictable.
int OsFake::create_temp(const char *templ, mode_t mode, std::string *path) {
    std::string name = templ;
    size_t x = name.rfind("XXXXXX");
    if (x == std::string::npos || x + 6 != name.size()) {
        errno = EINVAL;
        return -1;
    }
    char seq[8];
    snprintf(seq, sizeof seq, "%06u", temp_seq_++);
    name.replace(x, 6, seq);
    log.push_back("mktemp " + name);
    files[name] = "";
    file_modes[name] = mode;
    *path = name;
    return 0;
}

int OsFake::list_dir(const char *path, std::vector<std::string> *names) {
    names->clear();
    auto it = dirs.find(path);
    if (it == dirs.end()) {
        errno = ENOENT;
        return -1;
    }
    *names = it->second;
    return 0;
}

// Targets are kept apart from the symlinks that lstat looks at; a test that needs both must fill
// both.
int OsFake::readlink(const char *path, std::string *target) {
    target->clear();
    auto it = link_targets.find(path);
    if (it == link_targets.end() || unreadable.count(path)) {
        errno = ENOENT;
        return -1;
    }
    *target = it->second;
    return 0;
}

// The returned text lasts until the eighth later successful lookup reuses its slot.
const char *OsFake::setting_get(const char *key) {
    auto it = settings.find(key);
    if (it == settings.end()) return nullptr;
    // Hand out a copy from a small ring, as the real store does, so a test
    // catches callers that keep the pointer too long.
    std::string &slot = setting_ring_[ring_pos_++ % 8];
    slot = it->second;
    return slot.c_str();
}

int OsFake::setting_set(const char *key, const char *value) {
    log.push_back(std::string("set ") + key + "=" + value);
    settings[key] = value;
    return 0;
}

int OsFake::setting_commit() {
    log.push_back("commit");
    return 0;
}

int OsFake::relay_request(const char *text, int timeout_s) {
    (void)timeout_s;
    std::string t = text;
    log.push_back("relay: " + t);
    auto it = relay_answers.find(t);
    if (it != relay_answers.end()) return it->second;
    if (relay_handler) return relay_handler(t);
    return relay_default;
}

void OsFake::advance(long long ms) {
    long long target = now_ms + ms;
    // Moves the wall clock by the same step and carries whole seconds: 900000 us plus 250 ms is
    // 1150000, so one second more and 150000 us.
    auto move_to = [this](long long t) {
        long long usec = static_cast<long long>(wall.tv_usec) + (t - now_ms) * 1000;
        wall.tv_sec += usec / 1000000;
        wall.tv_usec = usec % 1000000;
        now_ms = t;
    };
    // Fire due events in time order, each at its own moment.
    while (!events_.empty() && events_.begin()->first <= target) {
        auto ev = events_.begin();
        move_to(ev->first > now_ms ? ev->first : now_ms);
        auto fn = std::move(ev->second);
        // Taken out before it runs, so an event that throws is not fired again, and one that adds
        // another due event has it run in this same loop.
        events_.erase(ev);
        fn();
    }
    move_to(target);
}

// Logged before the clock moves, so lines written by events during the sleep follow it.
void OsFake::sleep_ms(unsigned ms) {
    log.push_back("sleep " + std::to_string(ms));
    advance(ms);
}

long long OsFake::monotonic_ms() { return now_ms; }

int OsFake::get_time(struct timeval *tv) {
    if (fail_get_time) {
        errno = EOVERFLOW;
        return -1;
    }
    *tv = wall;
    return 0;
}

// Sets the wall clock only; now_ms and the pending events stay where they are. The attempt is
// logged even when it fails.
int OsFake::set_time(const struct timeval *tv) {
    char buf[64];
    snprintf(buf, sizeof buf, "settime %lld.%06ld", static_cast<long long>(tv->tv_sec),
             static_cast<long>(tv->tv_usec));
    log.push_back(buf);
    if (fail_set_time) {
        errno = EPERM;
        return -1;
    }
    wall = *tv;
    return 0;
}

void OsFake::syslog(int priority, const char *text) {
    (void)priority;
    log.push_back(std::string("syslog: ") + text);
}

void OsFake::out(const char *text) { log.push_back(std::string("out: ") + text); }

void OsFake::err(const char *text) { log.push_back(std::string("err: ") + text); }
