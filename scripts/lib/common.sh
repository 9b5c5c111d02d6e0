# Shared by scripts/run, scripts/test and scripts/bench: installs what is
# missing from Debian's packages and configures and builds one build tree.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="${JOBS:-2}"

DEB_PACKAGES=(
  build-essential cmake pkg-config
  ament-cmake python3-catkin-pkg
  librcutils-dev librcpputils-dev libclass-loader-dev libament-index-cpp-dev libconsole-bridge-dev
  libyaml-cpp-dev libgtest-dev libgmock-dev libpng-dev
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

# configure_and_build BUILD_DIR [extra cmake arguments...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DCMAKE_INSTALL_PREFIX="$dir/install" "$@"
  cmake --build "$dir" -j"$JOBS"
  cmake --install "$dir" >/dev/null
}
