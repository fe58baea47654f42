#include "executor.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "answer.h"
#include "command.h"
#include "relay_log.h"

namespace {

struct Job {
    int fd;
    Request req;
};

std::mutex g_lock;
std::condition_variable g_ready;
std::deque<Job> g_queue;
size_t g_pending;  // queued + the one running

int run(const Request &req) {
    if (req.kind == REQUEST_WIFI_STAT) return command_wifi_stat();
    return command_run_shell(req.text);
}

void *executor_main(void *) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(g_lock);
            g_ready.wait(hold, [] { return !g_queue.empty(); });
            job = g_queue.front();
            g_queue.pop_front();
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

}  // namespace

int executor_start() {
    pthread_t t;
    int rc = pthread_create(&t, nullptr, executor_main, nullptr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    pthread_detach(t);
    return 0;
}

void executor_submit(int fd, const Request &req) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_queue.push_back(Job{fd, req});
    g_pending++;
    g_ready.notify_one();
}

size_t executor_pending() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pending;
}
