// The change counter's rules, step by step: a value a reader may keep (even,
// unchanged across its query) must never survive a commit it did not see.
#include <gtest/gtest.h>

#include "nvram_seq.h"

namespace {

// What a reader that checked the counter at seen may do later: serve its cache.
bool serves_cache(const uint32_t *word, uint32_t seen)
{
    return nvram_seq_stable(seen) && nvram_seq_read(word) == seen;
}

TEST(NvramSeq, OneWriterMakesItOddThenEven)
{
    uint32_t word = 6;
    uint32_t begun = nvram_seq_write_begin(&word);
    EXPECT_FALSE(nvram_seq_stable(nvram_seq_read(&word)));
    nvram_seq_write_end(&word, begun);
    EXPECT_TRUE(nvram_seq_stable(nvram_seq_read(&word)));
    EXPECT_GT(nvram_seq_read(&word), 6u);
}

TEST(NvramSeq, NextWriterBeginsBeforeThePreviousEnds)
{
    // W1 has committed but not yet ended when W2 takes the lock and begins.
    // A reader then checks the counter and queries: it sees W1's commit but
    // not W2's, which is still open. Once W2 has committed and ended, that
    // reader's check must no longer hold.
    uint32_t word = 0;
    uint32_t w1 = nvram_seq_write_begin(&word);
    uint32_t w2 = nvram_seq_write_begin(&word);
    nvram_seq_write_end(&word, w1);
    uint32_t seen = nvram_seq_read(&word);
    nvram_seq_write_end(&word, w2);
    EXPECT_FALSE(serves_cache(&word, seen)) << "counter " << nvram_seq_read(&word);
    EXPECT_TRUE(nvram_seq_stable(nvram_seq_read(&word)));
}

TEST(NvramSeq, WriterKilledBetweenCommitAndEnd)
{
    // Its end never comes: odd until the next writer, which ends even.
    uint32_t word = 10;
    (void)nvram_seq_write_begin(&word);
    uint32_t seen = nvram_seq_read(&word);
    EXPECT_FALSE(serves_cache(&word, seen));
    uint32_t next = nvram_seq_write_begin(&word);
    nvram_seq_write_end(&word, next);
    EXPECT_TRUE(nvram_seq_stable(nvram_seq_read(&word)));
    EXPECT_NE(10u, nvram_seq_read(&word));
}

} // namespace
