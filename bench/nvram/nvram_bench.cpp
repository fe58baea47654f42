// Latency of the settings store: nvram_get (cached and after a change),
// nvram_set, nvram_commit, and the nvram tool as a whole process.
// Each latency benchmark times every call on its own and reports the median
// and 99th percentile as p50_us and p99_us.
//
// The library runs on a private store on tmpfs (as /tmp/nvram is on the
// device); the commit writes its copy to the current directory's disk. The
// tool runs at its own paths inside a private mount namespace (root only;
// skipped otherwise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_paths.h"
#include "nvram_sandbox.h"

extern char **environ;

namespace {

// Keys of a typical device configuration.
const char *const kKeys[] = {
    "print_log_en", "cur_net_policy", "wan_dial", "net_priority1", "net_priority2",
    "net_priority3", "low_power_mode", "wan_enable", "wired_connect_type", "wan_static_ip",
    "wan_static_netmask", "wan_static_gw", "wire_pri_dns", "wifi_enable", "wifi_connect_type",
    "wifi_static_gw", "wire1_enable", "pppd_linkup", "lte_linkup", "module_interface",
    "DevName", "http_port", "wifi_ssid", "wifi_passwd", "wifiApChannel", "TIME_UPDATE",
};

double now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Per-call times of one run, reported as percentiles.
struct Latencies {
    std::vector<double> us;
    void report(benchmark::State &state)
    {
        if (us.empty())
            return;
        std::sort(us.begin(), us.end());
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
};

template <typename F> void timed(benchmark::State &state, F call)
{
    Latencies lat;
    for (auto _ : state) {
        double t0 = now_us();
        call();
        lat.us.push_back(now_us() - t0);
    }
    lat.report(state);
}

void BM_nvram_get(benchmark::State &state)
{
    timed(state, [] { benchmark::DoNotOptimize(nvram_get("wifi_connect_type")); });
}
BENCHMARK(BM_nvram_get);

void BM_nvram_get_unset(benchmark::State &state)
{
    timed(state, [] { benchmark::DoNotOptimize(nvram_get("no_such_key")); });
}
BENCHMARK(BM_nvram_get_unset);

void BM_nvram_default_get(benchmark::State &state)
{
    timed(state, [] { benchmark::DoNotOptimize(nvram_default_get("net_priority1", "0")); });
}
BENCHMARK(BM_nvram_default_get);

// The first read after any write (here the thread's own) goes to SQLite.
void BM_nvram_get_after_change(benchmark::State &state)
{
    Latencies lat;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nvram_set("cur_net_policy", (i++ % 2) ? "1" : "0");
        state.ResumeTiming();
        double t0 = now_us();
        benchmark::DoNotOptimize(nvram_get("wifi_connect_type"));
        lat.us.push_back(now_us() - t0);
    }
    lat.report(state);
}
BENCHMARK(BM_nvram_get_after_change);

void BM_nvram_set(benchmark::State &state)
{
    int i = 0;
    timed(state, [&i] { nvram_set("cur_net_policy", (i++ % 2) ? "1" : "0"); });
}
BENCHMARK(BM_nvram_set);

// Several threads at once, each its own key (throughput; contention on the
// store's write lock).
void BM_nvram_set_threads(benchmark::State &state)
{
    std::string key = "bench_thread" + std::to_string(state.thread_index());
    int i = 0;
    timed(state, [&] { nvram_set(key.c_str(), std::to_string(i++).c_str()); });
}
BENCHMARK(BM_nvram_set_threads)->Threads(4)->UseRealTime();

void BM_nvram_get_threads(benchmark::State &state)
{
    timed(state, [] { benchmark::DoNotOptimize(nvram_get("wifi_ssid")); });
}
BENCHMARK(BM_nvram_get_threads)->Threads(4)->UseRealTime();

void BM_nvram_commit(benchmark::State &state)
{
    timed(state, [] { nvram_commit(); });
}
BENCHMARK(BM_nvram_commit)->Iterations(50);

// One run of the tool with stdout to /dev/null, from spawn to exit.
int run_tool(const std::vector<const char *> &args)
{
    std::vector<char *> argv{const_cast<char *>(NVRAM_TOOL)};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, NVRAM_TOOL, &fa, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return status;
}

double children_cpu_us()
{
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

// Wall time per run, plus the processes' own CPU time (child_cpu_us), which
// a busy machine inflates far less than wall time.
template <typename F> void timed_process(benchmark::State &state, F call)
{
    double cpu0 = children_cpu_us();
    timed(state, call);
    state.counters["child_cpu_us"] = (children_cpu_us() - cpu0) / state.iterations();
}

void BM_tool_get(benchmark::State &state)
{
    timed_process(state, [] { run_tool({"get", "lte_interface"}); });
}

void BM_tool_set(benchmark::State &state)
{
    timed_process(state, [] { run_tool({"set", "lte_interface=usb0"}); });
}

void BM_tool_true(benchmark::State &state)
{
    // What any process start costs here, for comparison.
    timed_process(state, [] {
        char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
        pid_t pid;
        int status;
        if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) == 0)
            waitpid(pid, &status, 0);
    });
}

} // namespace

int main(int argc, char **argv)
{
    std::string why;
    bool sandboxed = nvram_sandbox_enter(&why) == 0;

    char run_tmpl[] = "/dev/shm/nvram-bench.XXXXXX";
    char etc_tmpl[] = "nvram-bench-etc.XXXXXX";
    char cwd[4096];
    if (!mkdtemp(run_tmpl) || !mkdtemp(etc_tmpl) || !getcwd(cwd, sizeof cwd)) {
        perror("nvram_bench: scratch directories");
        return 1;
    }
    std::string run_dir = run_tmpl, etc_dir = std::string(cwd) + "/" + etc_tmpl;
    nvram_store_paths((run_dir + "/nvram/nvram.db").c_str(), (etc_dir + "/nvram/nvram.db").c_str());
    for (const char *k : kKeys)
        nvram_set(k, "1");

    pid_t holder = -1;
    if (sandboxed) {
        run_tool({"set", "lte_interface=usb0"});
        // As on the device, a daemon keeps the store open: a tool run is then
        // never the last connection (which would checkpoint and remove the log).
        holder = fork();
        if (holder == 0) {
            nvram_store_paths(nullptr, nullptr); // the device's paths, in the sandbox
            nvram_get("lte_interface");
            pause();
            _exit(0);
        }
        benchmark::RegisterBenchmark("BM_tool_true", BM_tool_true);
        benchmark::RegisterBenchmark("BM_tool_get", BM_tool_get);
        benchmark::RegisterBenchmark("BM_tool_set", BM_tool_set);
    } else {
        fprintf(stderr, "nvram_bench: tool benchmarks skipped: %s\n", why.c_str());
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (holder > 0) {
        kill(holder, SIGTERM);
        waitpid(holder, nullptr, 0);
    }
    nvram_sandbox_remove_tree(run_dir.c_str());
    nvram_sandbox_remove_tree(etc_dir.c_str());
    return 0;
}
