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

# Shared by scripts/run, scripts/test and scripts/bench: installs what is
# missing from Debian's packages, configures and builds one build tree, and
# finds an installed ROS 2 (Humble or Jazzy).

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="${JOBS:-2}"

DEB_PACKAGES=(
  build-essential cmake pkg-config
  ament-cmake python3-catkin-pkg
  librcutils-dev librcpputils-dev libclass-loader-dev libament-index-cpp-dev libconsole-bridge-dev
  libyaml-cpp-dev libgtest-dev libgmock-dev libpng-dev ament-cmake-googletest
)

# The tools that ROS 2's linters (ament_lint_auto, in the real lane's colcon
# test) call. Debian's uncrustify is 0.72, the version ROS 2 Humble's
# uncrustify configuration is written for (Jazzy brings its own 0.78.1, in
# its uncrustify_vendor); the flake8 plugins are those that ROS 2's flake8
# configuration names.
LINT_PACKAGES=(
  cppcheck uncrustify libxml2-utils pydocstyle flake8
  python3-flake8-blind-except python3-flake8-builtins python3-flake8-class-newline
  python3-flake8-comprehensions python3-flake8-deprecated python3-flake8-docstrings
  python3-flake8-import-order python3-flake8-quotes
)

# Installs the packages given (default: DEB_PACKAGES) that are not installed yet.
install_deps() {
  local pkgs=("$@")
  [ ${#pkgs[@]} -gt 0 ] || pkgs=("${DEB_PACKAGES[@]}")
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# mark_build_root DIR: build trees live under DIR inside the source tree; an
# AMENT_IGNORE file there keeps ROS 2's linters (and colcon) out of them.
mark_build_root() {
  mkdir -p "$1"
  [ -e "$1/AMENT_IGNORE" ] || : > "$1/AMENT_IGNORE"
}

# configure_and_build BUILD_DIR [extra cmake arguments...]
configure_and_build() {
  local dir="$1"; shift
  mark_build_root "$(dirname "$dir")"
  # The scripts stream and test the simulated camera, with ROS 2 or without.
  cmake -S "$ROOT" -B "$dir" -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DCMAKE_INSTALL_PREFIX="$dir/install" -DLUMO_CAMERA_SIMULATOR=ON "$@"
  cmake --build "$dir" -j"$JOBS"
  cmake --install "$dir" >/dev/null
}

# find_ros2 DISTRO: prints the setup.bash of an installed ROS 2 of that
# distribution (humble or jazzy), or prints why there is none and fails. In
# order: LUMO_ROS2_SETUP for Humble, LUMO_ROS2_JAZZY_SETUP for Jazzy (the
# setup.bash of any other install), the install of an environment sourced
# with ROS_DISTRO=DISTRO (the prefix on AMENT_PREFIX_PATH that holds rclcpp),
# /opt/ros/DISTRO/setup.bash.
find_ros2() {
  local distro="$1" named_var=LUMO_ROS2_SETUP
  [ "$distro" = humble ] || named_var="LUMO_ROS2_$(tr '[:lower:]' '[:upper:]' <<< "$distro")_SETUP"
  local named="${!named_var:-}"
  if [ -n "$named" ]; then
    if [ -f "$named" ]; then echo "$named"; return 0; fi
    echo "$named_var=$named is no file"
    return 1
  fi
  if [ "${ROS_DISTRO:-}" = "$distro" ]; then
    local prefix prefixes
    IFS=: read -ra prefixes <<< "${AMENT_PREFIX_PATH:-}"
    for prefix in "${prefixes[@]}"; do
      [ -f "$prefix/share/rclcpp/package.xml" ] || continue
      # A merged install holds setup.bash itself, an isolated one a level up.
      if [ -f "$prefix/setup.bash" ]; then echo "$prefix/setup.bash"; return 0; fi
      if [ -f "$prefix/../setup.bash" ]; then
        echo "$(cd "$prefix/.." && pwd)/setup.bash"; return 0
      fi
    done
  fi
  if [ -f "/opt/ros/$distro/setup.bash" ]; then echo "/opt/ros/$distro/setup.bash"; return 0; fi
  echo "no ROS 2 $distro found: no sourced environment with ROS_DISTRO=$distro" \
    "(ROS_DISTRO is '${ROS_DISTRO:-}'), no /opt/ros/$distro/setup.bash, no $named_var"
  return 1
}

# find_ros2_humble: find_ros2 humble (scripts/run and scripts/bench use it).
find_ros2_humble() { find_ros2 humble; }
