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
LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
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
has() {
  grep -qF -- "$2" "$1" 2>/dev/null && return 0
  echo "    expected in $(basename "$1"): $2"
  return 1
}
# lacks FILE TEXT: it does not.
lacks() {
  grep -qF -- "$2" "$1" 2>/dev/null || return 0
  echo "    not expected in $(basename "$1"): $2; found:"
  grep -F -m3 -- "$2" "$1" | sed 's/^/    | /'
  return 1
}

# line_has FILE TEXT...: one line of the file holds every one of the fragments.
line_has() {
  local file="$1" text lines
  shift
  lines="$(cat "$file")"
  for text in "$@"; do
    lines="$(grep -F -- "$text" <<< "$lines")" || {
      echo "    no line of $(basename "$file") holds all of:"; printf '    | %s\n' "$@"
      return 1
    }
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
      echo "    missing in order in $(basename "$file"): $text"
      return 1
    fi
    from=$((from + line))
  done
}

# in_range VALUE LOW HIGH: LOW <= VALUE <= HIGH (decimals).
in_range() {
  awk -v v="${1:-x}" -v lo="$2" -v hi="$3" \
    'BEGIN { if (v !~ /^[0-9.]+$/) exit 1; exit !(v + 0 >= lo && v + 0 <= hi) }' && return 0
  echo "    '${1:-}' is not within $2 to $3"
  return 1
}

# near_bound TOOK BOUND WHAT: a wait that passed after more than half of its
# bound says so ("near a bound"), so that a slow machine shows before a bound
# fails.
near_bound() {
  [ $(($1 * 2)) -gt "$2" ] && echo "    near a bound: ${1}s of ${2}s for: $3"
  return 0
}

# wait_for FILE TEXT [SECONDS=30] [COUNT=1]: waits until the fragment appears
# COUNT times.
wait_for() {
  local file="$1" text="$2" seconds="${3:-30}" count="${4:-1}"
  local start=$SECONDS deadline=$((SECONDS + seconds)) found
  while [ "$SECONDS" -le "$deadline" ]; do
    # Nothing counted while the file does not exist yet (grep prints no count).
    found=$(grep -cF -- "$text" "$file" 2>/dev/null)
    if [ "${found:-0}" -ge "$count" ]; then
      near_bound $((SECONDS - start)) "$seconds" "$text"
      return 0
    fi
    sleep 0.2
  done
  echo "    waited ${seconds}s in vain for $count x in $(basename "$file"): $text"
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

# The lane's own client (ros_client.py) for the `ros2 component` and `ros2
# param` verbs: the same calls and output, but it waits, with a bound, until
# it has discovered the service it calls instead of judging from one look at
# the graph; it uses no ros2 daemon. Scenarios write it `roscli` in a `cli`
# command line.
ROSCLI=(python3 "$LIB_DIR/ros_client.py")

# cli NAME SECONDS COMMAND...: runs a command (ros2 ..., roscli ...) with a
# time bound; its output goes to $WORK/NAME.out (and the status to
# $WORK/NAME.rc), the time it took in whole seconds to $WORK/NAME.time.
cli() {
  local name="$1" seconds="$2"; shift 2
  local start=$SECONDS rc=0
  [ "$1" = roscli ] && { shift; set -- "${ROSCLI[@]}" "$@"; }
  timeout -k 5 "$seconds" "$@" > "$WORK/$name.out" 2>&1 < /dev/null || rc=$?
  echo "$rc" > "$WORK/$name.rc"
  echo $((SECONDS - start)) > "$WORK/$name.time"
  near_bound $((SECONDS - start)) "$seconds" "$name ($*)"
  return 0
}
rc_of() { cat "$WORK/$1.rc"; }

# load_camera SIDE SERIAL ID [ARGS...]: loads a camera component into
# /ComponentManager under the namespace /SIDE with the serial number of its
# camera (30 fps, intra-process on, then ARGS for `ros2 component load`, e.g.
# -p name:=value) and checks that the container gave it the id ID.
load_camera() {
  local side="$1" serial="$2" id="$3"; shift 3
  cli "load_$side" 120 roscli component load /ComponentManager lumo_camera LumoCameraNode \
    -r "__ns:=/$side" -p "serial_number:=$serial" -p frame_rate:=30.0 \
    -p exposure_time:=5000.0 -e use_intra_process_comms:=true "$@"
  check "load of the $side camera" has "$WORK/load_$side.out" "Loaded component $id"
}

# hz NAME TOPIC SECONDS: `ros2 topic hz` for that long (then Ctrl-C), once
# the topic has a publisher; prints the last average it reported.
hz() {
  local name="$1" topic="$2" seconds="$3"
  cli "${name}_publisher" 90 roscli wait-endpoints "$topic" --publishers 1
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

# wait_container NODE [SECONDS=60]: waits until the container node NODE (e.g.
# /ComponentManager) answers a list of its components.
wait_container() {
  local node="$1" seconds="${2:-60}"
  cli component_list_wait $((seconds + 30)) roscli --timeout "$seconds" component list "$node"
  [ "$(rc_of component_list_wait)" = 0 ] && return 0
  echo "    no container $node within ${seconds}s:"
  sed 's/^/    | /' "$WORK/component_list_wait.out"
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
  local start=$SECONDS deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -le "$deadline" ]; do
    if lines_after "$file" "$text" | viewer_frames |
        awk -v w="$windows" '$1 > 0 { n++ } END { exit !(n >= w) }'; then
      near_bound $((SECONDS - start)) "$seconds" "$windows windows with frames after: $text"
      return 0
    fi
    sleep 0.5
  done
  echo "    fewer than $windows windows with frames after: $text"
  return 1
}
