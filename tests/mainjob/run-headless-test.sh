#!/usr/bin/env bash
# The main job end to end, headless, on an already built tree:
#   1. a fresh home: scripts/run.sh signs in, runs a mix turn on the sample and exits 0, while a
#      second run started once the first one's service listens uses that service and its session;
#   2. again later with the port held by another program: a service on a free port, a new sign-in;
#   3. a model server that is not there: the local advisor answers, with a line saying why;
#   4. a turn the model server refuses: the run ends with a non-zero status.
# Each run must print the streamed answer with the sample's integrated loudness and loudness per
# section as the analyser measures them, and the advisor's reading of each section.
#
#   run-headless-test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"

scratch="$(mktemp -d)"
foreign_pid=""
refuser_pid=""
cleanup() {
  if [ -n "$foreign_pid" ]; then kill "$foreign_pid" 2>/dev/null || true; fi
  if [ -n "$refuser_pid" ]; then kill "$refuser_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_in() { grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks: $2"; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 30000))
  if ! port_in_use "$candidate"; then port="$candidate"; break; fi
done
[ -n "$port" ] || { echo "no free port found"; exit 1; }

run_main_job() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
    HOME="$scratch/home" TONEHAVEN_BUILD_DIR="$build_dir" TONEHAVEN_SKIP_BUILD=1 TONEHAVEN_PORT="$port" \
    "$source_dir/scripts/run.sh"
}
mkdir -p "$scratch/home"

# --- 1: two runs at once on a fresh home --------------------------------------------------------
run_main_job > "$scratch/first.log" 2>&1 &
first_pid=$!
for _ in $(seq 1 600); do
  curl -fs --max-time 1 "http://127.0.0.1:$port/health" > /dev/null 2>&1 && break
  kill -0 "$first_pid" 2>/dev/null || break
  sleep 0.1
done
run_main_job > "$scratch/second.log" 2>&1
second_status=$?
wait "$first_pid"
first_status=$?

sample="$build_dir/tonehaven-sample-mix.wav"
record="$("$build_dir/tools/tonehaven-analyze" "$sample")"
number_of() { sed -n "s/^ *\"$1\": *\(-\{0,1\}[0-9.]*\),\{0,1\}\$/\1/p" <<< "$record"; }
lufs="$(number_of integrated_lufs)"
[ -n "$lufs" ] || fail "the analyser gave no integrated loudness for $sample"
figure="| Integrated loudness | $(printf '%.1f' "$lufs") LUFS |"
# The sample's drop is its second third, 12 s to 24 s.
sections="$(number_of lufs | xargs printf '%.1f / ')"
sections_row="| Loudness by section | ${sections% / } LUFS | loudest from 12 s to 24 s |"

[ "$first_status" -eq 0 ] || fail "the first run exited with $first_status"
[ "$second_status" -eq 0 ] || fail "the second run exited with $second_status"
for log in "$scratch/first.log" "$scratch/second.log"; do
  expect_in "$log" "Sample mix ready to attach: $sample"
  expect_in "$log" "No display: not starting the app"
  expect_in "$log" "## Mix report (local)"
  expect_in "$log" "$figure"
  expect_in "$log" "$sections_row"
  # the advisor's reading of each section, the drop among them
  expect_in "$log" "| Section 0:12-0:24 |"
done
expect_in "$scratch/first.log" "Started the local service: http://127.0.0.1:$port"
expect_in "$scratch/first.log" "Signed in as "
expect_in "$scratch/second.log" "Using the local service already running at http://127.0.0.1:$port."
expect_in "$scratch/second.log" "Signed in already"
[ -d "$scratch/home/.vst3/Tonehaven.vst3" ] || fail "the plug-in was not installed into ~/.vst3"
# The last run to finish stopped the service.
for _ in $(seq 1 50); do port_in_use "$port" || break; sleep 0.1; done
port_in_use "$port" && fail "the local service still listens on $port after both runs"

# --- 2: the port held by another program -------------------------------------------------------
if command -v python3 > /dev/null; then
  python3 -m http.server --bind 127.0.0.1 "$port" > /dev/null 2>&1 &
  foreign_pid=$!
  for _ in $(seq 1 100); do port_in_use "$port" && break; sleep 0.1; done
  run_main_job > "$scratch/third.log" 2>&1
  third_status=$?
  [ "$third_status" -eq 0 ] || fail "the run beside another server exited with $third_status"
  expect_in "$scratch/third.log" "Port $port is held by another program; starting the local service on a free port instead."
  # The first service is gone, and with it the session it issued.
  expect_in "$scratch/third.log" "Signed in as "
  expect_in "$scratch/third.log" "$figure"
  kill -0 "$foreign_pid" 2>/dev/null || fail "the other program's server was stopped"
else
  echo "python3 is missing: the case of a port held by another program was not run"
fi

# --- 3: a model server that is not there: the local advisor answers, saying why ----------------
TONEHAVEN_DEV_UPSTREAM="http://127.0.0.1:1/v1" run_main_job > "$scratch/fallback.log" 2>&1
fallback_status=$?
[ "$fallback_status" -eq 0 ] || fail "a run whose model server was not there exited with $fallback_status"
expect_in "$scratch/fallback.log" "Chat answers come from: the model each request names at http://127.0.0.1:1/v1"
expect_in "$scratch/fallback.log" "_The model server at http://127.0.0.1:1 did not answer (connection refused); the local advisor answers instead._"
expect_in "$scratch/fallback.log" "$figure"
expect_in "$scratch/fallback.log" "answered by the local advisor"

# --- 4: a turn that fails (the model server refuses it with 400) -------------------------------
if command -v python3 > /dev/null; then
  refuser_port=""
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    if [ "$candidate" != "$port" ] && ! port_in_use "$candidate"; then refuser_port="$candidate"; break; fi
  done
  python3 - "$refuser_port" > /dev/null 2>&1 <<'PY' &
import http.server, sys
class Refuser(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = b'{"error": {"message": "no such model", "type": "invalid_request_error"}}'
        self.send_response(400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Refuser).serve_forever()
PY
  refuser_pid=$!
  for _ in $(seq 1 100); do port_in_use "$refuser_port" && break; sleep 0.1; done
  TONEHAVEN_DEV_UPSTREAM="http://127.0.0.1:$refuser_port/v1" run_main_job > "$scratch/failing.log" 2>&1
  failing_status=$?
  kill "$refuser_pid" 2>/dev/null || true
  [ "$failing_status" -ne 0 ] || fail "a run whose turn failed exited with 0"
  expect_in "$scratch/failing.log" "No display: not starting the app"
  expect_in "$scratch/failing.log" "(400)"
else
  echo "python3 is missing: the case of a refused turn was not run"
fi

if [ "$failures" -ne 0 ]; then
  for log in "$scratch"/*.log; do echo "=== $(basename "$log")"; cat "$log"; done
  exit 1
fi
echo "main job: all cases passed"
