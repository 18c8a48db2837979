#!/usr/bin/env bash
# The one list of what Kestrel needs from Debian 12. Installs what is missing
# when run as root; otherwise prints the command to run.
#
#   scripts/deps.sh          everything: builds, tests, fuzzing, packages, Windows
#   scripts/deps.sh --demo   only what `make demo` needs to build and run the
#                            three programs (kestrel, kestrel-cli, the simulator)
#   scripts/deps.sh --deb    only what `make deb` needs: the Build-Depends of
#                            debian/control (`apt-get build-dep ./`), without
#                            those marked <!nocheck> when DEB_BUILD_OPTIONS or
#                            DEB_BUILD_PROFILES say nocheck
#
# Another package manager run (an unattended upgrade, say) may hold the lock;
# apt-get then waits for it, up to KESTREL_APT_LOCK_WAIT seconds (10 minutes).
set -euo pipefail

# The compiler, CMake and Ninja, Qt and its Japanese texts, CLI11, the Japanese
# font, and unshare and ip, with which the demo runs the simulator in a private
# network namespace.
DEMO_PACKAGES=(
  g++ cmake ninja-build make
  qt6-base-dev libcli11-dev fonts-ipafont-gothic qt6-translations-l10n
  iproute2 util-linux
)

TEST_PACKAGES=(
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev lintian desktop-file-utils man-db bash-completion appstream
  debhelper build-essential
  ansible-core python3-voluptuous
  inetutils-telnetd socat openssh-server openssh-client
  g++-mingw-w64-x86-64-posix googletest wine64 xvfb xauth xdotool zip
  dbus-daemon dbus-bin at-spi2-core python3-dbus python3-gi libx11-dev
  clang-14 libclang-rt-14-dev
)

# `make deb` asks debian/control, through apt, and nothing else.
build_dependencies() {
  local check=() profiles=()
  if [[ " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " == *" nocheck "* ]]; then
    check=(-Pnocheck)
    profiles=(-P nocheck)
  fi
  if command -v dpkg-checkbuilddeps >/dev/null &&
    dpkg-checkbuilddeps "${check[@]}" debian/control 2>/dev/null; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "The package build needs the Build-Depends of debian/control. Install them with:" >&2
    echo "  sudo apt-get build-dep ${profiles[*]} ./" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -q
  apt_get build-dep -y -q "${profiles[@]}" ./
}

case "${1:-}" in
  --demo) PACKAGES=("${DEMO_PACKAGES[@]}") ;;
  --deb) PACKAGES=() ;;
  "") PACKAGES=("${DEMO_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [--demo | --deb]" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

lock_wait=${KESTREL_APT_LOCK_WAIT:-600}

# apt-get that waits while another run holds a lock: dpkg's lock through
# DPkg::Lock::Timeout, the package lists' and the download folder's (which
# apt-get gives up on at once) by trying again until lock_wait has passed.
apt_get() {
  local deadline=$((SECONDS + lock_wait)) errors status
  errors=$(mktemp)
  while :; do
    status=0
    apt-get -o "DPkg::Lock::Timeout=$lock_wait" "$@" 2> >(tee "$errors" >&2) || status=$?
    wait # for tee
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$errors" ||
      [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$errors"
      return "$status"
    fi
    echo "Waiting for the other package manager run to finish..." >&2
    sleep 5
  done
}

if [ "${1:-}" = --deb ]; then
  cd "$(dirname "$0")/.."
  build_dependencies
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Kestrel needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
