// deskhand-mcp driven by the official MCP TypeScript SDK client over stdio, on the private headless
// desktop, against gtk3-widget-factory: the tools a host sees, observe's text and PNG, a click at the
// center of an element's frame, typing into a field, what the server refuses, a command's error, a
// stopped application, a cancelled call letting go of the button it held, and acting by element number.
// The last cases use the pointer, key and waiting commands behind the newer tools.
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
    'activate', 'audio_devices', 'click', 'cursor_position', 'double_click', 'drag', 'hold_key', 'key',
    'middle_click', 'mouse_down', 'mouse_up', 'move', 'observe', 'read_clipboard', 'right_click', 'screenshot',
    'scroll', 'set_audio_devices', 'triple_click', 'type', 'wait_still', 'zoom',
  ]);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', tool.name);
    assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
    assert.ok(tool.description.length > 60, tool.name);
  }
  // x and y, or an element number: both optional in the schema, the server asks for one of them.
  const click = tools.find((t) => t.name === 'click');
  assert.equal(click.inputSchema.required, undefined);
  assert.equal(click.inputSchema.properties.element.type, 'integer');
  assert.deepEqual(click.inputSchema.dependentRequired, { x: ['y'], y: ['x'] });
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
    [{ name: 'click', arguments: { x: 10 } }, 'x needs y too'],
    [{ name: 'click', arguments: {} }, 'give element (a number from observe) or x and y'],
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

// --- acting by element number

const numbered = (answer, element) => answer.elements.find((e) => e.number === element.number);

test('a compact observe lists one element a line, and a click by number toggles that check box', async () => {
  const result = await call('observe', { pid: factory.pid, format: 'compact' });
  assert.equal(result.isError, false, JSON.stringify(result.content[0]));
  checkPng(result.content[1].data);
  const lines = result.content[0].text.trimEnd().split('\n');
  assert.match(lines[0], /^Screen \d+x\d+ points; picture \d+x\d+ pixels/);
  // The first check button (the third one is drawn inconsistent and does not show a toggle).
  const boxLine = lines.find((l) => / checkbox "checkbutton" \[(un)?selected\] /.test(l));
  assert.ok(boxLine, lines.join('\n'));
  const number = Number(boxLine.split(' ')[0]);
  const was = / \[(\w+)\] /.exec(boxLine)[1];
  // The compact line carries the same frame as the JSON answer, rounded.
  const { answer } = await observe();
  const box = numbered(answer, { number });
  assert.equal(boxLine, `${number} checkbox "checkbutton" [${was}] ${Math.round(box.x)},${Math.round(box.y)} ` +
    `${Math.round(box.width)}x${Math.round(box.height)}`);

  const flipped = was === 'selected' ? 'unselected' : 'selected';
  const clicked = await call('click', { element: number });
  assert.equal(clicked.isError, false, JSON.stringify(clicked.content));
  const c = centre(box);
  assert.equal(clicked.content[0].text, `clicked ${number} checkbox "checkbutton" at (${c.x}, ${c.y})`);
  await eventually(async () => at((await observe()).answer, box)?.state.startsWith(flipped), 'the check box toggles');
  // And back, by the number of the observe just made.
  const again = at((await observe()).answer, box);
  assert.equal((await call('click', { element: again.number })).isError, false);
  await eventually(async () => at((await observe()).answer, box)?.state.startsWith(was), 'the check box toggles back');
});

test('a number the last observe did not list is a tool error that says to observe again', async () => {
  const { answer } = await observe();
  const result = await call('click', { element: answer.elements.length + 1 });
  assert.equal(result.isError, true);
  assert.ok(result.content[0].text.includes(`the last observe listed elements 1 to ${answer.elements.length}`),
    result.content[0].text);
  assert.ok(result.content[0].text.includes('Call observe again'), result.content[0].text);
});

