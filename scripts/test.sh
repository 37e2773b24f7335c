#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (under a virtual display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"

cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --parallel "$(nproc)" "$@"
