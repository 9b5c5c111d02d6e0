# Copyright 2026 The lumo_camera authors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

# Helpers of the real ROS 2 scenarios (sourced by each scenario script).
#
# A scenario runs in the environment test/real/lane.sh prepares (ROS 2 and
# the package's install sourced, one middleware with its domain of the run,
# ROS_LOCALHOST_ONLY=1 and its configuration) with its own directory in $WORK
# for logs. Every process it starts in the background is the leader of a process
# group of its own (setsid), stopped with SIGINT to the whole group like
# Ctrl-C, then SIGKILL after a bound; the EXIT trap stops whatever is left,
# also when the scenario fails or is interrupted.

: "${WORK:?WORK must name the directory of the scenario}"
mkdir -p "$WORK"

passed=0
failed=0
declare -A BG_PID=()     # name -> pid (= process group id)
declare -A BG_STATUS=()  # name -> exit status once stopped
declare -A BG_START=()   # name -> $SECONDS when started

# ---- Checks ---------------------------------------------------------------

# check DESCRIPTION COMMAND...: runs the command, prints and counts the result.
check() {
  local what="$1"; shift
  if "$@"; then
    passed=$((passed + 1))
    echo "  ok: $what"
  else
    failed=$((failed + 1))
    echo "  FAILED: $what"
  fi
}

# has FILE TEXT: the file holds this exact fragment.
has() { grep -qF -- "$2" "$1"; }
# lacks FILE TEXT: it does not.
lacks() { ! grep -qF -- "$2" "$1"; }

# line_has FILE TEXT...: one line of the file holds every one of the fragments.
line_has() {
  local file="$1" text lines
  shift
  lines="$(cat "$file")"
  for text in "$@"; do
    lines="$(grep -F -- "$text" <<< "$lines")" || return 1
  done
}

# in_order FILE TEXT...: the fragments appear in this order (each on a later
# line than the one before).
in_order() {
  local file="$1"; shift
  local from=1 line text
  for text in "$@"; do
    line=$(tail -n +"$from" "$file" | grep -nF -m1 -- "$text" | cut -d: -f1)
    if [ -z "$line" ]; then
      echo "    missing in order: $text"
      return 1
    fi
    from=$((from + line))
  done
}

# in_range VALUE LOW HIGH: LOW <= VALUE <= HIGH (decimals).
in_range() {
  awk -v v="${1:-x}" -v lo="$2" -v hi="$3" \
    'BEGIN { if (v !~ /^[0-9.]+$/) exit 1; exit !(v + 0 >= lo && v + 0 <= hi) }'
}

# wait_for FILE TEXT [SECONDS=30] [COUNT=1]: waits until the fragment appears
# COUNT times.
wait_for() {
  local file="$1" text="$2" seconds="${3:-30}" count="${4:-1}"
  local deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ "$(grep -cF -- "$text" "$file" 2>/dev/null)" -ge "$count" ] && return 0
    sleep 0.2
  done
  echo "    waited ${seconds}s in vain for: $text"
  return 1
}

# lines_after FILE TEXT: the lines after the last line holding TEXT.
lines_after() {
  local file="$1" text="$2" n
  n=$(grep -nF -- "$text" "$file" | tail -1 | cut -d: -f1)
  [ -n "$n" ] && tail -n +"$((n + 1))" "$file"
}

# list_field FILE FIELD: the values of a list field of a message that
# `ros2 topic echo` printed (one value a line, "- 1.0"), on one line after the
# field's name: "k: 1512.36 0.0 641.87 ...". Nothing but "FIELD:" when the
# list is empty.
list_field() {
  awk -v f="$2:" '$1 == f && !on { on = 1; printf "%s", $1; next }
    on && $1 == "-" { printf " %s", $2; next } on { exit } END { if (on) print "" }' "$1"
}

# viewer_frames: the frame counts of the viewer's rate lines read on stdin.
viewer_frames() {
  grep -oE '=== VIEWER RECEIVED FPS: [0-9.]+ === \(frames: [0-9]+' | grep -oE '[0-9]+$'
}

# ---- ros2 command line -------------------------------------------------------

