#!/usr/bin/env bash
# The main job: installs what is missing, builds, installs the plug-in for this user, writes the
# sample mix, starts the local service (or uses ours when it already runs), signs in through it,
# then starts the standalone app signed in. Without a display it starts no app: it runs one whole
# mix turn on the sample in the terminal instead, and exits with that turn's status.
#
#   ./scripts/run.sh
#
# Environment:
#   TONEHAVEN_BUILD_DIR   the build folder (./build)
#   TONEHAVEN_SKIP_BUILD  1: use the build folder as it is (no package check, no build)
#   TONEHAVEN_PORT        the port the local service is started on (8787, the app's built-in one)
#   OPENAI_BASE_URL, OPENAI_API_KEY, OPENAI_MODEL
#                         a model server for the local service to forward chat to (see README.md,
#                         "Connect a model"); without one it uses a server it finds on this
#                         computer, or answers with its own advisor
#
# Several runs at once are fine: set-up steps take turns under a lock in ~/.cache/Tonehaven/run,
# later runs use the service the first one started, and the last run to finish stops it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TONEHAVEN_BUILD_DIR:-$root/build}"
config="${TONEHAVEN_BUILD_CONFIG:-RelWithDebInfo}"
port="${TONEHAVEN_PORT:-8787}"
app_port=8787

case "$port" in
  ''|*[!0-9]*) echo "run.sh: TONEHAVEN_PORT must be a port number, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "run.sh: TONEHAVEN_PORT must be between 1 and 65535" >&2
  exit 2
fi

chat="$build/tools/tonehaven-chat"
devservice="$build/devservice/tonehaven-devservice"
samplemix="$build/tools/tonehaven-samplemix"
sample="$build/tonehaven-sample-mix.wav"
app="$build/Tonehaven_artefacts/$config/Standalone/Tonehaven"

state="$HOME/.cache/Tonehaven/run"
mkdir -p "$state"
chmod 700 "$state"

# --- the local service -------------------------------------------------------------------------