test('type with an element number clicks the field first, then types into it', async () => {
  const { answer } = await observe();
  const field = answer.elements.find((e) => e.role === 'AXTextField' && e.state.includes('value="'));
  assert.ok(field, 'a text field with a value');
  const typed = await call('type', { element: field.number, text: 'by number' });
  assert.equal(typed.isError, false, JSON.stringify(typed.content));
  assert.ok(typed.content[0].text.startsWith(`clicked ${field.number} textfield`), typed.content[0].text);
  assert.ok(typed.content[0].text.endsWith('then typed 9 characters'), typed.content[0].text);
  await eventually(async () => at((await observe()).answer, field)?.state.includes('by number'), 'the field holds the text');
});

// --- The pointer, key and waiting commands behind the newer tools, on the real application.


test('triple-click selects the whole text of a field, so typing replaces it', async () => {
  const { answer } = await observe();
  const field = answer.elements.find((e) => e.role === 'AXTextField' && e.state.includes('value="'));
  assert.ok(field);
  assert.equal((await call('triple_click', { element: field.number })).isError, false);
  assert.equal((await call('type', { text: 'replaced' })).isError, false);
  await eventually(async () => at((await observe()).answer, field)?.state.includes('value="replaced"'),
    'the field holds only the new text');
});

test('shift+click extends a text selection, so typing replaces what it covers', async () => {
  const { answer } = await observe();
  const field = answer.elements.find((e) => e.role === 'AXTextField' && e.state.includes('value="'));
  assert.ok(field);
  const y = field.y + field.height / 2;
  // From the text's start to past its end: the selection covers all of it. (The entry's last few points
  // are its frame, where GTK does not extend a selection.)
  assert.equal((await call('click', { x: field.x + 8, y })).isError, false);
  assert.equal((await call('key', { keys: 'home' })).isError, false);
  assert.equal((await call('click', { x: field.x + field.width * 0.75, y, with: 'shift' })).isError, false);
  assert.equal((await call('type', { text: 'shifted' })).isError, false);
  await eventually(async () => at((await observe()).answer, field)?.state.includes('value="shifted"'),
    'the selected text was replaced');
});

test('mouse_down, move and mouse_up drag a slider', async () => {
  // The vertical scale that draws its value as its title.
  const { answer } = await observe();
  const scale = answer.elements.find((e) => e.role === 'AXSlider' && e.height > e.width && /^\d/.test(e.title));
  assert.ok(scale, 'a vertical scale showing its value');
  const c = centre(scale);
  assert.equal((await call('mouse_down', { x: c.x, y: c.y })).isError, false);
  assert.equal((await call('move', { x: c.x, y: scale.y + scale.height * 0.8 })).isError, false);
  assert.equal((await call('mouse_up', { x: c.x, y: scale.y + scale.height * 0.9 })).isError, false);
  assert.equal(leftButton(), 'up');
  await eventually(async () => at((await observe()).answer, scale)?.title !== scale.title, 'the scale shows another value');
});

test('wait_still settles on a still region and not on a blinking caret', async () => {
  const { answer } = await observe();
  // A plain button holds still; the factory's spinner and progress bars elsewhere keep moving.
  const button = answer.elements.find((e) => e.role === 'AXButton' && e.title !== '' && e.width > 40);
  assert.ok(button, 'a titled button');
  const still = await call('wait_still', {
    timeout_seconds: 5, quiet_ms: 300,
    region: { x: button.x, y: button.y, width: button.width, height: button.height },
  });
  assert.equal(still.isError, false, JSON.stringify(still.content));
  assert.equal(JSON.parse(still.content[0].text).settled, true, still.content[0].text);
  // A caret blinks in a field that was just clicked (GTK blinks for 10 s after input).
  const field = answer.elements.find((e) => e.role === 'AXTextField' && e.state.includes('value="'));
  await call('click', { element: field.number });
  const moving = await call('wait_still', {
    timeout_seconds: 3, quiet_ms: 1500,
    region: { x: field.x, y: field.y, width: field.width, height: field.height },
  });
  assert.equal(moving.isError, false, JSON.stringify(moving.content));
  assert.equal(JSON.parse(moving.content[0].text).settled, false, moving.content[0].text);
});
