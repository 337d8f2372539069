#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get; otherwise it prints the one line to run and fails.
set -euo pipefail
pkgs=(cmake make g++ pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux
      python3-dbf python3-dbfread libdbd-xbase-perl libsqlite3-dev clang libclang-rt-14-dev clang-format-14
      libcli11-dev nlohmann-json3-dev locales)
if [ "${1:-}" = "--run-only" ]; then
  pkgs=(cmake make g++ pkg-config libncurses-dev libcli11-dev nlohmann-json3-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    apt-get update >/dev/null 2>&1 || true
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
else
  echo "Missing packages. Run once:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
