#!/usr/bin/env bash
# observe on gtk3-widget-factory (a few hundred accessible objects), on a private desktop, against its
# peers, runs alternated so that both sides of a ratio see the same machine load. Prints two rows:
#   - observe minus its fixed 150 ms settle against one `deskhand screenshot` (whole commands);
#   - observe's enumeration timed in this process (bench/linux/observe_enumeration.cpp: connection up
#     first, settle removed) against the pyatspi walk of the same tree (bench/pyatspi_walk.py, timed
#     inside Python, interpreter start-up excluded).
# Each ratio is the median of the ratios of the alternated pairs.
#
#   bench/observe.sh [BIN_DIR] [RUNS]      (BIN_DIR defaults to build/bin, RUNS to 20)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
runs=${2:-20}
[[ -x $bin/deskhand ]] || { echo "no $bin/deskhand: build it first" >&2; exit 2; }
if [[ -z ${DESKHAND_BENCH_INSIDE:-} ]]; then
  DESKHAND_BENCH_INSIDE=1 exec "$here/scripts/desktop-session" --app gtk3-widget-factory -- bash "$0" "$bin" "$runs"
fi
app=$(pgrep -n -f gtk3-widget-factory)
sleep 1
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
seconds() {
  local s e
  s=$(now)
  "$@" >/dev/null
  e=$(now)
  echo "$e - $s" | bc -l
}
shot=$(mktemp /tmp/observe-bench-XXXXXX.png)
pairs=$(mktemp)
for _ in $(seq "$runs"); do
  o=$(echo "$(seconds "$bin/deskhand" observe --pid "$app" --screenshot "$shot") - 0.150" | bc -l)
  c=$(seconds "$bin/deskhand" screenshot "$shot")
  echo "observe $o $c $(echo "$o / $c" | bc -l)" >>"$pairs"
done
count=$("$bin/deskhand" observe --pid "$app" --screenshot "$shot" | grep -c '"number"')
if [[ -x $bin/bench_observe_enumeration ]]; then
  for _ in $(seq "$runs"); do
    i=$("$bin/bench_observe_enumeration" "$app" | cut -d' ' -f1)
    p=$(/usr/bin/python3 "$here/bench/pyatspi_walk.py" "$app" | cut -d' ' -f1)
    echo "walk $i $p $(echo "$i / $p" | bc -l)" >>"$pairs"
  done
fi
rm -f "$shot"
column() { awk -v row="$1" -v n="$2" '$1 == row {print $n}' "$pairs" | median; }
printf 'elements numbered by observe:  %d\n' "$count"
printf 'observe - settle (median):      %.4f s\n' "$(column observe 2)"
printf 'screenshot command (median):    %.4f s\n' "$(column observe 3)"
printf 'observe - settle vs screenshot: %.2fx (median of %d alternated pairs)\n' "$(column observe 4)" "$runs"
if grep -q '^walk' "$pairs"; then
  printf 'enumeration in-process:         %.4f s\n' "$(column walk 2)"
  printf 'pyatspi walk:                   %.4f s\n' "$(column walk 3)"
  printf 'enumeration vs pyatspi walk:    %.3fx (median of %d alternated pairs)\n' "$(column walk 4)" "$runs"
fi
rm -f "$pairs"
