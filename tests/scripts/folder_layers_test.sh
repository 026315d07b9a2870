#!/usr/bin/env bash
# The folder-layer check passes a one-way tree and fails on each kind of
# upward include, on a file in no layer and on application folders that
# include each other.
set -uo pipefail
check="${1:?usage: folder_layers_test.sh <check-folder-layers.sh>}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
cases=0

# A small one-way tree: every layer includes the one below it.
make_tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src"/{foundation,graphics/gpu,graphics/render,graphics/passes,application/window,application/engine,main}
  echo '#include <vector>' >"$work/src/foundation/record.hpp"
  printf '#include "foundation/record.hpp"\n#include <SDL.h>\n' >"$work/src/graphics/gpu/gpu.cpp"
  printf '#include "graphics/gpu/gpu.hpp"\n#include "graphics/passes/pass.hpp"\n' >"$work/src/graphics/render/engine.cpp"
  printf '#include "graphics/render/engine.hpp"\n#include "imgui_impl_vulkan.h"\n' >"$work/src/graphics/passes/pass.cpp"
  echo '#include "graphics/render/engine.hpp"' >"$work/src/application/window/window.cpp"
  echo '#include "application/window/window.hpp"' >"$work/src/application/engine/engine.cpp"
  echo '#include "application/engine/engine.hpp"' >"$work/src/main/main.cpp"
}

# expect <label> <wanted status> <text the message must hold, or empty>
expect() {
  local label=$1 wanted=$2 text=$3 output status
  cases=$((cases + 1))
  output=$("$check" "$work/src" 2>&1)
  status=$?
  if [ "$status" -ne "$wanted" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$output"; }; then
    echo "FAILED $label: status $status (wanted $wanted), output: $output"
    failed=$((failed + 1))
  else
    echo "ok $label"
  fi
}

make_tree
expect "one-way tree" 0 ""

make_tree
echo '#include "graphics/gpu/gpu.hpp"' >>"$work/src/foundation/record.hpp"
expect "foundation includes graphics" 1 "Upward include: foundation/record.hpp includes graphics/gpu/gpu.hpp"

make_tree
echo '  #  include "application/window/window.hpp"  // data only' >>"$work/src/graphics/gpu/gpu.cpp"
expect "graphics includes application" 1 "Upward include: graphics/gpu/gpu.cpp includes application/window/window.hpp"

make_tree
echo '#include "application/window/window.hpp"' >>"$work/src/graphics/passes/pass.cpp"
expect "passes include application" 1 "graphics/passes/pass.cpp includes application/window/window.hpp"

make_tree
echo '#include "graphics/render/engine.hpp"' >>"$work/src/graphics/gpu/gpu.cpp"
expect "device includes renderer" 1 "graphics/gpu/gpu.cpp includes graphics/render/engine.hpp"

make_tree
echo '#include "main/options.hpp"' >>"$work/src/application/engine/engine.cpp"
expect "application includes main" 1 "application/engine/engine.cpp includes main/options.hpp"

make_tree
echo '#include "application/engine/engine.hpp"' >>"$work/src/application/window/window.cpp"
expect "application folders include each other" 1 "Folders include each other"

make_tree
mkdir -p "$work/src/tools" && echo '' >"$work/src/tools/tool.cpp"
expect "file in no layer" 1 "tools/tool.cpp lies in no layer"

[ "$failed" -eq 0 ] && echo "the check holds in all $cases cases"
