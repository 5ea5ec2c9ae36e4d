// deskhand-mcp --http driven by the official MCP TypeScript SDK's Streamable HTTP client on the private
// headless desktop, against gtk3-widget-factory: initialize with a bearer token, list the tools, observe,
// click a check box by its number, and end the session, after which its id is refused.
// VELMORA_BIN_DIR names the built programs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const binDir = process.env.VELMORA_BIN_DIR;
const token = randomBytes(24).toString('hex');

let server;
let serverLog = '';
let endpoint;
let factory;

async function eventually(condition, what) {
  for (let i = 0; i < 50; i++) {
    const value = await condition();
    if (value) return value;
    await sleep(200);
  }
  assert.fail(`never: ${what}`);
}

// The server logs the address it listens on, port included, once it does.
function startServer() {
  server = spawn(`${binDir}/deskhand-mcp`, ['--http', '127.0.0.1:0'], {
    env: { ...process.env, DESKHAND_MCP_TOKEN: token },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    server.stderr.on('data', (chunk) => {
      serverLog += chunk;
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+\/mcp)/.exec(serverLog);
      if (found) resolve(new URL(found[1]));
    });
    server.on('exit', (code) => reject(new Error(`deskhand-mcp ended (${code}): ${serverLog}`)));
  });
}

async function connect(headers) {
  const transport = new StreamableHTTPClientTransport(endpoint, { requestInit: { headers } });
  const client = new Client({ name: 'deskhand-mcp-http-tests', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

async function compactObserve(client) {
  const result = await client.callTool({ name: 'observe', arguments: { pid: factory.pid, format: 'compact' } });
  assert.equal(result.isError, false, JSON.stringify(result.content[0]));
  assert.equal(result.content[1].mimeType, 'image/png');
  return result.content[0].text.trimEnd().split('\n');
}

// The first check button's line: its number, state and frame.
function checkBox(lines) {
  const line = lines.find((l) => / checkbox "checkbutton" \[(un)?selected\] /.test(l));
  if (!line) return undefined;
  return { number: Number(line.split(' ')[0]), state: / \[(\w+)\] /.exec(line)[1], frame: line.split('] ')[1] };
}

before(async () => {
  assert.ok(binDir, 'VELMORA_BIN_DIR names the built programs');
  endpoint = await startServer();
  factory = spawn('gtk3-widget-factory', [], { stdio: 'ignore' });
});

after(async () => {
  factory?.kill('SIGKILL');
  server?.kill('SIGTERM');
});

test('without the token the server answers 401 and starts no session', async () => {
  await assert.rejects(connect({}), (error) => error.code === 401 && /bearer token/.test(error.message));
  const response = await fetch(endpoint, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', Authorization: 'Bearer wrong' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
  });
  assert.equal(response.status, 401);
  assert.equal(response.headers.get('mcp-session-id'), null);
});

test('a session lists the tools, observes, clicks a check box by number and ends', async () => {
  const { client, transport } = await connect({ Authorization: `Bearer ${token}` });
  assert.equal(client.getServerVersion().name, 'deskhand-mcp');
  assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
  const { tools } = await client.listTools();
  for (const name of ['observe', 'click', 'type']) assert.ok(tools.some((t) => t.name === name), name);

  const box = await eventually(async () => checkBox(await compactObserve(client)), 'gtk3-widget-factory shows its check box');
  await sleep(500);  // the first layout settles
  const before = checkBox(await compactObserve(client));
  const clicked = await client.callTool({ name: 'click', arguments: { element: before.number } });
  assert.equal(clicked.isError, false, JSON.stringify(clicked.content));
  assert.match(clicked.content[0].text, new RegExp(`^clicked ${before.number} checkbox "checkbutton" at `));
  const flipped = before.state === 'selected' ? 'unselected' : 'selected';
  await eventually(async () => {
    const now = (await compactObserve(client)).find((l) => l.endsWith(`] ${box.frame}`) && l.includes('"checkbutton"'));
    return now?.includes(`[${flipped}`);
  }, 'the check box toggles');

  const id = transport.sessionId;
  await transport.terminateSession();
  await client.close();
  const response = await fetch(endpoint, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
      Authorization: `Bearer ${token}`, 'Mcp-Session-Id': id, 'MCP-Protocol-Version': '2025-06-18',
    },
    body: JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'ping' }),
  });
  assert.equal(response.status, 404, serverLog);
});
