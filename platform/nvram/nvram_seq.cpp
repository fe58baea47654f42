#include "nvram_seq.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nvram_files.h"

int nvram_seq_map(const char *path, uint32_t **ret)
{
    NvramFd f(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (f.fd < 0)
        return -1;
    struct stat st;
    if (fchmod(f.fd, 0600) < 0 || fstat(f.fd, &st) < 0)
        return -1;
    // Only ever grown: a concurrent opener does the same, and touching the
    // map past the end of the file would raise SIGBUS.
    if (st.st_size < (off_t)sizeof(uint32_t) && ftruncate(f.fd, sizeof(uint32_t)) < 0)
        return -1;
    void *p = mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
    if (p == MAP_FAILED)
        return -1;
    *ret = static_cast<uint32_t *>(p);
    return 0;
}

uint32_t nvram_seq_read(const uint32_t *word)
{
    if (!word)
        return 1;
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

// The end of a write comes after its COMMIT, outside the database's lock, so
// it can overlap the next writer's begin. Every write therefore starts at an
// odd value of its own (never the one a previous writer left), and its end
// only moves the counter on while it still shows that value: a later writer's
// begin has already moved it past every value a reader could have kept.
uint32_t nvram_seq_write_begin(uint32_t *word)
{
    uint32_t s = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    for (;;) {
        uint32_t next = nvram_seq_stable(s) ? s + 1 : s + 2;
        if (__atomic_compare_exchange_n(word, &s, next, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return next;
    }
}

void nvram_seq_write_end(uint32_t *word, uint32_t begun)
{
    (void)__atomic_compare_exchange_n(word, &begun, begun + 1, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST);
}
