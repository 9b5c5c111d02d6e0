#!/usr/bin/env bash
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

# The container's quit path, many times over: `list` and `quit` with no component, with the
# test component and with every PACKAGE:CLASS given, under both executors, the commands read
# from standard input and from a script file. Every run must end by itself (a run that needs
# the timeout is a hang: a stop lost because it came before a thread was waiting for it),
# exit 0 and list what it loaded.
#
#   container_quit_repeat.sh CONTAINER AMENT_PREFIX RUNS [PACKAGE:CLASS]...
#
# RUNS is the number of runs of each case. Empty PACKAGE:CLASS arguments are ignored.
set -u
CONTAINER="$1"
export AMENT_PREFIX_PATH="$2"
RUNS="$3"
shift 3
unset CAMERA_SIM_CONFIG  # the simulated camera's default device
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# A healthy run takes well under a second (a few under sanitizers on a busy machine); a run
# still going after this long waits for something that will not come.
RUN_TIMEOUT=${RUN_TIMEOUT:-60}
MAX_FAILURES=3

# Cases: "NAME|PACKAGE:CLASS ..." (no component: an empty list).
cases=("no component|" "test component|ros2_standin_test:StandinTestPublisher")
for component in "$@"; do
  [ -n "$component" ] && cases+=("${component#*:}|$component")
done

runs=0
hangs=0
failures=0
start=$SECONDS
for mode in single multi; do
  for entry in "${cases[@]}"; do
    name="${entry%%|*}"
    components="${entry#*|}"
    script="$WORK/script.txt"
    : > "$script"
    expected=()
    id=0
    for component in $components; do
      id=$((id + 1))
      echo "load ${component%%:*} ${component#*:}" >> "$script"
      expected+=("Loaded component $id into '/ComponentManager' container node")
    done
    printf 'list\nquit\n' >> "$script"
    args=()
    [ "$mode" = multi ] && args+=(--multi-threaded)
    for ((i = 1; i <= RUNS; i++)); do
      out="$WORK/run.out"
      # Alternate the input: a pipe (read as it comes) and a script file.
      if ((i % 2)); then
        timeout -k 5 "$RUN_TIMEOUT" "$CONTAINER" "${args[@]}" < "$script" > "$out" 2>&1
      else
        timeout -k 5 "$RUN_TIMEOUT" "$CONTAINER" "${args[@]}" "$script" > "$out" 2>&1
      fi
      status=$?
      runs=$((runs + 1))
      problem=""
      if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        hangs=$((hangs + 1))
        problem="did not end within ${RUN_TIMEOUT} s"
      elif [ "$status" -ne 0 ]; then
        problem="exit status $status"
      else
        for text in "${expected[@]}"; do
          grep -qF -- "$text" "$out" || problem="missing '$text'"
        done
        for ((n = 1; n <= id; n++)); do
          grep -qE "^$n  /" "$out" || problem="list does not show component $n"
        done
      fi
      if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "FAILED: $name, $mode-threaded executor, run $i: $problem"
        tail -n 20 "$out" | sed 's/^/  | /'
        if [ "$failures" -ge "$MAX_FAILURES" ]; then
          echo "stopping after $failures failures ($runs runs, $hangs hangs)"
          exit 1
        fi
      fi
    done
    echo "$name, $mode-threaded executor: $RUNS runs"
  done
done
echo "$runs runs in $((SECONDS - start)) s: $failures failed, $hangs hung"
[ "$failures" -eq 0 ]
