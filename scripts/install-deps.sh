#!/usr/bin/env bash
# Installs the Debian packages that building, testing and hosting need.
# Idempotent and quiet when everything is already present. With --fuzz it
# also installs clang 16 and its libFuzzer runtime, which only `make fuzz` needs;
# with --bench the peers and tools that only `make bench` and bench/obj_run.sh
# need (tinyobjloader, the OBJ loading benchmark's peer, and python3).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost-dev libnghttp2-dev
  libcli11-dev nlohmann-json3-dev libtbb-dev libqrencode-dev uuid-dev
  libgtest-dev libbenchmark-dev
  curl nghttp2-client zbar-tools iproute2
  python3  # the misbehaving clients of the hosting tests
)
# Debian 12's clang 14 cannot compile the project; clang 16 can.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(libtinyobjloader-dev python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
