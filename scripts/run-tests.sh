#!/usr/bin/env bash
# The whole test gate (make test): the release build and its tests, the ThreadSanitizer
# programs, the AddressSanitizer+UBSan build and its tests, and the house-rule checks.
#
# Every step runs even when one before it failed, so that one failure (an out-of-memory kill
# of a sanitizer program, say) does not hide the results of the others; each failed step is
# named, with its reason, at the end, and the exit status is 1 when any step failed.
#
# At the end it lists the tests and cases that were left out, each with its kind and reason
# (the skip lines of tests/common/TestSkip.h, which every test program appends to
# build/<tree>/skips.tsv), and the tests that failed beside the others and passed when run
# again alone. With CI=true (CI runs set it) a skip for a missing package, or any test that
# passed only when run again, fails the run: CI must have every peer, and a test that needs a
# quiet machine is to be mended, not rerun.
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

# Free disk where the build trees go, in GB: printed at the start and with every failed step,
# since a full disk fails builds and tests in ways that do not name it.
disk_free_gb() { df -P -k . | awk 'NR == 2 {printf "%.1f", $4 / 1048576}'; }
echo "== disk: $(disk_free_gb) GB free (the three build trees take about 6 GB)"

# step NAME CMD...: runs CMD, records NAME and the exit status when it fails.
step() {
    local name=$1; shift
    local t0; t0=$(date +%s)
    echo "== step: $name"
    "$@"
    local rc=$?
    local dt=$(( $(date +%s) - t0 ))
    if [ $rc -ne 0 ]; then
        echo "== step failed: $name (exit status $rc, after ${dt} s; $(disk_free_gb) GB of disk free)"
        failed+=("$name: exit status $rc, $(disk_free_gb) GB of disk free")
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

# Tests that failed side by side with the others and passed when run again alone (named at the
# end, so that a test that needs a quiet machine is seen and mended), and the tests that failed
# both times with the lines of their output that say why.
rerun_passed=()
still_failing=()
failure_lines=()

# ctest_with_rerun DIR: runs every test of the build tree DIR side by side; the tests that fail
# run once more, one at a time. Fails when a test fails again.
ctest_with_rerun() {
    local dir=$1
    (cd "$dir" && ctest --output-on-failure -j "$JOBS") && return 0
    local list="$dir/Testing/Temporary/LastTestsFailed.log"
    [ -s "$list" ] || return 1
    local first; first=$(cut -d: -f2- "$list" | tr '\n' ' ')
    echo "== failed in $dir: $first; each runs again alone"
    local log="$dir/rerun-failed.log"
    (cd "$dir" && ctest --rerun-failed --output-on-failure -j 1) > "$log" 2>&1
    local rc=$?
    cat "$log"
    local again=""
    [ $rc -ne 0 ] && [ -s "$list" ] && again=$(cut -d: -f2- "$list" | tr '\n' ' ')
    local t
    for t in $first; do
        case " $again " in
        *" $t "*) still_failing+=("$dir: $t") ;;
        *) rerun_passed+=("$dir: $t") ;;
        esac
    done
    if [ $rc -ne 0 ]; then
        mapfile -t -O "${#failure_lines[@]}" failure_lines < <(grep -E 'Failure|error:|Expected|Which is|ERROR|Timeout|SEGV|Abort' "$log" | head -n 40)
        return 1
    fi
    return 0
}

# The skip lines of a build tree's tests go to build/<tree>/skips.tsv (program, test, kind,
# reason), emptied before its tests run.
skip_log() { local f="$PWD/$1/skips.tsv"; mkdir -p "$1"; : > "$f"; echo "$f"; }

release_tests() { VM_SKIP_LOG=$(skip_log build/release) ctest_with_rerun build/release; }
asan_tests() {
    VM_SKIP_LOG=$(skip_log build/asan) \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest_with_rerun build/asan
}
tsan_tests() { VM_SKIP_LOG=$(skip_log build/tsan) tsan_all; }

step "configure release" cmake -S . -B build/release "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release
step "build release" cmake --build build/release -j "$JOBS"
step "include order" scripts/check-includes.sh
step "house rules" scripts/check-house-rules.sh
# The reference of the public headers (Doxygen): every public member documented.
step "reference docs" scripts/check-docs.sh
# npm peers of the tests (basic-ftp's parser, ws, s3rver): installed beside the build trees
# before any test runs (a test never installs one), else those tests skip naming the package.
scripts/install-npm-peers.sh build
# Debian packages that cannot be installed beside the others (proftpd): unpacked there too.
scripts/install-unpacked-peers.sh build
export VM_S3RVER_DIR="${VM_S3RVER_DIR:-$PWD/build/node-s3rver}"
step "release tests" release_tests

step "configure tsan" cmake -S . -B build/tsan "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON
# shellcheck disable=SC2046
step "build tsan" cmake --build build/tsan -j "$JOBS" --target $(tsan_targets)
step "tsan tests" tsan_tests

step "configure asan" cmake -S . -B build/asan "${GEN[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
step "build asan" cmake --build build/asan -j "$JOBS"
step "asan tests" asan_tests

echo "== make test: $(( $(date +%s) - started )) s in all"

# The tests and cases left out, per build tree, with their kinds and reasons (a test rerun
# alone may have written its line twice).
skips_missing_package=0
skip_total=0
for tree in release tsan asan; do
    f=build/$tree/skips.tsv
    [ -s "$f" ] || continue
    sort -u "$f" > "$f.sorted"
    n=$(wc -l < "$f.sorted")
    p=$(awk -F'\t' '$3 == "package"' "$f.sorted" | wc -l)
    skip_total=$((skip_total + n))
    skips_missing_package=$((skips_missing_package + p))
    echo "== left out in build/$tree: $n ($(cut -f3 "$f.sorted" | sort | uniq -c | awk '{printf "%s%s %s", sep, $2, $1; sep=", "}'))"
    awk -F'\t' '{printf "   %s %s: %s: %s\n", $1, $2, $3, $4}' "$f.sorted"
    rm -f "$f.sorted"
done
[ "$skip_total" -eq 0 ] && echo "== left out: none"
if [ "$skips_missing_package" -ne 0 ]; then
    echo "== $skips_missing_package left out for a missing package (scripts/install-deps.sh, scripts/install-npm-peers.sh, scripts/install-unpacked-peers.sh)"
    [ "${CI:-}" = true ] && failed+=("left out for a missing package (CI=true): $skips_missing_package")
fi

if [ ${#rerun_passed[@]} -ne 0 ]; then
    echo "== failed beside the others, passed when run again alone:"
    printf '   %s\n' "${rerun_passed[@]}"
    [ "${CI:-}" = true ] && failed+=("passed only when run again alone (CI=true): ${rerun_passed[*]}")
else
    echo "== passed only when run again alone: none"
fi
if [ ${#failed[@]} -ne 0 ]; then
    if [ ${#still_failing[@]} -ne 0 ]; then
        echo "== failed again alone (the lines that say why follow):"
        printf '   %s\n' "${still_failing[@]}"
        printf '   | %s\n' "${failure_lines[@]}"
    fi
    echo "== failed steps:"
    printf '   %s\n' "${failed[@]}"
    exit 1
fi
echo "== every step passed"
