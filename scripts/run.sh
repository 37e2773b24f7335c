#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"

app="$build/Tonehaven_artefacts/RelWithDebInfo/Standalone/Tonehaven"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the standalone app on a virtual display (Ctrl-C to stop)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app"
fi
exec "$app"