# fresh_daemon: stops the ros2 daemon of the domain and starts a new one, which
# discovers the graph as it is now.
fresh_daemon() {
  timeout -k 5 60 ros2 daemon stop > /dev/null 2>&1 < /dev/null || true
  timeout -k 5 60 ros2 daemon start > /dev/null 2>&1 < /dev/null || true
}

# cli NAME SECONDS ros2 ARGS...: runs a ros2 command with a time bound; its
# output goes to $WORK/NAME.out (and the status to $WORK/NAME.rc), the time it
# took in whole seconds to $WORK/NAME.time.
# A `ros2 component` verb that answers "Unable to find container node" runs
# again, twice at most, each time through a fresh daemon: the container was
# found a moment before, and under Fast DDS the daemon's graph has gone wrong
# so (why is not known: NAME.retries keeps what the daemon and a discovery of
# its own saw). The scenario's output says when it ran again.
cli() {
  local name="$1" seconds="$2"; shift 2
  local start=$SECONDS rc tries=0
  while :; do
    rc=0
    timeout -k 5 "$seconds" "$@" > "$WORK/$name.out" 2>&1 < /dev/null || rc=$?
    [ "$rc" -ne 0 ] && [ "$tries" -lt 2 ] &&
      grep -q "^Unable to find container node" "$WORK/$name.out" || break
    tries=$((tries + 1))
    {
      echo "--- $(date +%T.%N) $*"; cat "$WORK/$name.out"
      echo "- the daemon's nodes:"; timeout -k 5 30 ros2 node list -a
      echo "- nodes without the daemon:"; timeout -k 5 30 ros2 node list -a --no-daemon
    } >> "$WORK/$name.retries" 2>&1 < /dev/null
    echo "    $name: the ros2 daemon did not know the container; again through a fresh one"
    fresh_daemon
  done
  echo "$rc" > "$WORK/$name.rc"
  echo $((SECONDS - start)) > "$WORK/$name.time"
  return 0
}
rc_of() { cat "$WORK/$1.rc"; }

# load_camera SIDE SERIAL ID [ARGS...]: loads a camera component into
# /ComponentManager under the namespace /SIDE with the serial number of its
# camera (30 fps, intra-process on, then ARGS for `ros2 component load`, e.g.
# -p name:=value) and checks that the container gave it the id ID.
load_camera() {
  local side="$1" serial="$2" id="$3"; shift 3
  cli "load_$side" 120 ros2 component load /ComponentManager lumo_camera LumoCameraNode \
    -r "__ns:=/$side" -p "serial_number:=$serial" -p frame_rate:=30.0 \
    -p exposure_time:=5000.0 -e use_intra_process_comms:=true "$@"
  check "load of the $side camera" has "$WORK/load_$side.out" "Loaded component $id"
}

# hz NAME TOPIC SECONDS: `ros2 topic hz` for that long (then Ctrl-C); prints
# the last average it reported.
hz() {
  local name="$1" topic="$2" seconds="$3"
  timeout -s INT -k 10 "$seconds" ros2 topic hz "$topic" > "$WORK/$name.out" 2>&1 < /dev/null
  grep -oE 'average rate: [0-9.]+' "$WORK/$name.out" | tail -1 | awk '{print $3}'
}

# ---- Background processes ----------------------------------------------------

# start_bg NAME COMMAND...: starts the command as the leader of a new session
# and process group, output to $WORK/NAME.log.
start_bg() {
  local name="$1"; shift
  # Without job control the child is no group leader, so setsid makes it one
  # without forking: its pid is the group's id. Background commands of a
  # shell without job control start with SIGINT ignored; env gives it back its
  # default, as in a terminal, so that Ctrl-C means what it means there.
  setsid env --default-signal=INT,QUIT "$@" > "$WORK/$name.log" 2>&1 < /dev/null &
  BG_PID[$name]=$!
  BG_START[$name]=$SECONDS
}

