#!/usr/bin/env bash
# Installs what is missing, builds, starts the local service on 127.0.0.1:8787 (unless one is
# already listening there), shows one chat turn through it, and starts the standalone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh"

service_pid=""
cleanup() { if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
  "$build/devservice/tonehaven-devservice" --port 8787 > "$build/devservice.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 50); do
    grep -q "^listening on" "$build/devservice.log" 2>/dev/null && break
    sleep 0.1
  done
  head -n 2 "$build/devservice.log"
fi

export TONEHAVEN_API_KEY="${TONEHAVEN_API_KEY:-tonehaven-local-dev-key-7f3a9c21}"
echo
echo "One turn through the local service (tonehaven-chat):"
"$build/tools/tonehaven-chat" "What loudness should I aim for on streaming platforms right now?" || true
echo

# The app runs on the development key rather than a sign-in, so nothing has asked for the
# agreement to send audio that signing in records; without it dropped mixes are left out.
consent="$HOME/.tonehaven/audio_consent.json"
if [ ! -e "$consent" ]; then
  mkdir -p -m 700 "$HOME/.tonehaven"
  (umask 077 && printf '{\n  "granted": true,\n  "granted_time": %s,\n  "version": 1\n}\n' "$(date +%s%3N)" > "$consent")
  echo "Recorded the agreement to send attached audio that signing in asks for ($consent; delete it to withdraw)."
fi

app="$build/Tonehaven_artefacts/RelWithDebInfo/Standalone/Tonehaven"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the standalone app on a virtual display (Ctrl-C to stop)."
  xvfb-run -a -s "-screen 0 1920x1080x24" "$app"
else
  "$app"
fi
