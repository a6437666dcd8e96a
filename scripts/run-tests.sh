#!/usr/bin/env bash
# The whole test gate (make test): the release build and its tests, the ThreadSanitizer
# programs, the AddressSanitizer+UBSan build and its tests, and the house-rule checks.
#
# Every step runs even when one before it failed, so that one failure (an out-of-memory kill
# of a sanitizer program, say) does not hide the results of the others; each failed step is
# named, with its reason, at the end, and the exit status is 1 when any step failed.
#
# JOBS caps parallel compile and test jobs (default: every core). The ThreadSanitizer programs
# take several GiB of shadow memory each: they run side by side only as far as the memory
# available when they start allows (TSAN_GIB per program, read against MemAvailable).
set -u
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
GEN=(-G Ninja)
TSAN_TESTS=${TSAN_TESTS:-"test_foundation test_api test_xml test_json test_pki test_tls test_mime test_net"}
TSAN_GIB=${TSAN_GIB:-3}

failed=()
started=$(date +%s)

# step NAME CMD...: runs CMD, records NAME and the exit status when it fails.
step() {
    local name=$1; shift
    local t0; t0=$(date +%s)
    echo "== step: $name"
    "$@"
    local rc=$?
    local dt=$(( $(date +%s) - t0 ))
    if [ $rc -ne 0 ]; then
        echo "== step failed: $name (exit status $rc, after ${dt} s)"
        failed+=("$name: exit status $rc")
    else
        echo "== step done: $name (${dt} s)"
    fi
    return 0
}

# How many ThreadSanitizer programs may run at once: MemAvailable / TSAN_GIB, 1 to JOBS.
tsan_parallel() {
    local kb; kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)
    local n=$(( ${kb:-0} / (TSAN_GIB * 1024 * 1024) ))
    [ "$n" -lt 1 ] && n=1
    [ "$n" -gt "$JOBS" ] && n=$JOBS
    echo "$n"
}

# One ThreadSanitizer program, its log in build/tsan/<name>.log (printed when it fails).
# An entry of TSAN_TESTS is a test program, or "program:gtest-filter" to run only some of its
# tests (those whose threads are the point, in a program whose other tests are not).
tsan_one() {
    local t=${1%%:*} log filter=()
    log=build/tsan/$t.log
    if [ "$1" != "$t" ]; then
        filter=(--gtest_filter="${1#*:}")
        log=build/tsan/$t-filtered.log
    fi
    echo "== ThreadSanitizer: $1 (log in $log)"
    if TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/"$t" --gtest_brief=1 "${filter[@]}" > "$log" 2>&1; then
        return 0
    fi
    local rc=$?
    echo "== ThreadSanitizer failed: $1 (exit status $rc$( [ $rc -eq 137 ] && echo ', killed: out of memory?'))"
    tail -n 200 "$log"
    return 1
}
export -f tsan_one

tsan_all() {
    local p; p=$(tsan_parallel)
    echo "== ThreadSanitizer programs $p at a time ($(awk '/^MemAvailable:/ {print int($2/1048576)}' /proc/meminfo) GiB available)"
    (set -f; printf '%s\n' $TSAN_TESTS) | xargs -P "$p" -I{} bash -c 'tsan_one "{}"'
}
tsan_targets() { (set -f; printf '%s\n' $TSAN_TESTS) | sed 's/:.*//' | sort -u | tr '\n' ' '; }

release_tests() { (cd build/release && ctest --output-on-failure -j "$JOBS"); }
asan_tests() {
    (cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$JOBS")
}

step "configure release" cmake -S . -B build/release "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release
step "build release" cmake --build build/release -j "$JOBS"
step "include order" scripts/check-includes.sh
step "house rules" scripts/check-house-rules.sh
# npm peers of the release tests (basic-ftp's parser, s3rver): installed beside the build tree
# when npm and its registry are there, else those cases skip.
scripts/install-npm-peers.sh build
export VM_S3RVER_DIR="${VM_S3RVER_DIR:-$PWD/build/node-s3rver}"
step "release tests" release_tests

step "configure tsan" cmake -S . -B build/tsan "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON
# shellcheck disable=SC2046
step "build tsan" cmake --build build/tsan -j "$JOBS" --target $(tsan_targets)
step "tsan tests" tsan_all

step "configure asan" cmake -S . -B build/asan "${GEN[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
step "build asan" cmake --build build/asan -j "$JOBS"
step "asan tests" asan_tests

echo "== make test: $(( $(date +%s) - started )) s in all"
if [ ${#failed[@]} -ne 0 ]; then
    echo "== failed steps:"
    printf '   %s\n' "${failed[@]}"
    exit 1
fi
echo "== every step passed"
