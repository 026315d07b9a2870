#!/usr/bin/env bash
# Fails when two folders of src/application include each other's headers,
# directly or through a chain: the folders must form one-way layers.
set -euo pipefail
app="${1:?usage: check-folder-layers.sh <src/application>}"

declare -A deps
for dir in "$app"/*/; do
  name=$(basename "$dir")
  deps[$name]=$(grep -rhoE '#include "application/[a-z_]+/' "$dir" 2>/dev/null |
    sed -E 's|#include "application/([a-z_]+)/|\1|' | sort -u | grep -vx "$name" | tr '\n' ' ' || true)
done

# Depth-first search for a cycle in the folder graph.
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
echo "application folders form one-way layers"
