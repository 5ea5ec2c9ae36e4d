#!/usr/bin/env bash
# deskhand on KDE's compositor (headless kwin_wayland), on this machine:
#
#   bench/kde.sh [build-dir] [runs]     (default: build, 15 runs)
#
# A private KDE desktop (scripts/desktop-session --kde) with gtk3-widget-factory. Printed, in ms: the first
# command of the session (a move, which starts the input hub: connecting, authenticating fake input and the
# settle wait), then medians of later moves, clicks (45 ms of them pauses), screenshots (KWin's screenshot
# service, PNG), activations (KWin's window list read and the window activated) and grim-less peers: none,
# KWin offers no screencopy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-15}

if [[ -z ${VELMORA_BENCH_INNER:-} ]]; then
  exec env VELMORA_BENCH_INNER=1 "$root/scripts/desktop-session" --kde --programs "$build" \
    --app gtk3-widget-factory -- bash "$0" "$build" "$runs"
fi

deskhand=$build/bin/deskhand
# Wall time of one command in ms.
time_ms() {
  local start end
  start=$(date +%s%N)
  "$deskhand" "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "first command (hub start): $(time_ms move 700 450) ms"
for name in move click screenshot activate; do
  for ((i = 0; i < runs; i++)); do
    case $name in
      move) time_ms move $((600 + i)) 450 ;;
      click) time_ms click 1300 850 ;;
      screenshot) time_ms screenshot /tmp/velmora-bench-kde.png ;;
      activate) time_ms activate "Widget Factory" ;;
    esac
  done | median | xargs printf "%-10s median %s ms\n" "$name"
done
rm -f /tmp/velmora-bench-kde.png
