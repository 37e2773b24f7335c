#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) in
# the sanitized tree ./build-asan (shared with scripts/sanitize.sh address) and runs each for
# SECONDS (default 60) from its seed corpus in fuzz/corpus, one after the other, with at most 2 GB
# resident. Prints one line per target; exits 1 when any target crashed, hit a sanitizer report, a
# leak, a time-out or the memory cap. The input that did it is kept in build-asan/fuzz-artifacts,
# the fuzzer's whole output in build-asan/fuzz-logs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_ASAN_BUILD_DIR:-$root/build-asan}"

# target:max-len — inputs no longer than a real one of that kind needs, so time goes to variety
all_targets=(sse:4096 markdown:16384 conversation:16384 audio:32768 token:1024 trending:16384 version:4096)

usage()
{
    cat <<EOF
usage: scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]

Builds the fuzz targets in build-asan/ (clang 14, ASan, UBSan, libFuzzer) and runs each
for SECONDS (default 60) from fuzz/corpus/<target>. Targets: ${all_targets[*]%%:*}
(default: all). CI runs it briefly: scripts/fuzz.sh 15
Exit status 1 when any target found a crash, a sanitizer report, a leak, a time-out
or went over 2048 MB resident; 2 on bad arguments.
EOF
}

seconds=60
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    '') ;;
    *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number (see --help)" >&2; exit 2 ;;
    *) seconds="$1" ;;
esac
[ "$#" -gt 0 ] && shift

selected=()
for wanted in "$@"; do
    found=""
    for entry in "${all_targets[@]}"; do
        if [ "${entry%%:*}" = "$wanted" ]; then found="$entry"; fi
    done
    if [ -z "$found" ]; then
        echo "fuzz.sh: no fuzz target named '$wanted' (targets: ${all_targets[*]%%:*})" >&2
        exit 2
    fi
    selected+=("$found")
done
[ "${#selected[@]}" -eq 0 ] && selected=("${all_targets[@]}")

"$root/scripts/install-deps.sh"

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTONEHAVEN_SANITIZE=address \
    -DTONEHAVEN_FUZZ=ON >/dev/null
build_targets=()
for entry in "${selected[@]}"; do build_targets+=("fuzz_${entry%%:*}"); done
# The build's progress shows on a terminal only; elsewhere (CI) its output is kept for a failure.
if [ -t 1 ]; then
    cmake --build "$build" --target "${build_targets[@]}" --parallel "$(nproc)"
elif ! cmake --build "$build" --target "${build_targets[@]}" --parallel "$(nproc)" >"$build/fuzz-build.log" 2>&1; then
    tail -n 40 "$build/fuzz-build.log" >&2
    echo "fuzz.sh: building the fuzz targets failed; the whole output is in $build/fuzz-build.log" >&2
    exit 1
fi

artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"
failed=0

for entry in "${selected[@]}"; do
    target="${entry%%:*}"
    max_len="${entry#*:}"
    log="$logs/$target.log"
    # libFuzzer adds what it finds to the first corpus folder: a scratch one, so the committed
    # seeds (the second folder) stay as they are.
    work="$(mktemp -d)"
    set +e
    nice -n 10 "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=30 -max_len="$max_len" -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
        "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1
    status=$?
    set -e
    rm -rf "$work"

    final_stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
    runs="$(final_stat number_of_executed_units)"
    rss="$(final_stat peak_rss_mb)"
    # A report the runtime chose to survive still counts.
    report="$(grep -m 1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==[0-9]+== ?WARNING: (AddressSanitizer|MemorySanitizer)' "$log" || true)"

    if [ "$status" -eq 0 ] && [ -z "$report" ]; then
        echo "fuzz_$target: clean, ${runs:-0} runs in ${seconds} s, peak ${rss:-?} MB"
    else
        failed=$((failed + 1))
        input="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
        echo "fuzz_$target: FAILED (exit $status): ${report:-see the log} — input ${input:-none kept}, log $log" >&2
        # Enough to reproduce from a machine whose build tree is gone (CI): the report and the
        # input itself when it is small.
        grep -m 1 -A 40 -E 'ERROR: |runtime error:|WARNING: ' "$log" >&2 || tail -n 40 "$log" >&2
        if [ -n "$input" ] && [ -f "$input" ] && [ "$(stat -c %s "$input")" -le 8192 ]; then
            echo "fuzz_$target: the input, base64:" >&2
            base64 -w 100 "$input" >&2
        fi
    fi
done

if [ "$failed" -gt 0 ]; then
    echo "fuzz.sh: $failed of ${#selected[@]} targets failed" >&2
    exit 1
fi
echo "fuzz.sh: all ${#selected[@]} targets clean"
