#!/usr/bin/env bash
# Installs the Debian packages korvane builds and tests with, only when some are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libcli11-dev nlohmann-json3-dev libsimdjson-dev libyaml-cpp-dev libtomlplusplus-dev
  libcsv-dev libpcre2-dev libcurl4-openssl-dev libssl-dev libhowardhinnant-date-dev
  libicu-dev libfmt-dev libtbb-dev libgtest-dev libcpp-httplib-dev libbenchmark-dev hyperfine clang-format
  man-db groff-base zsh fish dpkg-dev python3-yaml python3-junitparser
  chromium  # the audit page's test in a headless browser
)
# `install-deps.sh fuzz`: also the compiler and runtime of the libFuzzer harnesses.
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
