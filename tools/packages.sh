# The Debian packages the project plays with, and those its tests need too.
VURO_PLAY_PACKAGES=(
  cmake make g++ pkg-config
  libpng-dev zlib1g-dev libsdl2-dev libgif-dev libcurl4-openssl-dev libsodium-dev
  console-setup-linux
)
# The world table's server (vuro-board): HTTP, SQLite, PostgreSQL's client,
# SHA-256 from OpenSSL.
VURO_BOARD_PACKAGES=(
  libcpp-httplib-dev libsqlite3-dev libpq-dev libssl-dev
)
VURO_TEST_PACKAGES=(
  "${VURO_BOARD_PACKAGES[@]}" postgresql libcurl4-openssl-dev
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick x11-utils x11-xkb-utils
  file desktop-file-utils appstream man-db lintian dpkg-dev
)
# The browser build and its tests (npm comes with nodejs, or on its own).
VURO_WEB_PACKAGES=(
  emscripten node-acorn gzip python3
)
VURO_WEB_TEST_PACKAGES=(
  chromium nodejs
)

# install_missing_packages PACKAGE...
install_missing_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}
