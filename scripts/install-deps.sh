#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache lld pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev libfmt-dev libtomlplusplus-dev
  libsdl2-dev libimgui-dev libxxhash-dev libstb-dev zlib1g-dev
  fonts-dejavu-core
  glslang-dev spirv-tools libspirv-cross-c-shared-dev mesa-vulkan-drivers libvulkan-dev
  libsodium-dev libcurl4-openssl-dev libarchive-dev nlohmann-json3-dev openssl libwebp-dev
  libsquish-dev python3-pil
  libgeos-dev libbullet-dev
  libvorbis-dev libogg-dev libavcodec-dev libavutil-dev libavformat-dev libswscale-dev
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
