#!/usr/bin/env bash
# Where observe's time goes on gtk3-widget-factory, on a private desktop:
#   - its phases in one process (bench/linux/observe_phases.cpp);
#   - the processor time each process spends on one walk (bench_observe_enumeration, run RUNS times):
#     the application answering, the accessibility bus daemon routing, the X server (the toolkit asks it
#     for window origins while answering extents), and our whole process. On a 2-core machine the walk
#     cannot take less than the application's own share, nor less than half the sum.
#
#   bench/observe-profile.sh [BIN_DIR] [RUNS]      (BIN_DIR defaults to build/bin, RUNS to 20)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
runs=${2:-20}
[[ -x $bin/bench_observe_phases && -x $bin/bench_observe_enumeration ]] || {
  echo "no $bin/bench_observe_phases: build it first" >&2
  exit 2
}
if [[ -z ${DESKHAND_BENCH_INSIDE:-} ]]; then
  DESKHAND_BENCH_INSIDE=1 exec "$here/scripts/desktop-session" --app gtk3-widget-factory -- bash "$0" "$bin" "$runs"
fi
app=$(pgrep -n -x gtk3-widget-fac)
sleep 1
daemon=$(pgrep -n -f 'dbus-daemon.*accessibility.conf')
xserver=$(pgrep -n Xvfb)
"$bin/bench_observe_phases" "$app" "$runs"

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
"$bin/bench_observe_enumeration" "$app" >/dev/null
a0=$(cpu "$app") d0=$(cpu "$daemon") x0=$(cpu "$xserver")
times=$(mktemp) walks=$(mktemp)
for _ in $(seq "$runs"); do
  /usr/bin/time -a -o "$times" -f '%U %S' "$bin/bench_observe_enumeration" "$app" >>"$walks"
done
a1=$(cpu "$app") d1=$(cpu "$daemon") x1=$(cpu "$xserver")
per() { echo "($2 - $1) * 1000 / $ticks / $runs" | bc -l; }
ours=$(awk -v n="$runs" '{s += $1 + $2} END {print s * 1000 / n}' "$times")
walk=$(awk '{print $1 * 1000}' "$walks" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
printf 'one walk: %.1f ms (median); processor time per walk, ms (means of %d):\n' "$walk" "$runs"
printf '  application %.1f | bus daemon %.1f | X server %.1f | our process, start to exit %.1f\n' \
  "$(per "$a0" "$a1")" "$(per "$d0" "$d1")" "$(per "$x0" "$x1")" "$ours"
rm -f "$times" "$walks"