# The service answers /health with its name and an id of this run of it.
service_instance() {
  curl -fsS --max-time 3 "$1/health" 2>/dev/null \
    | sed -n 's/.*"service": *"tonehaven-devservice".*"instance": *"\([0-9a-f]*\)".*/\1/p' || true
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A service this script started is stopped by the last run to finish: every run holds the users
# lock shared for as long as it lives, and at its end stops the service only when it can take
# that lock alone.
exec 9>>"$state/service.users"
flock -s 9

stop_service_when_last() {
  flock -xn 9 || return 0
  local pid
  pid="$(cat "$state/service.pid" 2>/dev/null || true)"
  if [ -n "$pid" ] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q "tonehaven-devservice"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$state/service.pid" "$state/service.origin"
}

signin_pid=""
cleanup() {
  if [ -n "$signin_pid" ]; then kill "$signin_pid" 2>/dev/null || true; fi
  stop_service_when_last
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Builds, installs and sign-in take turns between runs: two builds in one folder, or two installs
# into ~/.vst3, would trip over each other.
exec 8>>"$state/setup.lock"
if ! flock -xn 8; then
  echo "Another ./scripts/run.sh is setting up; waiting for it..."
  flock -x 8
fi

# Only what this script runs: the tests are built by ./scripts/test.sh.
if [ "${TONEHAVEN_SKIP_BUILD:-0}" != 1 ]; then
  TONEHAVEN_BUILD_TARGETS="Tonehaven_VST3 Tonehaven_Standalone tonehaven-chat tonehaven-devservice tonehaven-samplemix" \
    "$root/scripts/build.sh"
fi
for program in "$chat" "$devservice" "$samplemix" "$app"; do
  if [ ! -x "$program" ]; then
    echo "run.sh: $program is missing; build first (./scripts/build.sh)" >&2
    exit 1
  fi
done

echo
TONEHAVEN_BUILD_DIR="$build" TONEHAVEN_BUILD_CONFIG="$config" "$root/scripts/install.sh" --no-build

# The sample is made again when the program that makes it is newer.
if [ ! -s "$sample" ] || [ "$samplemix" -nt "$sample" ]; then
  "$samplemix" "$sample" > /dev/null
fi
echo "Sample mix ready to attach: $sample"
echo "  (36 s of synthesised music: intro, verse, drop and outro; drop it on the window or use the attach button)"

origin=""
instance=""
for candidate in "http://127.0.0.1:$port" "$(cat "$state/service.origin" 2>/dev/null || true)"; do
  [ -n "$candidate" ] || continue
  instance="$(service_instance "$candidate")"
  if [ -n "$instance" ]; then
    origin="$candidate"
    break
  fi
done

echo
if [ -n "$origin" ]; then
  echo "Using the local service already running at $origin."
else
  listen_port="$port"
  if port_in_use "$port"; then
    echo "Port $port is held by another program; starting the local service on a free port instead."
    listen_port=0
  fi
  log="$state/devservice.log"
  # In its own session, so that Ctrl-C here does not stop a service other runs still use.
  # Without this script's lock files: a service holding them would keep other runs waiting.
  setsid "$devservice" --port "$listen_port" > "$log" 2>&1 < /dev/null 8>&- 9>&- &
  service_pid=$!
  echo "$service_pid" > "$state/service.pid"
  for _ in $(seq 1 100); do
    origin="$(sed -n 's/^listening on //p' "$log" | head -n 1)"
    [ -n "$origin" ] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$origin" ]; then
    echo "run.sh: the local service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$origin" > "$state/service.origin"
  instance="$(service_instance "$origin")"
  if [ -z "$instance" ]; then
    echo "run.sh: the local service at $origin does not answer" >&2
    exit 1
  fi
  echo "Started the local service: $origin (log: $log)"
fi

# Who writes the answers: a model server it was told about or found, or its own advisor.
answers=""
for _ in $(seq 1 50); do
  answers="$(sed -n 's/^answers: //p' "$state/devservice.log" 2>/dev/null | head -n 1)"
  [ -n "$answers" ] && break
  sleep 0.1
done
if [ -n "$answers" ]; then
  echo "Chat answers come from: $answers"
  echo "  (to connect a model, see \"Connect a model\" in README.md)"
fi

# --- signing in --------------------------------------------------------------------------------

# The local service keeps sessions only while it runs, so a saved session counts only when this
# run of the service issued it.
session_record="$state/session-instance"
if [ -e "$HOME/.tonehaven/secrets/refresh_token" ] && [ "$(cat "$session_record" 2>/dev/null || true)" = "$instance" ]; then
  echo "Signed in already (the session of this local service is saved)."
else
  if [ -e "$HOME/.tonehaven/secrets/refresh_token" ]; then
    "$chat" --service "$origin" --sign-out > /dev/null
  fi
  echo "Signing in through the local service (tonehaven-chat --sign-in):"
  signin_log="$state/sign-in.log"
  "$chat" --service "$origin" --sign-in > "$signin_log" 2>&1 &
  signin_pid=$!
  address=""
  for _ in $(seq 1 100); do
    address="$(grep -o 'http://[^ ]*/login?[^ ]*' "$signin_log" | head -n 1 || true)"
    [ -n "$address" ] && break
    kill -0 "$signin_pid" 2>/dev/null || break
    sleep 0.1
  done
  # curl opens the address the way a browser would.
  if [ -z "$address" ] || ! curl -fsS -o /dev/null --max-time 10 "$address"; then
    cat "$signin_log" >&2
    echo "run.sh: the sign-in page could not be opened" >&2
    exit 1
  fi
  signin_status=0
  wait "$signin_pid" || signin_status=$?
  signin_pid=""
  sed 's/^/  /' "$signin_log"
  if [ "$signin_status" -ne 0 ]; then
    echo "run.sh: signing in failed" >&2
    exit 1
  fi
  echo "$instance" > "$session_record"
fi

# Signing in from the terminal skips the window's agreement step, which also records the
# agreement to send audio; without it dropped mixes are left out.
consent="$HOME/.tonehaven/audio_consent.json"
if [ ! -e "$consent" ]; then
  mkdir -p -m 700 "$HOME/.tonehaven"
  (umask 077 && printf '{\n  "granted": true,\n  "granted_time": %s,\n  "version": 1\n}\n' "$(date +%s%3N)" > "$consent.tmp" \
    && mv -f "$consent.tmp" "$consent")
  echo "Recorded the agreement to send attached audio that the sign-in window asks for ($consent; delete it to withdraw)."
fi

exec 8>&-

# --- the app, or a turn in the terminal --------------------------------------------------------

echo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: not starting the app, which nobody could see. A whole mix turn in the terminal instead:"
  echo "  tonehaven-chat --service $origin --audio $sample \"...\""
  echo
  "$chat" --service "$origin" --audio "$sample" \
    "Here is my mix. How does it hold up for streaming: loudness, peaks, stereo image and the balance between its sections?"
  exit 0
fi

if [ "$origin" != "http://127.0.0.1:$app_port" ]; then
  echo "run.sh: the app talks to http://127.0.0.1:$app_port, but the local service runs at $origin;" >&2
  echo "  free port $app_port (or set TONEHAVEN_PORT=$app_port) and start again" >&2
  exit 1
fi
echo "Starting the standalone app, signed in (close its window to end)."
"$app"
