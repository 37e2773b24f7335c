#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# into ./build-fuzz and runs each for SECONDS (default 60) from its seed corpus in fuzz/corpus.
# A crash, a sanitizer report, a leak or more than 2 GB resident ends the run with an error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
case "$seconds" in
    -h|--help) echo "usage: scripts/fuzz.sh [SECONDS-PER-TARGET]"; exit 0 ;;
    ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"

generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTONEHAVEN_FUZZ=ON
cmake --build "$build" --target fuzz_all --parallel "$(nproc)"

artifacts="$build/artifacts"
mkdir -p "$artifacts"
for target in sse markdown conversation audio; do
    # libFuzzer adds what it finds to the first corpus folder: keep the committed seeds as they are.
    work="$(mktemp -d)"
    cp "$root/fuzz/corpus/$target/"* "$work/"
    echo "== fuzz_$target for ${seconds} s"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
            -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "$work"; then
        rm -rf "$work"
        echo "fuzz.sh: fuzz_$target failed; the input that did it is in $artifacts" >&2
        exit 1
    fi
    rm -rf "$work"
done
