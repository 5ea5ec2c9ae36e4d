// deskhand-mcp driven by the official MCP TypeScript SDK client over stdio, on the private headless
// desktop, against gtk3-widget-factory: the tools a host sees, observe's text and PNG, a click at the
// center of an element's frame, typing into a field, what the server refuses, a command's error, a
// stopped application, and a cancelled call letting go of the button it held.
// VELMORA_BIN_DIR names the built programs; MCP_TRANSCRIPT, when set, is a file that receives every
// message exchanged (pictures shortened).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { inflateSync } from 'node:zlib';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError, ErrorCode } from '@modelcontextprotocol/sdk/types.js';

const binDir = process.env.VELMORA_BIN_DIR;
const transcript = process.env.MCP_TRANSCRIPT;

let client;
let serverLog = '';
let factory;

function record(direction, message) {
  if (!transcript) return;
  const text = JSON.stringify(message, (key, value) =>
    key === 'data' && typeof value === 'string' && value.length > 60 ? `${value.slice(0, 40)}... (${value.length} chars)` : value);
  appendFileSync(transcript, `${direction} ${text}\n`);
}

async function connect() {
  // The host passes the desktop's environment on: the SDK's default keeps only a few variables.
  const transport = new StdioClientTransport({
    command: `${binDir}/deskhand-mcp`,
    env: { ...process.env },
    stderr: 'pipe',
  });
  transport.stderr.on('data', (chunk) => { serverLog += chunk; });
  const send = transport.send.bind(transport);
  transport.send = (message, options) => { record('->', message); return send(message, options); };
  const mcp = new Client({ name: 'deskhand-mcp-tests', version: '1.0.0' });
  // The client installs its own handler while connecting; ours sees each message first.
  const start = transport.start.bind(transport);
  transport.start = async () => {
    const handler = transport.onmessage;
    transport.onmessage = (message, extra) => { record('<-', message); handler(message, extra); };
    return start();
  };
  await mcp.connect(transport);
  return mcp;
}

// --- pictures

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Checks the whole PNG (signature, every chunk's CRC, the pixel data's size once inflated) and gives its size.
function checkPng(base64) {
  const png = Buffer.from(base64, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], 'PNG signature');
  let offset = 8;
  let header;
  const data = [];
  let ended = false;
  while (offset + 12 <= png.length && !ended) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    assert.equal(png.readUInt32BE(offset + 8 + length), crc32(png.subarray(offset + 4, offset + 8 + length)), `CRC of ${type}`);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9] };
    if (type === 'IDAT') data.push(body);
    ended = type === 'IEND';
    offset += 12 + length;
  }
  assert.ok(header && ended, 'IHDR and IEND present');
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.colour];
  assert.equal(header.depth, 8);
  assert.equal(inflateSync(Buffer.concat(data)).length, header.height * (1 + header.width * channels));
  return { width: header.width, height: header.height };
}

// --- calls

async function call(name, args = {}) {
  return client.callTool({ name, arguments: args });
}

async function observe(args = {}) {
  const result = await call('observe', { pid: factory.pid, ...args });
  assert.equal(result.isError, false, JSON.stringify(result.content[0]));
  assert.equal(result.content.length, 2);
  const [text, image] = result.content;
  assert.equal(text.type, 'text');
  assert.equal(image.type, 'image');
  assert.equal(image.mimeType, 'image/png');
  return { answer: JSON.parse(text.text), picture: checkPng(image.data) };
}

const checkBoxes = (answer, state) =>
  answer.elements.filter((e) => e.role === 'AXCheckBox' && e.title === 'checkbutton' && (!state || e.state === state));
const at = (answer, element) => answer.elements.find((e) => e.x === element.x && e.y === element.y && e.role === element.role);
const centre = (e) => ({ x: e.x + e.width / 2, y: e.y + e.height / 2 });

async function eventually(condition, what) {
  for (let i = 0; i < 50; i++) {
    const value = await condition();
    if (value) return value;
    await sleep(200);
  }
  assert.fail(`never: ${what}`);
}

before(async () => {
  assert.ok(binDir, 'VELMORA_BIN_DIR names the built programs');
  if (transcript) writeFileSync(transcript, '');
  client = await connect();
  factory = spawn('gtk3-widget-factory', [], { stdio: 'ignore' });
  // Up when observe reads its check boxes.
  await eventually(async () => checkBoxes((await observe()).answer).length > 0, 'gtk3-widget-factory shows its check boxes');
  await sleep(500);  // the first layout settles
});

after(async () => {
  factory?.kill('SIGCONT');
  factory?.kill('SIGKILL');
  await client?.close();
});

test('the server names itself and offers every tool with a schema and a description', async () => {
  assert.equal(client.getServerVersion().name, 'deskhand-mcp');
  assert.ok(client.getInstructions().includes('observe'));
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name).sort(), [
    'activate', 'audio_devices', 'click', 'double_click', 'drag', 'key', 'observe', 'read_clipboard',
    'right_click', 'screenshot', 'scroll', 'set_audio_devices', 'type', 'zoom',
  ]);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
    assert.ok(tool.description.length > 60, tool.name);
  }
  const click = tools.find((t) => t.name === 'click');
  assert.deepEqual(click.inputSchema.required, ['x', 'y']);
  assert.equal(tools.find((t) => t.name === 'observe').annotations.readOnlyHint, true);
});

