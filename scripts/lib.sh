# Shared by the scripts: package installation and builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

BUILD_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libudev-dev
  qt6-base-dev libgl-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libsystemd-dev librsvg2-bin)
# Tests beyond the build: a private D-Bus bus for the sleep inhibitor, the desktop and
# AppStream validators for the installed files, tshark for the Wireshark dissector.
TEST_PACKAGES=(dbus-daemon desktop-file-utils appstream tshark)
# The Debian package: CPack's DEB generator needs file and dpkg-shlibdeps.
PACKAGE_PACKAGES=(dpkg-dev file)
# The Ansible role (deploy/ansible) run against this machine: ansible-core, and python3-apt
# for its apt module.
ANSIBLE_PACKAGES=(ansible-core python3-apt)
# The format and static-analysis gates.
LINT_PACKAGES=(clang-format clang-tidy)
# The windows as a screen reader meets them (tests/app/a11y): the AT-SPI bus and registry,
# Debian's Python binding of it, and a window manager that moves the keyboard focus.
GUI_TEST_PACKAGES=(xvfb xauth fonts-noto-cjk imagemagick at-spi2-core python3-pyatspi
  gir1.2-atspi-2.0 openbox)
VM_PACKAGES=(qemu-system-x86 linux-image-amd64 busybox-static cpio)
# The Windows tool through Wine's HID stack in that machine (tests/vm/run-vm-wine.sh):
# systemd-udevd, from which Wine's winebus learns of new hidraw nodes.
VM_WINE_PACKAGES=(udev)
# The Windows build: MinGW-w64's cross compilers and Windows headers, Wine to run the
# build's programs and tests (GoogleTest, CLI11 and nlohmann-json come from BUILD_PACKAGES),
# NSIS for the installer, msitools (wixl) for the MSI package, osslsigncode and openssl for
# the signatures, and a display for the windows' tests (Xvfb; Wine finds the Japanese and
# Chinese faces of fonts-noto-cjk).
WINDOWS_PACKAGES=(mingw-w64 wine wine64 nsis wixl msitools osslsigncode openssl xvfb xauth
  fonts-noto-cjk)

# Installs the named Debian packages that are missing; runs apt-get update once, only then.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ -z "${ORVANE12_APT_UPDATED:-}" ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    export ORVANE12_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build DIR [cmake args...]
configure_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
}

build() {
  cmake --build "$ROOT/$1" -j "$JOBS" "${@:2}"
}
