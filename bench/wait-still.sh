#!/usr/bin/env bash
# What one poll of `deskhand wait-still` costs: captures of the whole display and of regions with the
# byte comparison, inside a private headless desktop with gtk3-widget-factory on screen (X11; --wayland for
# sway). Usage: bench/wait-still.sh [--wayland] [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
session=()
if [[ ${1:-} == --wayland ]]; then
  session=(--wayland)
  shift
fi
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-200}
cmake --build "$build" --target bench_wait_still_poll >&2
exec "$here/scripts/desktop-session" "${session[@]}" --app gtk3-widget-factory -- \
  bash -c "sleep 2; '$build/bin/bench_wait_still_poll' $runs"
