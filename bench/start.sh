#!/usr/bin/env bash
# Bare start-up: `deskhand` with no arguments (it prints its usage error and exits) against `xdotool
# version`, run alternately on a private desktop; medians, and the ratio (goal: 1.0 or less).
#
#   scripts/desktop-session -- bash bench/start.sh BUILD/bin [RUNS]
#
# Then where the start-up goes: the shared objects each loads and the dynamic loader's own count of
# relocations and time (LD_DEBUG=statistics).
set -euo pipefail
bin=${1:?usage: start.sh BUILD/bin [RUNS]}
runs=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }

results=$(python3 "$here/alternate.py" "$runs" 20 "$bin/deskhand" "xdotool version")
deskhand_ms=$(sed -n 1p <<<"$results" | cut -d' ' -f1)
xdotool_ms=$(sed -n 2p <<<"$results" | cut -d' ' -f1)
printf 'bare start   deskhand %6.2f ms   xdotool version %6.2f ms   ratio %.2f (medians of %d alternated runs)\n' \
  "$deskhand_ms" "$xdotool_ms" "$(python3 -c "print($deskhand_ms / $xdotool_ms)")" "$runs"

loader_figures() {  # command...: shared objects loaded, symbol relocations, loader time in cycles
  local stats objects
  stats=$(LD_DEBUG=statistics "$@" 2>&1 >/dev/null || true)
  objects=$(LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true)
  printf '%-22s %3d shared objects  %6d symbol relocations  %6d relative  loader %s cycles\n' "$(basename "$1")" \
    "$objects" "$(grep -m1 'final number of relocations:' <<<"$stats" | awk '{print $NF}')" \
    "$(grep -m1 'number of relative relocations' <<<"$stats" | awk '{print $NF}')" \
    "$(grep -m1 'total startup time' <<<"$stats" | awk '{print $(NF-1)}')"
}
loader_figures "$bin/deskhand"
loader_figures "$(command -v xdotool)" version
