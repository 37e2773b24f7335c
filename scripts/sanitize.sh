#!/usr/bin/env bash
# Builds the tests with clang and a sanitizer into their own tree and runs them under a virtual
# display; exits non-zero on a failed test or on any sanitizer report, from any process.
#   address: the whole suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#            in build-asan (the tree scripts/fuzz.sh builds its fuzz targets in too)
#   thread:  the worker-pool, network, service and store tests under ThreadSanitizer, in
#            build-tsan, which holds the core library and those tests only
# Extra arguments go to ctest (e.g. -R ChatStreaming).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage="usage: scripts/sanitize.sh [address|thread] [CTEST-ARGUMENTS...]"
kind="${1:-address}"
case "$kind" in
    -h|--help) echo "$usage"; exit 0 ;;
    address|thread) ;;
    *) echo "sanitize.sh: unknown sanitizer '$kind'" >&2; echo "$usage" >&2; exit 2 ;;
esac
shift $(( $# > 0 ? 1 : 0 ))

if [ "$kind" = address ]; then
    build="${TONEHAVEN_ASAN_BUILD_DIR:-$root/build-asan}"
else
    build="${TONEHAVEN_TSAN_BUILD_DIR:-$root/build-tsan}"
fi

"$root/scripts/install-deps.sh"

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
fuzz=OFF
if [ "$kind" = address ]; then fuzz=ON; fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTONEHAVEN_SANITIZE="$kind" \
    -DTONEHAVEN_FUZZ="$fuzz"
cmake --build "$build" --parallel "$(nproc)"

# Reports from every process (the test binary, the local service, the tools it starts) go to files
# here as well, so that one in a child process the test does not look at still fails the run.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/asan"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/ubsan"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$reports/tsan"

status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure --parallel "$(nproc)" "$@") || status=$?

found=0
for report in "$reports"/*; do
    [ -s "$report" ] || continue
    found=1
    echo "== sanitizer report: $report" >&2
    cat "$report" >&2
done
if [ "$found" -ne 0 ]; then
    echo "sanitize.sh: the $kind sanitizer reported errors (copies in $reports)" >&2
    [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize.sh: $kind run failed" >&2
fi
exit "$status"
