#!/usr/bin/env bash
# The Debian package, made by cpack from the normal build and unpacked with dpkg-deb into a scratch
# directory: its dependency line (libraries from shlibdeps, plus the accessibility bus), its exact file
# list with stripped programs, deskhand-mcp's user unit naming the installed program, every manual page
# rendered by man without a warning, bash completion of deskhand's command words and options, and the
# unpacked deskhand-mcp answering a screenshot call through the unpacked deskhand, whose programs find
# their modules in the unpacked tree and load only those their command calls. Runs inside
# scripts/desktop-session.   Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  exit 1
}
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
  echo "FAIL: cpack made no single .deb"
  exit 1
}
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/root"

# --- dependencies: the libraries the programs link, with versions from shlibdeps, and the services
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//')
# (XCB's extensions, libpng and zlib are linked into the programs; libxcb1 stays for the modules.)
for needed in at-spi2-core libc6 libstdc++6 libxcb1 libatspi2.0-0 libsystemd0 libpulse0 libcairo2 libpango-1.0-0 libicu72; do
  grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
grep -q 'libc6 (>= ' <<<"$depends" || fail "libc6 has no version: the dependencies were not computed from the binaries"

# --- files: the four programs and their modules, stripped, deskhand-mcp's user unit and examples; no -sim
# variant, test or benchmark
expected='./usr/bin/deskhand
./usr/bin/deskhand-mcp
./usr/bin/relaypost
./usr/bin/soundpick
./usr/lib/systemd/user/deskhand-mcp.service
./usr/lib/velmora/libvelmora-accessibility.so
./usr/lib/velmora/libvelmora-drawing.so
./usr/lib/velmora/libvelmora-unicode.so
./usr/lib/velmora/libvelmora-wayland.so
./usr/lib/velmora/velmora-input-hub
./usr/share/applications/velmora-deskhand.desktop
./usr/share/applications/velmora-input-hub.desktop
./usr/share/applications/velmora-relaypost.desktop
./usr/share/bash-completion/completions/deskhand
./usr/share/bash-completion/completions/deskhand-mcp
./usr/share/bash-completion/completions/soundpick
./usr/share/doc/deskhand/examples/nginx/deskhand-mcp.conf
./usr/share/doc/deskhand/examples/systemd/deskhand-mcp.service.d/listen.conf
./usr/share/gnome-shell/extensions/velmora-desktop@velmora.org/extension.js
./usr/share/gnome-shell/extensions/velmora-desktop@velmora.org/metadata.json
./usr/share/man/man1/deskhand-mcp.1.gz
./usr/share/man/man1/deskhand.1.gz
./usr/share/man/man1/relaypost.1.gz
./usr/share/man/man1/soundpick.1.gz'
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
echo "$files"
[[ $files == "$expected" ]] || fail "file list: $(diff <(echo "$expected") <(echo "$files") | grep '^[<>]' | tr '\n' ' ')"
# KWin matches a client's executable against Exec: each entry must name the installed program
for entry in deskhand:/usr/bin/deskhand relaypost:/usr/bin/relaypost input-hub:/usr/lib/velmora/velmora-input-hub; do
  grep -qx "Exec=${entry#*:}" "$scratch/root/usr/share/applications/velmora-${entry%%:*}.desktop" ||
    fail "velmora-${entry%%:*}.desktop does not name ${entry#*:}"
