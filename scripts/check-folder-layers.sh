#!/usr/bin/env bash
# Fails when a layer of src/ includes a header of a layer above it
# (foundation -> graphics -> application -> main, and within graphics the
# device below the renderer and the passes), when a file lies in no layer, or
# when two folders of src/application include each other's headers, directly
# or through a chain.
set -euo pipefail
src="${1:?usage: check-folder-layers.sh <src>}"
src="${src%/}"

# Sets `rank` to the rank of a path below src/; a file may include ranks up to its own.
rank_of() {
  case "$1" in
    foundation/*) rank=0 ;;
    graphics/gpu/*) rank=1 ;;
    graphics/render/* | graphics/passes/*) rank=2 ;;
    application/*) rank=3 ;;
    main/*) rank=4 ;;
    *) rank=-1 ;;
  esac
}

status=0
while IFS= read -r file; do
  path="${file#"$src"/}"
  rank_of "$path"
  own=$rank
  if [ "$own" = -1 ]; then
    echo "$path lies in no layer" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    rank_of "$included"
    # Headers of others (system, third-party) have no rank.
    if [ "$rank" -gt "$own" ]; then
      echo "Upward include: $path includes $included" >&2
      status=1
    fi
  done < <(sed -nE 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*|\1|p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
[ "$status" = 0 ] || exit 1

# The application's folders: depth-first search for a cycle in the folder graph.
app="$src/application"
declare -A deps
for dir in "$app"/*/; do
  [ -d "$dir" ] || continue
  name=$(basename "$dir")
  deps[$name]=$(grep -rhoE '#include "application/[a-z_]+/' "$dir" 2>/dev/null |
    sed -E 's|#include "application/([a-z_]+)/|\1|' | sort -u | grep -vx "$name" | tr '\n' ' ' || true)
done

declare -A state  # 1 on the current path, 2 done
path=()
visit() {
  local node=$1 next
  state[$node]=1
  path+=("$node")
  for next in ${deps[$node]:-}; do
    if [ "${state[$next]:-0}" = 1 ]; then
      echo "Folders include each other: ${path[*]} $next" >&2
      exit 1
    fi
    [ "${state[$next]:-0}" = 2 ] || visit "$next"
  done
  unset 'path[${#path[@]}-1]'
  state[$node]=2
}
for node in "${!deps[@]}"; do
  [ "${state[$node]:-0}" = 2 ] || visit "$node"
done
echo "foundation, graphics and application form one-way layers"