# group_alive PGID: some process of the group is still running (not a zombie).
group_alive() {
  ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# stop_bg NAME [SECONDS=30]: SIGINT to the group, as Ctrl-C sends it; SIGKILL
# if anything of it still runs after SECONDS. Returns 1 when it had to kill.
# The exit status of the leader goes to BG_STATUS[NAME].
stop_bg() {
  local name="$1" seconds="${2:-30}"
  local pid="${BG_PID[$name]:-}" killed=0 status=0
  [ -n "$pid" ] || return 0
  # Until the child has given SIGINT back its default (a few milliseconds
  # after the start) it ignores it.
  [ $((SECONDS - ${BG_START[$name]:-0})) -ge 2 ] || sleep 1
  kill -INT -- "-$pid" 2>/dev/null || true
  local deadline=$((SECONDS + seconds))
  while group_alive "$pid" && [ "$SECONDS" -le "$deadline" ]; do sleep 0.2; done
  if group_alive "$pid"; then
    echo "    $name did not end within ${seconds}s of SIGINT: killing its process group"
    kill -KILL -- "-$pid" 2>/dev/null || true
    killed=1
  fi
  wait "$pid" 2>/dev/null || status=$?
  BG_STATUS[$name]=$status
  unset "BG_PID[$name]"
  return $killed
}

# alive NAME: the background process still runs.
alive() { local pid="${BG_PID[$1]:-}"; [ -n "$pid" ] && group_alive "$pid"; }

stop_all_bg() {
  local name
  for name in "${!BG_PID[@]}"; do
    stop_bg "$name" 15 || true
  done
}

# finish: prints the scenario's count and exits with its result; on failure
# the end of every log of the scenario follows.
finish() {
  stop_all_bg
  if [ "$failed" -ne 0 ]; then
    local f
    for f in "$WORK"/*.log "$WORK"/*.out; do
      [ -f "$f" ] || continue
      echo "  --- last lines of $(basename "$f") ---"
      tail -n 25 "$f" | sed 's/^/  | /'
    done
  fi
  echo "  $passed checks passed, $failed failed"
  [ "$failed" -eq 0 ]
}

trap 'stop_all_bg' EXIT
trap 'exit 130' INT TERM

# wait_container NODE [SECONDS=60]: waits until `ros2 component list` shows
# the container node NODE (e.g. /ComponentManager). It first starts a fresh
# ros2 daemon for the domain, for two reasons:
# - under Fast DDS a daemon can keep, for minutes, nodes of processes that
#   have ended (seen after a scenario's container and image_transport's
#   republish had stopped); a container of the same name then hides the new
#   one, and `ros2 component list` and `load` do not find it;
# - the command line's later calls, which ask the daemon, see what this one
#   saw: without a daemon the first call answers from a discovery of its own
#   while it starts a daemon that has yet to discover the graph (with Fast
#   DDS, for a second or two).
wait_container() {
  local node="$1" seconds="${2:-60}"
  local deadline=$((SECONDS + seconds))
  fresh_daemon
  while [ "$SECONDS" -le "$deadline" ]; do
    cli component_list_wait 30 ros2 component list
    grep -qx -- "$node" "$WORK/component_list_wait.out" && return 0
    sleep 1
  done
  echo "    no container $node within ${seconds}s"
  return 1
}

# write_camera_config FILE [EXTRA YAML LINES...]: one simulated 640x480 GigE
# camera, with extra keys of the device (e.g. "lose_after_s: 2.0").
write_camera_config() {
  local file="$1"; shift
  {
    echo "devices:"
    echo "  - transport: gige"
    echo "    model: SimCam GigE"
    echo "    ip: 192.168.1.10"
    echo "    width: 640"
    echo "    height: 480"
    local line
    for line in "$@"; do echo "    $line"; done
  } > "$file"
}

# frames_after FILE TEXT [SECONDS=20] [WINDOWS=2]: after the last line holding
# TEXT the viewer reports frames in WINDOWS one-second windows (the first of
# them may still have begun before TEXT, so one is not proof enough).
frames_after() {
  local file="$1" text="$2" seconds="${3:-20}" windows="${4:-2}"
  local deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -le "$deadline" ]; do
    lines_after "$file" "$text" | viewer_frames |
      awk -v w="$windows" '$1 > 0 { n++ } END { exit !(n >= w) }' && return 0
    sleep 0.5
  done
  echo "    fewer than $windows windows with frames after: $text"
  return 1
}
