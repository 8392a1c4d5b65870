#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left alone; the package lists are
# refreshed once per run, and only when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libdsfmt-dev libdb5.3-dev db5.3-util
  libfmt-dev libspdlog-dev
  libgtk2.0-dev xvfb xauth
  bzip2 libbz2-dev libxml2-utils xdotool x11-utils
  strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
