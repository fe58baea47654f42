#!/usr/bin/env bash
# Builds everything and runs every test on a Debian 12 machine, as root.
# Every stage runs even when an earlier one failed (a test stage whose build
# failed is skipped); then one summary table, and a non-zero exit status if
# any stage failed or was skipped. Output of each stage: build-logs/.
#
# A stage is one line in the list at the bottom:
#   stage NAME COMMAND [ARGS...]
# with COMMAND usually one of
#   configure_and_build DIR CMAKE_OPTION... [--target T...]
#                               (every option that matters given; all targets
#                               unless some are named)
#   tests DIR LABEL [PARALLEL]  (ctest -L LABEL in DIR)
# A test stage after a failed configure_and_build of its DIR is skipped.
# The stage functions are called through "stage":
# shellcheck disable=SC2317
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" != 0 ]; then
    echo "scripts/test.sh: run as root (the device sandbox needs namespaces)" >&2
    exit 1
fi

# The emulated device sees the host's files at their own paths but has a /tmp
# of its own, so its scenarios cannot find a checkout there: said now, not
# after an hour of builds. (A directory other users cannot enter is fine: what
# the tests run as another user is copied where that user can read it.)
checkout=$(pwd -P)
case $checkout/ in
/tmp/*)
    echo "scripts/test.sh: the checkout $checkout lies under /tmp, which the emulated" \
        "device replaces with its own; move it elsewhere" >&2
    exit 1
    ;;
esac

jobs=$(nproc)
logs=build-logs
mkdir -p "$logs"
rm -f "$logs"/*.log

# Build directories whose build failed: their test stages are skipped.
declare -A broken=()
# Status of a stage that did not run.
readonly SKIPPED=200

# Configures DIR with the options given (each build directory names all of
# its options, so a value cached by an earlier hand-made build cannot leak
# in), then builds it.
configure_and_build() {
    local dir=$1 options=() targets=()
    shift
    while (($#)) && [[ $1 != --target ]]; do
        options+=("$1")
        shift
    done
    targets=("$@")
    cmake -S . -B "$dir" "${options[@]}"
    cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# The emulated device's scenarios, on the release build's installed programs:
# three VMs side by side (they mostly wait on the programs' own cycles).
device_suite() {
    [[ -z ${broken[build]:-} ]] || return "$SKIPPED"
    tests/device/run-suite.sh build 3 --no-tests=error
}

# ctest -L LABEL in DIR; no test with that label is a failure, not a pass.
tests() {
    local dir=$1 label=$2 parallel=${3:-$jobs}
    [[ -z ${broken[$dir]:-} ]] || return "$SKIPPED"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$parallel" -L "$label"
}

# One row per stage: name, status, passed, failed, seconds.
rows=()
any_failed=0

stage() {
    local name=$1 log start rc passed=- failed=- result
    shift
    log=$logs/$(printf '%02d' "${#rows[@]}")-${name//[^A-Za-z0-9]/-}.log
    printf '\n=== %s ===\n' "$name"
    start=$SECONDS
    # Not inside if/||, so set -e holds in the stage's subshell.
    (
        set -e
        "$@"
    ) 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    if [[ $1 == configure_and_build ]] && ((rc != 0)); then broken[$2]=1; fi
    if ((rc == SKIPPED)); then
        result=skipped
        echo "skipped: its build failed"
    elif ((rc == 0)); then
        result=ok
    else
        result=FAILED
    fi
    ((rc == 0)) || any_failed=1
    # ctest's own count: "95% tests passed, 6 tests failed out of 120".
    local count
    count=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ -n $count ]]; then
        read -r _ _ _ failed _ _ _ _ total <<<"$count"
        passed=$((total - failed))
    fi
    rows+=("$name|$result|$passed|$failed|$((SECONDS - start))")
}

mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

summary() {
    local row name result passed failed secs log all_passed=0 all_failed=0
    printf '\n%-28s %-8s %7s %7s %8s\n' STAGE RESULT PASSED FAILED TIME
    for row in "${rows[@]}"; do
        IFS='|' read -r name result passed failed secs <<<"$row"
        printf '%-28s %-8s %7s %7s %8s\n' "$name" "$result" "$passed" "$failed" "$(mmss "$secs")"
        [[ $passed == - ]] || all_passed=$((all_passed + passed))
        [[ $failed == - ]] || all_failed=$((all_failed + failed))
    done
    printf '%-28s %-8s %7s %7s %8s\n' total "$( ((any_failed)) && echo FAILED || echo ok)" \
        "" "" "$(mmss "$SECONDS")"
    for log in "$logs"/*.log; do
        sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' |
            sed "s|^\s*|  $log: |" || true
    done
    printf 'Logs: %s/\n' "$logs"
    echo "tests: $all_passed passed, $all_failed failed"
}

common=(-DTSAN=OFF -DDEVICE_STATIC_RUNTIME=OFF)
release=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF -DFUZZ=OFF -DBUILD_TESTING=ON
    -DBUILD_BENCHMARKS=ON "${common[@]}")
asan=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DFUZZ=OFF -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF
    "${common[@]}")
fuzz=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DSANITIZE=OFF -DFUZZ=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF "${common[@]}")
export ASAN_OPTIONS=detect_leaks=1

# Integration tests mostly wait on their devices' timers, so twice as many
# sandboxes as cores run at once.
stage "packages"                  scripts/deps.sh
stage "release build"             configure_and_build build "${release[@]}"
stage "release unit"              tests build unit
stage "release integration"       tests build integration $((jobs * 2))
stage "sanitizer build"           configure_and_build build-asan "${asan[@]}"
stage "sanitizer unit"            tests build-asan unit
stage "sanitizer integration"     tests build-asan integration $((jobs * 2))
stage "fuzz build (clang)"        configure_and_build build-fuzz "${fuzz[@]}" --target fuzzers
stage "fuzz runs"                 tests build-fuzz fuzz
stage "emulated device"           device_suite
stage "armhf device (short)"      tests build device-armhf-short 2
stage "thread sanitizer"          scripts/test-tsan.sh build-tsan
stage "armhf, unit under qemu"    scripts/cross-test.sh armhf
stage "deb package, start-up"     tests build package

summary
exit "$any_failed"
