#include "executor.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "answer.h"
#include "command.h"
#include "plain_command.h"
#include "relay_log.h"

namespace {

struct Job {
    int fd;
    Request req;
};

// One FIFO and one thread each: command lines keep their arrival order among
// themselves; "GET_WIFI_STAT" changes nothing, so it never waits behind a
// slow command (its answer would come after the client's 2 s).
struct Lane {
    std::condition_variable ready;
    std::deque<Job> queue;
};

std::mutex g_lock;  // both lanes and the count
Lane g_commands;
Lane g_queries;
size_t g_pending;  // queued + running, both lanes

int run(const Request &req) {
    if (req.kind == REQUEST_WIFI_STAT) return command_wifi_stat();
    // A line without shell syntax needs no shell ("route del default", three
    // per failover); anything else, or a program that could not be started,
    // goes through the shell, which reports it as always.
    int rc = plain_command_run(req.text);
    return rc != kPlainCommandNotRun ? rc : command_run_shell(req.text);
}

void *lane_main(void *arg) {
    Lane *lane = static_cast<Lane *>(arg);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(g_lock);
            lane->ready.wait(hold, [lane] { return !lane->queue.empty(); });
            job = lane->queue.front();
            lane->queue.pop_front();
        }
        int result = run(job.req);
        // Done before the answer goes out: a client that acts on the answer
        // (and connects again at once) must find the slot free. The descriptor
        // is still open for the send, one past the limit for that moment.
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_pending--;
        }
        bool delivered = answer_send(job.fd, result) == 0;
        close(job.fd);
        char shown[4 * kCommandMax + 1];
        relay_log_quote(job.req.kind == REQUEST_WIFI_STAT ? "GET_WIFI_STAT" : job.req.text, shown,
                        sizeof shown);
        relay_log("\"%s\" -> %d%s", shown, result, delivered ? "" : " (client gone)");
    }
    return nullptr;
}

int start_lane(Lane *lane) {
    pthread_t t;
    int rc = pthread_create(&t, nullptr, lane_main, lane);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    pthread_detach(t);
    return 0;
}

}  // namespace

int executor_start() {
    if (start_lane(&g_commands) != 0) return -1;
    return start_lane(&g_queries);
}

void executor_submit(int fd, const Request &req) {
    Lane *lane = req.kind == REQUEST_WIFI_STAT ? &g_queries : &g_commands;
    std::lock_guard<std::mutex> hold(g_lock);
    lane->queue.push_back(Job{fd, req});
    g_pending++;
    lane->ready.notify_one();
}

size_t executor_pending() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pending;
}
