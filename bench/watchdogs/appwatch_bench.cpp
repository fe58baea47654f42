// CPU time of one appwatch pass (eight lookups over the real /proc), without
// its sleeps and without starting anything: the seam forwards reads to Linux,
// skips the waits and only counts the start commands.
//
//   build/bench/watchdogs/appwatch_bench
// BM_AppwatchPassAllRunning starts eight sleeping stand-ins first.
// Reports the pass time and, as counters, the processes in /proc and how
// many of the eight were "started" (found missing).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "app_watch.h"
#include "os.h"

namespace {

struct ReadOnlyOs : Os {
    Os &real = os_linux();
    int starts = 0;
    int shell(const char *) override {
        ++starts;
        return 0;
    }
    int spawn(const std::vector<std::string> &, bool) override { return 0; }
    int pipe_read(const char *, std::string *, size_t) override { return -1; }
    int pipe_read_argv(const std::vector<std::string> &, std::string *, size_t) override {
        return -1;
    }
    int kill(pid_t, int) override { return 0; }
    bool exists(const char *p) override { return real.exists(p); }
    int lstat(const char *p, struct stat *st) override { return real.lstat(p, st); }
    int read_file(const char *p, std::string *out, size_t max) override {
        return real.read_file(p, out, max);
    }
    int write_file(const char *, const std::string &, int, mode_t) override { return -1; }
    int remove(const char *) override { return -1; }
    int rename(const char *, const char *) override { return -1; }
    int mkdir(const char *, mode_t) override { return -1; }
    int create_temp(const char *, mode_t, std::string *) override { return -1; }
    int list_dir(const char *p, std::vector<std::string> *names) override {
        return real.list_dir(p, names);
    }
    int readlink(const char *p, std::string *target) override { return real.readlink(p, target); }
    const char *setting_get(const char *) override { return nullptr; }
    int setting_set(const char *, const char *) override { return -1; }
    int setting_commit() override { return -1; }
    int relay_request(const char *, int) override { return -1; }
    void sleep_ms(unsigned) override {}
    long long monotonic_ms() override { return real.monotonic_ms(); }
    int get_time(struct timeval *tv) override { return real.get_time(tv); }
    int set_time(const struct timeval *) override { return -1; }
    void syslog(int, const char *) override {}
    void out(const char *) override {}
    void err(const char *) override {}
};

void BM_AppwatchPass(benchmark::State &state) {
    ReadOnlyOs ros;
    Os *prev = os_install(&ros);
    int starts = 0;
    for (auto _ : state) {
        ros.starts = 0;
        benchmark::DoNotOptimize(appwatch_pass());
        starts = ros.starts;
    }
    std::vector<std::string> names;
    os_linux().list_dir("/proc", &names);
    int procs = 0;
    for (const auto &n : names) procs += (n[0] >= '1' && n[0] <= '9');
    state.counters["processes"] = procs;
    state.counters["missing_of_8"] = starts;
    os_install(prev);
}
BENCHMARK(BM_AppwatchPass)->Unit(benchmark::kMicrosecond);

// The device's steady state: all eight running (sleeping stand-ins whose
// command lines hold the names), so a pass starts nothing.
void BM_AppwatchPassAllRunning(benchmark::State &state) {
    std::vector<pid_t> kids;
    for (const char *name : kAppWatchNames) {
        std::string argv0 = std::string("/tmp/apps/") + name + "-standin";
        char *argv[] = {&argv0[0], const_cast<char *>("3600"), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0) kids.push_back(pid);
    }
    BM_AppwatchPass(state);
    for (pid_t pid : kids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_AppwatchPassAllRunning)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
