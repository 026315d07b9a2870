#!/usr/bin/env bash
# Installs every package the engine, its tools and its tests need. A second run,
# with everything present, installs nothing and touches no package list.
set -euo pipefail

backports_packages=(mesa-vulkan-drivers libgbm-dev libdrm-dev)
packages=(
  libvulkan-dev vulkan-validationlayers vulkan-validationlayers-dev glslc glslang-tools
  spirv-tools libvulkan-volk-dev libsdl2-dev libsdl2-mixer-dev libimgui-dev
  libmeshoptimizer-dev libglm-dev nlohmann-json3-dev libfmt-dev libstb-dev
  libtinygltf-dev xvfb xauth lame cmake g++ libgtest-dev pkg-config
  imagemagick xdotool clang-14 libclang-rt-14-dev
)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# The stable suite's Mesa lacks mesh shaders and descriptor buffers: its
# lavapipe needs a backports build. The newer Mesa must also be the installed one.
mesa_is_backport() {
  dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null | grep -q 'bpo'
}

need_backports=$(missing "${backports_packages[@]}")
need_stable=$(missing "${packages[@]}")
if [ -z "$need_backports" ] && [ -z "$need_stable" ] && mesa_is_backport; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

. /etc/os-release
codename="${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}"
backports="${codename}-backports"

# Derive the backports suite from the machine's own source for the main suite:
# same archive, same keyring, suite name changed.
add_backports() {
  if grep -rqsE "(^|[[:space:]])${backports}([[:space:]]|$)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local uri="" keyring="" f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    uri=$(awk -v s="$codename" '
      /^URIs:/ {u=$2} /^Suites:/ {for (i=2;i<=NF;i++) if ($i==s) found=1}
      /^$/ {if (found && u!="") {print u; exit} u=""; found=0}
      END {if (found && u!="") print u}' "$f")
    keyring=$(awk '/^Signed-By:/ {print $2; exit}' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v s="$codename" '$1=="deb" && $0 !~ /\[/ && $3==s {print $2; exit}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "install-deps: no apt source for ${codename} to derive ${backports} from" >&2; exit 1; }
  {
    echo "Types: deb"
    echo "URIs: ${uri}"
    echo "Suites: ${backports}"
    echo "Components: main"
    [ -n "$keyring" ] && echo "Signed-By: ${keyring}"
  } | $SUDO tee /etc/apt/sources.list.d/velmora-backports.sources >/dev/null
}

add_backports
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends -t "${backports}" "${backports_packages[@]}"
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