done
for program in "$scratch"/root/usr/bin/* "$scratch"/root/usr/lib/velmora/*; do
  readelf -S "$program" | grep -q '\.debug_info' && fail "$(basename "$program") is not stripped"
done

# --- deskhand-mcp's user unit names the program where the package puts it, not the staging directory
grep -q '^ExecStart=/usr/bin/deskhand-mcp ' "$scratch/root/usr/lib/systemd/user/deskhand-mcp.service" ||
  fail "the user unit's ExecStart: $(grep '^ExecStart=' "$scratch/root/usr/lib/systemd/user/deskhand-mcp.service")"

# --- manual pages: each renders without a warning and names its program
for page in "$scratch"/root/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err") || fail "man -l $name failed"
  [[ -s $scratch/man.err ]] && fail "man -l $name warns: $(cat "$scratch/man.err")"
  grep -Eq "^ +$name - " <<<"$text" || fail "man $name has no NAME line"
  grep -q '^SYNOPSIS' <<<"$text" || fail "man $name has no SYNOPSIS"
done

# --- bash completion, as bash-completion loads it: words typed so far -> the candidates
completions=$scratch/root/usr/share/bash-completion/completions/deskhand
complete_words() {
  bash -c 'source "$1"; shift; f=$1; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
           "$f" 2>/dev/null; echo "${COMPREPLY[*]}"' _ "$completions" "$@"
}
check_completion() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [[ $got == "$want" ]] || fail "completion of '${*:2}': '$got', expected '$want'"
}
check_completion "double-click" _deskhand deskhand dou
check_completion "screenshot screenshot-grid" _deskhand deskhand screens
check_completion "--steps --path --hold-seconds --with" _deskhand deskhand drag 1 2 3 4 --
check_completion "--hold-seconds" _deskhand deskhand click 5 6 --h
check_completion "--pid --screenshot" _deskhand deskhand observe -
check_completion "up" _deskhand deskhand scroll u
check_completion "ctrl+shift+pageup ctrl+shift+pagedown" _deskhand deskhand key ctrl+shift+pa
check_completion "--output --input" _soundpick soundpick set -
check_completion "--max-image-size --max-sessions --max-queued-calls" _deskhand_mcp deskhand-mcp --max

# --- one command from the unpacked tree: its deskhand-mcp runs its deskhand for a screenshot
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"package-test","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"screenshot","arguments":{"max_image_size":144}}}' |
  "$scratch/root/usr/bin/deskhand-mcp" >"$scratch/answers" 2>"$scratch/server.log" || fail "deskhand-mcp exited with $?"
python3 - "$scratch/answers" <<'PY' || fail "the unpacked deskhand-mcp did not answer the screenshot: $(head -c 600 "$scratch/answers") $(cat "$scratch/server.log")"
import base64, json, struct, sys
replies = {m["id"]: m for m in map(json.loads, open(sys.argv[1]))}
assert replies[1]["result"]["serverInfo"]["name"] == "deskhand-mcp"
result = replies[2]["result"]
assert result["isError"] is False, result
image = [c for c in result["content"] if c["type"] == "image"][0]
png = base64.b64decode(image["data"])
assert png[:8] == b"\x89PNG\r\n\x1a\n" and png[12:16] == b"IHDR"
width, height = struct.unpack(">II", png[16:24])
assert (width, height) == (144, 90), (width, height)
print("unpacked deskhand-mcp: screenshot", width, "x", height)
PY

# --- the programs themselves need the C library only (soundpick: and libpulse)
for program in deskhand relaypost soundpick; do
  needs=$(readelf -d "$scratch/root/usr/bin/$program" | sed -nE 's/.*Shared library: \[(.*)\]/\1/p' |
    grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libpulse\.so\.0' || true)
  [[ -z $needs ]] || fail "$program needs $(tr '\n' ' ' <<<"$needs")"
done

# --- modules: the unpacked programs open theirs from the unpacked tree, and only when the command calls them
bin=$scratch/root/usr/bin
loaded() {  # command...: the shared objects it loaded, one a line
  LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -nE 's/.*file=([^ ]+) \[0\];  needed by.*/\1/p; s/.*file=([^ ]+) \[0\];  dynamically loaded by.*/\1/p' | sort -u
}
heavy='libvelmora-|libgio|libglib|libgobject|libatspi|libicu|libcairo|libpango'
click_libraries=$(loaded "$bin/deskhand" click 5 5)
grep -E "$heavy" <<<"$click_libraries" && fail "deskhand click loads the accessibility, Unicode or drawing stack"
echo "deskhand click loads $(wc -l <<<"$click_libraries") shared objects"
key_libraries=$(loaded "$bin/deskhand" key ctrl+a)
grep -E "$heavy" <<<"$key_libraries" && fail "deskhand key ctrl+a loads the accessibility, Unicode or drawing stack"
# A key name that is not ASCII is lower-cased by ICU: the module loads and the command answers.
answer=$("$bin/deskhand" key "ctrl+É" 2>&1) || true
grep -q '^{"' <<<"$answer" || fail "deskhand key with a non-ASCII name: $answer"
grep -q 'libvelmora-unicode.so' <<<"$(loaded "$bin/deskhand" key "ctrl+É")" || fail "the Unicode module was not loaded"
grep -E "$heavy" <<<"$(loaded "$bin/deskhand" screenshot "$scratch/plain.png")" && fail "deskhand screenshot loads a module"
grep -q 'libvelmora-drawing.so' <<<"$(loaded "$bin/deskhand" screenshot-grid "$scratch/grid.png" --region 0 0 80 60)" ||
  fail "screenshot-grid did not load the drawing module"
[[ $(head -c 4 "$scratch/grid.png" | tail -c 3) == PNG ]] || fail "screenshot-grid wrote no PNG"
"$bin/deskhand" observe --screenshot "$scratch/observe.png" >"$scratch/observe.json" 2>&1 ||
  fail "the unpacked deskhand observe: $(head -c 600 "$scratch/observe.json")"
grep -q 'libvelmora-accessibility.so' <<<"$(loaded "$bin/deskhand" observe --screenshot "$scratch/observe.png")" ||
  fail "observe did not load the accessibility module"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "package checks passed"
