#!/usr/bin/env bash
# deskhand-mcp --http under load on loopback, on the simulated desktop (deskhand-mcp-sim, which runs
# deskhand-sim over a world file per call: fast, and the same on any machine): SESSIONS sessions at once
# calling observe, screenshot and click for SECONDS (answers lost, p50/p99 against the same calls over
# stdio, server memory at start and end), then ABANDONED sessions opened and never ended (server memory
# before, after, and once they expired). Details: bench/mcp_http_load.py.
#   bench/mcp-http.sh [build-dir] [seconds] [sessions] [abandoned] [idle-seconds]
#   (default: build, 60 s, 50 sessions, 10000 abandoned, expiring after 60 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
exec python3 "$root/bench/mcp_http_load.py" "$build/bin" --seconds "${2:-60}" --sessions "${3:-50}" \
  --abandoned "${4:-10000}" --idle "${5:-60}"
