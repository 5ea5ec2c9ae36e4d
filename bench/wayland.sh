#!/usr/bin/env bash
# Input and capture on sway against the same on Xvfb and against the Wayland peers, on this machine:
#
#   bench/wayland.sh [build-dir] [runs]     (default: build, 60 runs)
#
# Each desktop is a private headless one (scripts/desktop-session, --wayland for sway) with a zenity entry
# that takes the clicks and keys. Commands run alternately (bench/alternate.py) so that each pair sees the
# same load. Printed per desktop, medians in ms:
# - click: deskhand click's wall time and its overhead (wall time minus the 45 ms of pauses a click makes);
# - key ctrl+a: deskhand key's wall time and overhead (minus its 24 ms), and on sway wtype's same key;
# - screenshot: deskhand screenshot (PNG), and grim (PNG) on sway, scrot on Xvfb.
# Then the ratios: sway over Xvfb for deskhand's overheads and screenshot, deskhand over the peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-60}

if [[ -z ${VELMORA_BENCH_INNER:-} ]]; then
  results=$(mktemp -d /tmp/velmora-bench.XXXXXX)
  chmod 777 "$results"
  trap 'rm -rf "$results"' EXIT
  for session in x11 wayland; do
    flags=()
    [[ $session == wayland ]] && flags=(--wayland)
    env VELMORA_BENCH_INNER=$session VELMORA_BENCH_OUT="$results/$session" \
      "$root/scripts/desktop-session" "${flags[@]}" --app "zenity --entry --text bench" -- \
      bash "$0" "$build" "$runs"
  done
  python3 - "$results" <<'PY'
import sys
def read(name):
    return {k: float(v) for k, v in (l.split() for l in open(f"{sys.argv[1]}/{name}"))}
x, w = read("x11"), read("wayland")
print("%-28s %10s %10s" % ("median ms", "Xvfb", "sway"))
for key in ["click", "click_overhead", "key", "key_overhead", "screenshot", "peer_key", "peer_screenshot"]:
    print("%-28s %10s %10s" % (key, "%.2f" % x[key] if key in x else "-", "%.2f" % w[key] if key in w else "-"))
print("sway/Xvfb click overhead   %.2fx" % (w["click_overhead"] / x["click_overhead"]))
print("sway/Xvfb key overhead     %.2fx" % (w["key_overhead"] / x["key_overhead"]))
print("sway/Xvfb screenshot       %.2fx" % (w["screenshot"] / x["screenshot"]))
print("deskhand key / wtype       %.2fx (sway; wtype has no pauses: compare the overhead too, %.2fx)"
      % (w["key"] / w["peer_key"], w["key_overhead"] / w["peer_key"]))
print("deskhand screenshot / grim %.2fx (sway)" % (w["screenshot"] / w["peer_screenshot"]))
print("deskhand screenshot / scrot %.2fx (Xvfb)" % (x["screenshot"] / x["peer_screenshot"]))
PY
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sleep 1
out=$VELMORA_BENCH_OUT
# Warm up the input path (on Wayland the first command starts the input hub).
"$build/bin/deskhand" click 720 450 >/dev/null
median() { sed -n "${1}p" <<<"$2" | cut -d' ' -f1; }
{
  r=$(python3 "$root/bench/alternate.py" "$runs" 5 "$build/bin/deskhand click 720 450" "$build/bin/deskhand key ctrl+a")
  click=$(median 1 "$r")
  key=$(median 2 "$r")
  echo "click $click"
  echo "click_overhead $(python3 -c "print($click - 45)")"
  echo "key $key"
  echo "key_overhead $(python3 -c "print($key - 24)")"
  if [[ $VELMORA_BENCH_INNER == wayland ]]; then
    r=$(python3 "$root/bench/alternate.py" "$runs" 5 "$build/bin/deskhand screenshot $work/ours.png" \
      "grim -t png $work/grim.png" "wtype -M ctrl -k a -m ctrl")
    echo "peer_screenshot $(median 2 "$r")"
    echo "peer_key $(median 3 "$r")"
  else
    r=$(python3 "$root/bench/alternate.py" "$runs" 5 "$build/bin/deskhand screenshot $work/ours.png" \
      "scrot -o $work/scrot.png")
    echo "peer_screenshot $(median 2 "$r")"
  fi
  echo "screenshot $(median 1 "$r")"
} >"$out"
