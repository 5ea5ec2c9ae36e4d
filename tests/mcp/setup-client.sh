#!/usr/bin/env bash
# Prepares the MCP client tests in DIR: copies the test files there and installs the SDK with `npm ci`
# from the lock file. npm runs again only when the lock file changes, so later runs need no network.
# Usage: tests/mcp/setup-client.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: setup-client.sh DIR}
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$dir/"
stamp=$dir/node_modules/.installed-from-lock
if ! cmp -s "$dir/package-lock.json" "$stamp"; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
fi
cd "$dir"
echo "node $(node --version), @modelcontextprotocol/sdk $(node -p 'require("./node_modules/@modelcontextprotocol/sdk/package.json").version')"
