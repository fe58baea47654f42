// screencap against Debian's fbcat on the same 1.5 MB screen: each program is
// started RUNS times, alternating, and measured as a whole process: wall and
// CPU time (wait4), and peak resident memory in a separate traced run. Prints
// the figures and the ratios screencap / fbcat.
//
// The peak is read from /proc/PID/status (VmHWM) while the child is held at
// its exit: ru_maxrss would also count the memory of the process that
// started it, which it shares until exec.
//
// usage: screencap_vs_fbcat SCREENCAP FBSHIM [FBCAT] [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// Drives two external programs over one synthetic screen file in a temporary directory. main times
// them in alternation through run, then overwrites the memory field of the first three samples of
// each with figures from peak_rss_kb, so stops for tracing never enter the timings. Both launchers
// build the child's environment through environment, which keeps the preload shim confined to
// fbcat. summarize then reduces each program's samples to medians and one peak, from which main
// prints the table and ratios.
extern char **environ;

namespace {

// maxrss_kb stays 0 in samples that had no traced run.
struct Sample {
    double wall_ms, cpu_ms;
    long maxrss_kb;
};

double now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double tv_ms(const struct timeval &tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; }

// The result borrows the strings of extra_env and environ, so both must outlive the spawn or exec
// that uses it.
std::vector<char *> environment(const std::vector<std::string> &extra_env);

// Runs argv with standard output to out_path; -1 unless it exits 0.
int run(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env, const char *out_path,
        Sample *s) {
    std::vector<char *> av;
    for (const auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    std::vector<char *> env = environment(extra_env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    double t0 = now_ms();
    // No PATH search is made: av[0] must be a usable path. The clock is already running, so wall
    // time includes process creation.
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage ru;
    // wait4 returns the usage of this one child, where RUSAGE_CHILDREN would add up all earlier
    // runs.
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    s->wall_ms = now_ms() - t0;
    s->cpu_ms = tv_ms(ru.ru_utime) + tv_ms(ru.ru_stime);
    s->maxrss_kb = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

std::vector<char *> environment(const std::vector<std::string> &extra_env) {
    std::vector<char *> env;
    for (const auto &e : extra_env) env.push_back(const_cast<char *>(e.c_str()));
    // An inherited LD_PRELOAD is dropped, so a child gets one only through extra_env.
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Gives -1 if the status file can't be opened or has no VmHWM line, as when the process has
// already released its memory.
long vm_hwm_kb(pid_t pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    long kb = -1;
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    if (f) fclose(f);
    return kb;
}

// Peak resident memory of argv's own process image, or -1.
long peak_rss_kb(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
                 const char *out_path) {
    std::vector<char *> av;
    for (const auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    std::vector<char *> env = environment(extra_env);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        // Makes the successful execve below stop the child with SIGTRAP, the first stop the
        // parent's loop sees.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(av[0], av.data(), env.data());
        // Reached only if execve failed; the non-zero status turns the result into -1, and _exit
        // leaves the stdio buffers copied from the parent unflushed.
        _exit(127);
    }
    long kb = -1;
    int status = 0;
    bool options_set = false;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int sig = 0;
        if (!options_set) {  // the stop after exec
            // Asks for a stop early in the exit, while the address space and its high-water mark
            // still exist.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
            options_set = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            // The exit stop carries the event above the signal: with SIGTRAP 5 and
            // PTRACE_EVENT_EXIT 6, status >> 8 is 0x605.
            kb = vm_hwm_kb(pid);
        } else {
            // An ordinary signal stop: the signal is handed back on resuming, or the child would
            // never receive it.
            sig = WSTOPSIG(status);
        }
        // With sig 0 the SIGTRAP of the exec and exit stops is swallowed; delivered, it would by
        // default kill the child.
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kb : -1;
}

// Sorts its own copy and needs at least one value. An even count averages the middle pair: 1, 2,
// 4, 9 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Summary {
    double wall_ms, cpu_ms;
    long maxrss_kb;
};

Summary summarize(const std::vector<Sample> &samples) {
    std::vector<double> wall, cpu;
    long rss = 0;
    for (const Sample &s : samples) {
        wall.push_back(s.wall_ms);
        cpu.push_back(s.cpu_ms);
        // Taking the maximum lets the zeros of untraced samples drop out.
        rss = std::max(rss, s.maxrss_kb);
    }
    return {median(wall), median(cpu), rss};
}

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SCREENCAP FBSHIM [FBCAT] [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string screencap = argv[1], shim = argv[2];
    const std::string fbcat = argc > 3 ? argv[3] : "/usr/bin/fbcat";
    // A count below 3, or text that atoi reads as 0, falls back to 21; the traced loop below
    // indexes samples 0 to 2.
    const int runs = argc > 4 && atoi(argv[4]) >= 3 ? atoi(argv[4]) : 21;
    if (access(fbcat.c_str(), X_OK) != 0) {
        printf("screencap_vs_fbcat: %s not installed (scripts/deps.sh installs fbcat); nothing measured\n",
               fbcat.c_str());
        return 0;
    }

    char templ[] = "/tmp/screencap_bench.XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::string dir = templ, in = dir + "/fb", bmp = dir + "/shot.bmp", ppm = dir + "/shot.ppm";
    {
        std::vector<unsigned char> screen(1024 * 768 * 2);
        // A row is 2048 bytes and 31 * 2048 is a multiple of 256, so the first term alone would
        // make all rows identical; i / 2048 adds the row number, giving byte 0 the value 0 and
        // byte 2048 the value 1.
        for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<unsigned char>(i * 31 + i / 2048);
        FILE *f = fopen(in.c_str(), "wb");
        // fclose is checked too, since buffered data may fail to reach the file only then, and the
        // children need all 1,572,864 bytes.
        if (!f || fwrite(screen.data(), 1, screen.size(), f) != screen.size() || fclose(f) != 0) return 1;
    }

    std::vector<Sample> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        Sample a, b;
        if (run({screencap, in, bmp}, {}, "/dev/null", &a) != 0) {
            fprintf(stderr, "screencap failed\n");
            return 1;
        }
        // fbcat writes its picture to standard output, hence the ppm path here, while screencap
        // above gets its output file as an argument.
        if (run({fbcat, in}, {"LD_PRELOAD=" + shim}, ppm.c_str(), &b) != 0) {
            fprintf(stderr, "fbcat failed\n");
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    for (int i = 0; i < 3; ++i) {
        ours[i].maxrss_kb = peak_rss_kb({screencap, in, bmp}, {}, "/dev/null");
        theirs[i].maxrss_kb = peak_rss_kb({fbcat, in}, {"LD_PRELOAD=" + shim}, ppm.c_str());
        if (ours[i].maxrss_kb < 0 || theirs[i].maxrss_kb < 0) {
            fprintf(stderr, "traced run failed\n");
            return 1;
        }
    }
    const Summary s = summarize(ours), f = summarize(theirs);
    printf("input: %ld bytes (1024x768, 16 bpp); %d runs each, alternating; median times; peak RSS (VmHWM), largest of 3 traced runs\n",
           file_size(in), runs);
    printf("%-10s %10s %10s %12s %12s\n", "program", "wall ms", "cpu ms", "peak RSS kB", "output bytes");
    printf("%-10s %10.2f %10.2f %12ld %12ld\n", "screencap", s.wall_ms, s.cpu_ms, s.maxrss_kb, file_size(bmp));
    printf("%-10s %10.2f %10.2f %12ld %12ld\n", "fbcat", f.wall_ms, f.cpu_ms, f.maxrss_kb, file_size(ppm));
    // A CPU median of 0 would make the division meaningless, so the ratio is printed as 0.
    printf("ratio screencap/fbcat: wall %.2f, cpu %.2f, peak RSS %.2f\n", s.wall_ms / f.wall_ms,
           f.cpu_ms > 0 ? s.cpu_ms / f.cpu_ms : 0.0, static_cast<double>(s.maxrss_kb) / f.maxrss_kb);

    unlink(in.c_str());
    unlink(bmp.c_str());
    unlink(ppm.c_str());
    // rmdir removes only an empty directory, so the three files go first.
    rmdir(dir.c_str());
    return 0;
}
