#!/usr/bin/env bash
# observe on a GTK 3 window holding thousands of buttons in a scrolled grid (tests/linux/apps/
# many_buttons.py, 12 columns of which about 5 are in view), on a private desktop. For each size it
# prints the median time of the whole observe command beyond its fixed 150 ms settle, and how many
# buttons it listed against how many the app itself reports on screen (from its own layout).
#
#   bench/observe-large-tree.sh [BIN_DIR] [RUNS]      (BIN_DIR defaults to build/bin, RUNS to 5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
runs=${2:-5}
[[ -x $bin/deskhand ]] || { echo "no $bin/deskhand: build it first" >&2; exit 2; }
if [[ -z ${DESKHAND_BENCH_INSIDE:-} ]]; then
  DESKHAND_BENCH_INSIDE=1 exec "$here/scripts/desktop-session" -- bash "$0" "$bin" "$runs"
fi
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
shot=$(mktemp /tmp/observe-bench-XXXXXX.png)
printf '%-8s %-22s %s\n' buttons 'observe - settle (s)' 'listed of on screen'
for count in 1000 6000 20000; do
  report=$(mktemp)
  /usr/bin/python3 "$here/tests/linux/apps/many_buttons.py" "$count" --columns 12 >"$report" 2>/dev/null &
  app=$!
  for _ in $(seq 600); do
    xdotool search --onlyvisible --pid "$app" >/dev/null 2>&1 && break
    sleep 0.1
  done
  for _ in $(seq 600); do
    grep -q 'on screen' "$report" && break # the grid's first layout is done
    sleep 0.1
  done
  t=$(for _ in $(seq "$runs"); do
    s=$(now)
    "$bin/deskhand" observe --pid "$app" --screenshot "$shot" >/dev/null
    e=$(now)
    echo "$e - $s - 0.150" | bc -l
  done | median)
  listed=$("$bin/deskhand" observe --pid "$app" --screenshot "$shot" | grep -c '"title" : "Button')
  printf '%-8s %-22.3f %s of %s\n' "$count" "$t" "$listed" "$(grep -o '[0-9]*' "$report" | head -1)"
  rm -f "$report"
  kill "$app" 2>/dev/null
  wait "$app" 2>/dev/null || true
done
rm -f "$shot"
