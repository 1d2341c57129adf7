# The Debian packages the project plays with, and those its tests need too.
VURO_PLAY_PACKAGES=(
  cmake make g++ pkg-config
  libpng-dev zlib1g-dev libsdl2-dev libgif-dev libcurl4-openssl-dev libsodium-dev
  console-setup-linux
)
# The board's server (vuro-board): HTTP (Boost.Beast, header-only;
# zlib and brotli undo compressed bodies), SQLite, PostgreSQL's client,
# SHA-256 from OpenSSL, the verifier's system-call filter.
VURO_BOARD_PACKAGES=(
  libboost-dev zlib1g-dev libbrotli-dev libsqlite3-dev libpq-dev libssl-dev
  libseccomp-dev
)
VURO_TEST_PACKAGES=(
  "${VURO_BOARD_PACKAGES[@]}" postgresql libcurl4-openssl-dev prometheus nginx
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool imagemagick x11-utils x11-xkb-utils
  file desktop-file-utils appstream man-db lintian dpkg-dev systemd curl
)
# The browser build and its tests (npm comes with nodejs, or on its own).
VURO_WEB_PACKAGES=(
  emscripten node-acorn gzip python3 python3-brotli
)
VURO_WEB_TEST_PACKAGES=(
  chromium nodejs
)

# install_missing_packages PACKAGE...
install_missing_packages() {
  local missing=() package name status
  local -A installed=()
  # One query for them all: a player's every ./play pays for it.
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  for package in "$@"; do
    [ -n "${installed[$package]:-}" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}
