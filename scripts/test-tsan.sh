#!/usr/bin/env bash
# ThreadSanitizer build and unit tests of the code that runs threads side by
# side: the settings store (threads, processes, fork while threads use it),
# linkmgr (four task threads) and its relay client. A build directory of its
# own (TSan cannot share one with ASan): build-tsan, or the first argument.
# Run as root, like scripts/test.sh: the store's tests use a private mount
# namespace. Exits non-zero on any failure or race report.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-tsan}
jobs=$(nproc)
# Test directories and the targets they hold.
dirs=(nvram linkmgr linkmgr_devinfo linkmgr_net linkmgr_timesync linkmgr_wired2test cmdrelay)
targets=(nvram_api_test nvram_concurrency_test nvram_commit_kill_test nvram_seq_test nvram_tool_test
         linkmgr_frame_test linkmgr_devinfo_test linkmgr_net_test linkmgr_timesync_test
         linkmgr_wired2test_test cmdrelay_parse_test cmdrelay_client_test cmdrelay_service_test)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSAN=ON -DSANITIZE=OFF -DFUZZ=OFF \
    -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# A report fails the test at once (exit 66), in forked children too.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The commit-kill test is about kill points, not threads, and takes minutes
# under TSan: the release and ASan stages run it.
status=0
for d in "${dirs[@]}"; do
    ctest --test-dir "$build/tests/$d" --output-on-failure -j"$jobs" -L unit --no-tests=error \
        -E '^NvramStoreTest\.CommitKilled' || status=1
done
exit $status
