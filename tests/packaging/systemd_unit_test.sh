#!/usr/bin/env bash
# deskhand-mcp's systemd user unit as `cmake --install` puts it in a scratch prefix: its ExecStart names
# the installed program and uses only variables the unit sets, and `systemd-analyze --user verify` passes
# on it with the example drop-in beside it and says nothing. No running systemd is needed. A unit whose
# program is missing, and a drop-in with a bad line, are reported by the same check, so a pass means the
# unit and the drop-in were read. Exit 77 (skipped) only when systemd-analyze cannot run here.
#   Usage: systemd_unit_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed (scripts/install-deps installs the systemd package)"
  exit 77
fi
# The user manager's verify wants a runtime directory; a private one serves, with no manager running.
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
verify() { systemd-analyze --user --man=no --generators=no verify "$1" 2>&1; }
mkdir -p "$scratch/probe"
printf '[Service]\nExecStart=/bin/true\n' >"$scratch/probe/probe.service"
if ! probe=$(verify "$scratch/probe/probe.service"); then
  echo "SKIP: systemd-analyze verify cannot run here: $probe"
  exit 77
fi

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  exit 1
}
units=$scratch/prefix/lib/systemd/user
unit=$units/deskhand-mcp.service
[[ -f $unit ]] || {
  echo "FAIL: no unit at lib/systemd/user/deskhand-mcp.service"
  exit 1
}
exec_start=$(grep '^ExecStart=' "$unit")
echo "$exec_start"
[[ $exec_start == "ExecStart=$scratch/prefix/bin/deskhand-mcp "* ]] || fail "ExecStart does not name the installed program"
[[ -x $scratch/prefix/bin/deskhand-mcp ]] || fail "the installed program is missing"
for variable in $(grep -o '\${[A-Z_]*}' <<<"$exec_start" | tr -d '${}'); do
  grep -q "^Environment=$variable=" "$unit" || fail "ExecStart uses \${$variable}, which the unit does not set"
done

# The example drop-in, as an image installs it beside the unit.
mkdir -p "$unit.d"
cp "$scratch/prefix/share/doc/deskhand/examples/systemd/deskhand-mcp.service.d/listen.conf" "$unit.d/"
if ! said=$(verify "$unit") || [[ -n $said ]]; then
  fail "systemd-analyze verify: $said"
fi

# The same check catches a missing program and a bad line in the drop-in.
sed "s|^ExecStart=[^ ]*|ExecStart=$scratch/prefix/bin/not-there|" "$unit" >"$scratch/missing.service"
said=$(verify "$scratch/missing.service") && [[ -z $said ]] && fail "verify passed a unit whose program is missing"
echo "Restart=sometimes" >>"$unit.d/listen.conf"
said=$(verify "$unit") || true
grep -q 'listen.conf' <<<"$said" || fail "verify did not read the drop-in: $said"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "OK: the user unit and its example drop-in verify"
