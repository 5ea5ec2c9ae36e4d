#!/usr/bin/env bash
# deskhand screenshot against scrot on one headless desktop with gtk3-widget-factory open: the two run
# alternately (bench/alternate.py), so both see the same desktop and machine load; prints the medians,
# the ratio and both files' sizes.
#   bench/screenshot.sh [build-dir] [runs]     (default: build, 40 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-40}

if [[ -z ${VELMORA_BENCH_INNER:-} ]]; then
  exec env VELMORA_BENCH_INNER=1 "$root/scripts/desktop-session" --app gtk3-widget-factory -- bash "$0" "$build" "$runs"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sleep 1

results=$(python3 "$root/bench/alternate.py" "$runs" 5 "$build/bin/deskhand screenshot $out/deskhand.png" \
  "scrot -o $out/scrot.png")
ours=$(sed -n 1p <<<"$results" | cut -d' ' -f1)
theirs=$(sed -n 2p <<<"$results" | cut -d' ' -f1)
size() { stat -c %s "$1"; }
echo "screen $(xdpyinfo | awk '/dimensions:/ {print $2}'), medians of $runs alternated runs"
printf '%-9s %8.2f ms %10d bytes\n' deskhand "$ours" "$(size "$out/deskhand.png")"
printf '%-9s %8.2f ms %10d bytes\n' scrot "$theirs" "$(size "$out/scrot.png")"
awk -v d="$ours" -v s="$theirs" -v db="$(size "$out/deskhand.png")" -v sb="$(size "$out/scrot.png")" \
  'BEGIN {printf "deskhand/scrot: time %.2fx (goal 0.40x), bytes %.2fx\n", d / s, db / sb}'
