#include "nvram_state.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "nvram_files.h"
#include "nvram_load.h"
#include "nvram_paths.h"
#include "nvram_seq.h"
#include "nvram_time32.h"

namespace {

struct NvramProcess {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    std::string running = NVRAM_RUNNING_PATH;
    std::string persistent = NVRAM_PERSISTENT_PATH;
    uint32_t *seq = nullptr; // mapped for config_gen seq_gen
    unsigned seq_gen = 0;
    std::vector<NvramThread *> threads; // every live thread's state
};

// Never destroyed: other threads may still call in while the process exits.
NvramProcess &nvram_process()
{
    static NvramProcess *p = new NvramProcess;
    return *p;
}

std::atomic<unsigned> g_config_gen{1};
std::atomic<int> g_active{0};
std::atomic<bool> g_forking{false};
pthread_mutex_t g_fork_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
bool g_key_made = false;
// A plain pointer keeps the TLS block tiny: threads made with small stacks
// (10 KiB here) cannot afford large thread-local storage.
thread_local NvramThread *t_thread = nullptr;

struct Locked {
    explicit Locked(pthread_mutex_t *m) : m_(m) { pthread_mutex_lock(m_); }
    ~Locked() { pthread_mutex_unlock(m_); }
    pthread_mutex_t *m_;
};

void nvram_state_drop(NvramThread *t)
{
    if (!t->open)
        return;
    nvram_db_close(&t->db);
    t->open = false;
    t->seq = nullptr;
    nvram_cache_clear(&t->cache);
}

void nvram_state_exit(void *p)
{
    NvramThread *t = static_cast<NvramThread *>(p);
    {
        NvramOp op;
        nvram_state_drop(t);
    }
    {
        NvramProcess &proc = nvram_process();
        Locked l(&proc.lock);
        proc.threads.erase(std::remove(proc.threads.begin(), proc.threads.end(), t),
                           proc.threads.end());
    }
    delete t;
    t_thread = nullptr;
}

void nvram_fork_prepare()
{
    pthread_mutex_lock(&g_fork_lock);
    g_forking.store(true);
    while (g_active.load() != 0)
        sched_yield();
    pthread_mutex_lock(&nvram_process().lock);
}

void nvram_fork_parent()
{
    pthread_mutex_unlock(&nvram_process().lock);
    g_forking.store(false);
    pthread_mutex_unlock(&g_fork_lock);
}

// The child has copies of every connection of the parent but not the
// parent's file locks, while SQLite's bookkeeping (per process and per file,
// shared by all connections to it) says the process holds them: a connection
// opened next to such copies would run without real locks. So the copies are
// closed here, while the child is still single-threaded and no copy is in a
// transaction (fork waited for that); SQLite then drops its bookkeeping and
// the next call opens a connection that takes its locks for real. Closing
// releases nothing of the parent's: fcntl locks belong to the process that
// took them. The locks nvram_fork_prepare took are this thread's in the
// child too: it releases them, as the parent does (initialising a locked
// mutex is undefined).
void nvram_fork_child()
{
    NvramProcess &proc = nvram_process();
    g_active.store(0);
    for (NvramThread *t : proc.threads) {
        nvram_state_drop(t);
        // Only this thread lives on; the others' states would never be freed.
        if (t != t_thread)
            delete t;
    }
    proc.threads.clear();
    if (t_thread)
        proc.threads.push_back(t_thread);
    pthread_mutex_unlock(&proc.lock);
    g_forking.store(false);
    pthread_mutex_unlock(&g_fork_lock);
}

void nvram_state_once()
{
    (void)nvram_time32_install(); // before the first open: SQLite's stat past 2038
    (void)nvram_process();
    // Without a key (the process used up all of them) the store still works;
    // only the connections of ended threads stay open.
    g_key_made = pthread_key_create(&g_key, nvram_state_exit) == 0;
    (void)pthread_atfork(nvram_fork_prepare, nvram_fork_parent, nvram_fork_child);
}

} // namespace

NvramOp::NvramOp()
{
    for (;;) {
        while (g_forking.load())
            sched_yield();
        g_active.fetch_add(1);
        if (!g_forking.load())
            return;
        g_active.fetch_sub(1);
    }
}

NvramOp::~NvramOp()
{
    g_active.fetch_sub(1);
}

NvramThread *nvram_state_thread(void)
{
    if (t_thread)
        return t_thread;
    pthread_once(&g_once, nvram_state_once);
    NvramThread *t = new (std::nothrow) NvramThread;
    if (!t) {
        errno = ENOMEM;
        return nullptr;
    }
    NvramProcess &proc = nvram_process();
    try {
        Locked l(&proc.lock);
        proc.threads.push_back(t);
    } catch (...) {
        delete t;
        errno = ENOMEM;
        return nullptr;
    }
    if (g_key_made)
        (void)pthread_setspecific(g_key, t);
    t_thread = t;
    return t;
}

bool nvram_state_current(const NvramThread *t)
{
    return t->open && t->config_gen == g_config_gen.load(std::memory_order_acquire);
}

int nvram_state_open(NvramThread *t)
{
    if (nvram_state_current(t))
        return 0;
    nvram_state_drop(t);

    NvramProcess &proc = nvram_process();
    std::string running, persistent;
    unsigned gen;
    {
        Locked l(&proc.lock);
        running = proc.running;
        persistent = proc.persistent;
        gen = g_config_gen.load();
    }
    if (nvram_load_running(running.c_str(), persistent.c_str()) < 0)
        return -1;

    uint32_t *seq;
    {
        Locked l(&proc.lock);
        if (!proc.seq || proc.seq_gen != gen) {
            if (nvram_seq_map((running + "-seq").c_str(), &proc.seq) < 0) {
                proc.seq = nullptr;
                return -1;
            }
            proc.seq_gen = gen;
        }
        seq = proc.seq;
    }
    if (nvram_db_open(&t->db, running.c_str()) < 0)
        return -1;
    t->open = true;
    t->config_gen = gen;
    t->seq = seq;
    t->persistent = persistent;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int
nvram_store_paths(const char *running_path, const char *persistent_path)
{
    if ((running_path && running_path[0] != '/') ||
        (persistent_path && persistent_path[0] != '/')) {
        errno = EINVAL;
        return -1;
    }
    pthread_once(&g_once, nvram_state_once);
    NvramProcess &proc = nvram_process();
    Locked l(&proc.lock);
    proc.running = running_path ? running_path : NVRAM_RUNNING_PATH;
    proc.persistent = persistent_path ? persistent_path : NVRAM_PERSISTENT_PATH;
    // The old counter stays mapped: a thread may still be reading it.
    proc.seq = nullptr;
    g_config_gen.fetch_add(1);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int nvram_store_dir(const char *dir)
{
    if (nvram_files_safe_dir(dir) < 0)
        return -1;
    std::string base(dir);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();
    return nvram_store_paths((base + NVRAM_DIR_RUNNING).c_str(),
                             (base + NVRAM_DIR_PERSISTENT).c_str());
}
