#!/usr/bin/env bash
# Installs what is missing, builds, starts the local service on 127.0.0.1:8787 (unless one is
# already listening there), signs in through it, shows one chat turn, and starts the standalone app.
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

# Sign in through the local service's browser flow unless a session is saved already: the tool
# prints the address to open, and curl opens it the way a browser would.
chat="$build/tools/tonehaven-chat"
if [ ! -e "$HOME/.tonehaven/secrets/refresh_token" ]; then
  echo
  echo "Signing in through the local service (tonehaven-chat --sign-in):"
  signin_log="$(mktemp)"
  "$chat" --service http://127.0.0.1:8787 --sign-in > "$signin_log" 2>&1 &
  signin_pid=$!
  address=""
  for _ in $(seq 1 100); do
    address="$(grep -o 'http://[^ ]*/login?[^ ]*' "$signin_log" | head -n 1 || true)"
    [ -n "$address" ] && break
    sleep 0.1
  done
  if [ -n "$address" ]; then curl -s -o /dev/null "$address" || true; fi
  wait "$signin_pid" || true
  cat "$signin_log"
  rm -f "$signin_log"
fi

echo
echo "One turn through the local service (tonehaven-chat, on the saved session):"
"$chat" --service http://127.0.0.1:8787 "What loudness should I aim for on streaming platforms right now?" || true
echo

# Signing in from the terminal skips the window's agreement step, which also records the
# agreement to send audio; without it dropped mixes are left out.
consent="$HOME/.tonehaven/audio_consent.json"
if [ ! -e "$consent" ]; then
  mkdir -p -m 700 "$HOME/.tonehaven"
  (umask 077 && printf '{\n  "granted": true,\n  "granted_time": %s,\n  "version": 1\n}\n' "$(date +%s%3N)" > "$consent")
  echo "Recorded the agreement to send attached audio that the sign-in window asks for ($consent; delete it to withdraw)."
fi

app="$build/Tonehaven_artefacts/RelWithDebInfo/Standalone/Tonehaven"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting the standalone app on a virtual display (Ctrl-C to stop)."
  xvfb-run -a -s "-screen 0 1920x1080x24" "$app"
else
  "$app"
fi