test('observe answers the element list as text and the annotated screen as a PNG, scaled on request', async () => {
  const full = await observe();
  assert.deepEqual(full.picture, full.answer.screen);
  assert.equal(full.answer.picture.points_per_pixel, 1);
  assert.ok(checkBoxes(full.answer).length >= 2);
  for (const e of full.answer.elements) assert.deepEqual(e.center, centre(e), e.title);

  const half = await observe({ max_image_size: Math.max(full.picture.width, full.picture.height) / 2 });
  assert.deepEqual(half.picture, { width: full.picture.width / 2, height: full.picture.height / 2 });
  assert.equal(half.answer.picture.points_per_pixel, 2);
  // Coordinates stay in screen points whatever the picture's size.
  assert.deepEqual(checkBoxes(half.answer).map((e) => [e.x, e.y]), checkBoxes(full.answer).map((e) => [e.x, e.y]));
});

test('a click at the center of an element\'s frame reaches it', async () => {
  const { answer } = await observe();
  const box = checkBoxes(answer, 'unselected')[0];
  assert.ok(box, JSON.stringify(checkBoxes(answer)));
  const result = await call('click', centre(box));
  assert.deepEqual(result, { content: [{ type: 'text', text: '{"success":true}' }], isError: false });
  await eventually(async () => at((await observe()).answer, box)?.state.startsWith('selected'), 'the check box is ticked');
});

test('typed text lands in the field that was clicked', async () => {
  const { answer } = await observe();
  const field = answer.elements.find((e) => e.role === 'AXTextField' && e.state === 'value="entry"');
  assert.ok(field, 'a text field holding "entry"');
  await call('click', centre(field));
  assert.equal((await call('key', { keys: 'ctrl+a' })).isError, false);
  assert.equal((await call('type', { text: 'typed through MCP' })).isError, false);
  await eventually(async () => at((await observe()).answer, field)?.state.includes('value="typed through MCP"'),
    'the field holds the typed text');
});

test('arguments that break a tool\'s schema and unknown tools are refused as invalid params', async () => {
  const cases = [
    [{ name: 'click', arguments: { x: '10', y: 5 } }, 'x must be a number'],
    [{ name: 'click', arguments: { x: 10 } }, 'y is required'],
    [{ name: 'scroll', arguments: { direction: 'sideways' } }, 'direction must be one of'],
    [{ name: 'launch_missiles', arguments: {} }, 'Unknown tool'],
  ];
  for (const [params, message] of cases) {
    await assert.rejects(client.callTool(params), (error) => {
      assert.ok(error instanceof McpError);
      assert.equal(error.code, ErrorCode.InvalidParams);
      assert.ok(error.message.includes(message), error.message);
      return true;
    });
  }
});

test('a command\'s error comes back as a tool error with its message', async () => {
  const result = await call('key', { keys: 'ctrl+nosuchkey' });
  assert.equal(result.isError, true);
  assert.ok(result.content[0].text.startsWith("Failed to simulate key press 'ctrl+nosuchkey'"), result.content[0].text);
});

test('a stopped application does not stop the server', async () => {
  const { answer } = await observe();
  process.kill(factory.pid, 'SIGSTOP');
  try {
    const stuck = await call('observe', { pid: factory.pid });
    assert.equal(stuck.isError, false);
    assert.deepEqual(JSON.parse(stuck.content[0].text).elements, []);
    const box = checkBoxes(answer)[0];
    assert.equal((await call('click', centre(box))).isError, false);
    await client.ping();
  } finally {
    process.kill(factory.pid, 'SIGCONT');
  }
  await eventually(async () => checkBoxes((await observe()).answer).length > 0, 'the application answers again');
});

// The left button of the XTEST pointer, through which deskhand posts: 'down' or 'up'.
function leftButton() {
  const state = execFileSync('xinput', ['--query-state', 'Virtual core XTEST pointer'], { encoding: 'utf8' });
  return /button\[1\]=(\w+)/.exec(state)?.[1];
}

test('a cancelled call is stopped and lets go of the button it held', async () => {
  const { answer } = await observe();
  const controller = new AbortController();
  const pending = client.callTool({ name: 'click', arguments: { ...centre(checkBoxes(answer)[0]), hold_seconds: 20 } },
    undefined, { signal: controller.signal });
  await eventually(() => leftButton() === 'down', 'deskhand holds the button');
  controller.abort('the test changed its mind');
  await assert.rejects(pending);
  await eventually(() => serverLog.includes('click: cancelled after'), 'the server stops the held click');
  // Stopped with SIGTERM first, deskhand let go; a SIGKILL alone would have left the button down.
  await eventually(() => leftButton() === 'up', 'the button is up again');
  await client.ping();
});
