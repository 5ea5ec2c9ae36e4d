#!/usr/bin/env bash
# Whole-process cost of deskhand's input commands against xdotool, on a private desktop:
#
#   scripts/desktop-session -- bash bench/input.sh BUILD/bin [RUNS]
#
# 1. deskhand click X Y and deskhand key ctrl+a, run alternately with xdotool's click and key: medians of
#    the wall time, and deskhand's overhead, its wall time minus the pauses the command makes by contract
#    (click 45 ms, a combination with one modifier 24 ms; goal: 5 ms or less).
# 2. Typing 1,000 mixed characters (ASCII, accents, quotes, CJK, emoji) into a zenity entry with deskhand
#    type and with xdotool type: characters per second and whether the entry received the text exactly.
set -euo pipefail
bin=${1:?usage: input.sh BUILD/bin [RUNS]}
runs=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A window that takes the clicks and keys, so that nothing else on the desktop reacts to them.
"$bin/xrecorder" >/dev/null &
pids+=($!)
sleep 1

overhead() {  # name, contract pause ms, deskhand command, xdotool command
  local results desk xdo
  results=$(python3 "$here/alternate.py" "$runs" 10 "$3" "$4")
  desk=$(sed -n 1p <<<"$results" | cut -d' ' -f1)
  xdo=$(sed -n 2p <<<"$results" | cut -d' ' -f1)
  printf '%-16s deskhand %7.2f ms  overhead %6.2f ms (goal 5)   xdotool %6.2f ms   (medians of %d alternated runs)\n' \
    "$1" "$desk" "$(python3 -c "print($desk - $2)")" "$xdo" "$runs"
}
overhead "click" 45 "$bin/deskhand click 200 200" "xdotool mousemove 200 200 click 1"
overhead "key ctrl+a" 24 "$bin/deskhand key ctrl+a" "xdotool key ctrl+a"

# Round trips to the X server: the times the process waits for the X socket to answer (the connection's
# set-up included), from strace when it is installed.
round_trips() {  # name, command...
  local name=$1
  shift
  strace -f -qq -e trace=connect,poll -o "$work/trace.txt" "$@" >/dev/null 2>&1 || true
  python3 - "$work/trace.txt" "$name" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
fds = {m.group(1) for l in lines if (m := re.search(r'connect\((\d+), \{sa_family=AF_UNIX, sun_path=@?"[^"]*X11-unix', l))}
waits = sum(1 for l in lines for fd in fds if re.search(r"poll\(\[\{fd=%s, events=POLLIN\}\]" % fd, l))
print("%-16s %d waits for the X server" % (sys.argv[2], waits))
PY
}
if command -v strace >/dev/null; then
  round_trips "click" "$bin/deskhand" click 200 200
  round_trips "key ctrl+a" "$bin/deskhand" key ctrl+a
fi

# The same 1,000 characters every run.
python3 - "$work/text.txt" <<'EOF'
import random, sys
random.seed(1000)
pool = (list("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:'\"!?()-")
        + list("éèàüöäßñçÅÆØœ€“”«»") + [chr(c) for c in range(0x65e5, 0x65e5 + 60)] + ["😀", "🎉", "🚀", "👍"])
open(sys.argv[1], "w").write("".join(random.choice(pool) for _ in range(1000)))
EOF
kill "${pids[0]}" 2>/dev/null || true

type_into_zenity() {  # name, command...; prints chars/s and whether the text arrived intact
  local name=$1
  shift
  zenity --entry --title=bench --text=bench >"$work/out.txt" 2>/dev/null &
  local zp=$!
  pids+=($zp)
  timeout 30 xdotool search --sync --onlyvisible --pid "$zp" >/dev/null || true
  sleep 0.8
  local start end
  start=$(date +%s.%N)
  "$@" "$(cat "$work/text.txt")" >/dev/null || true
  end=$(date +%s.%N)
  xdotool key Return || true
  for _ in $(seq 300); do kill -0 "$zp" 2>/dev/null || break; sleep 0.1; done
  python3 - "$work/text.txt" "$work/out.txt" "$name" "$start" "$end" <<'EOF'
import sys
want = open(sys.argv[1]).read()
got = open(sys.argv[2]).read()[:-1]
secs = float(sys.argv[5]) - float(sys.argv[4])
first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
verdict = "exact" if want == got else "WRONG (%d of %d chars arrived, first difference at %d)" % (len(got), len(want), first)
print("%-24s %8.0f chars/s  %6.2f s  %s" % (sys.argv[3], len(want) / secs, secs, verdict))
EOF
  # Let the desktop digest the keymap changes before the next run.
  sleep 3
}
type_into_zenity "deskhand type" "$bin/deskhand" type
type_into_zenity "xdotool type" xdotool type
type_into_zenity "xdotool type --delay 0" xdotool type --delay 0
