// tavrel-mcp and MCP over HTTP driven by the official MCP client, as an agent drives them.
// Run by Node's test runner with TAVREL_BINARY_DIR naming the build tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import {
  ResourceUpdatedNotificationSchema,
  ToolListChangedNotificationSchema,
} from '@modelcontextprotocol/sdk/types.js';

const binaryDir = process.env.TAVREL_BINARY_DIR;
assert.ok(binaryDir, 'TAVREL_BINARY_DIR names the build tree');
const mcpProgram = join(binaryDir, 'mcp', 'tavrel-mcp');
const hostProgram = join(binaryDir, 'tests', 'tavrel-test-app-host');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The app host stand-in; `lines` collects its output, `waitFor` waits for a line.
async function startHost(socket, options = []) {
  const child = spawn(hostProgram, ['--socket', socket, ...options], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.match(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  const host = {
    child, lines,
    waitFor(match, ms = 10000) {
      const seen = lines.find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = { match, resolve };
        waiters.push(w);
        setTimeout(() => reject(new Error(`host never said ${match}`)), ms).unref();
      });
    },
    command(text) { child.stdin.write(text + '\n'); },
    async stop() { child.stdin.end(); await new Promise((r) => child.on('exit', r)); },
  };
  await host.waitFor((l) => l === 'ready');
  return host;
}

function folder() {
  const dir = mkdtempSync(join(tmpdir(), 'tavrel-sdk-'));
  return { dir, socket: join(dir, 'tavrel.sock'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

async function stdioClient(socket, extra = []) {
  const client = new Client({ name: 'sdk-e2e', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: mcpProgram, args: ['--socket', socket, ...extra], stderr: 'ignore' });
  await client.connect(transport);
  return client;
}

const text = (result) => result.content[0].text;

test('stdio: tools, calls, confirmation texts and the list resource', async () => {
  const f = folder();
  const host = await startHost(f.socket, ['--control']);
  const client = await stdioClient(f.socket);
  try {
    assert.equal(client.getServerVersion().name, 'tavrel');
    assert.equal(client.getServerVersion().version, '9.9.9-test');
    assert.match(client.getInstructions(), /^Tavrel is the user's own memory of this Mac/);

    const listed = await client.listTools();
    const names = listed.tools.map((t) => t.name);
    assert.deepEqual(names, ['search_memory', 'get_recent_activity', 'get_call', 'slow_echo',
      'wait_for_list_change', 'bench_pack', 'pause_capture', 'list_exclusions']);
    assert.equal(listed.tools[0].description, 'Search what the user has seen on screen (for agents).');
    assert.deepEqual(listed._meta, { tavrel: { schema_version: '2026-10-15' } });

    const found = await client.callTool({ name: 'search_memory', arguments: { query: 'invoice' } });
    assert.equal(found.isError, false);
    const payload = JSON.parse(text(found));
    assert.equal(payload.query, 'invoice');
    assert.equal(payload.caller, 'mcp');
    assert.equal(payload.path, '/Users/me/notes.md');

    const failed = await client.callTool({ name: 'search_memory', arguments: { query: 'missing' } });
    assert.equal(failed.isError, true);
    assert.equal(text(failed), 'not_found: search_memory: no snapshots row with id 7');

    const asked = await client.callTool({ name: 'pause_capture', arguments: {} });
    assert.equal(asked.isError, false);
    assert.equal(text(asked), 'Pause capture for 30 minutes?\n\nTavrel did not run this tool. Control tools '
      + '(pause, exclusions, deletion) need the user\'s confirmation in the Tavrel app, and this client must '
      + 'also have been granted control tools in Settings \u2192 Integrations. Ask the user.');

    const resource = await client.readResource({ uri: 'tavrel://list' });
    assert.equal(resource.contents[0].mimeType, 'application/json');
    assert.deepEqual(JSON.parse(resource.contents[0].text).items, [{ title: 'Send the invoice' }]);
    const resources = await client.listResources();
    assert.deepEqual(resources.resources.map((r) => r.uri), ['tavrel://list']);
  } finally {
    await client.close();
    await host.stop();
    f.remove();
  }
});

test('stdio: --allow-control still leaves the answer to the user', async () => {
  const f = folder();
  const host = await startHost(f.socket, ['--control']);
  const client = await stdioClient(f.socket, ['--allow-control']);
  try {
    const asked = await client.callTool({ name: 'pause_capture', arguments: {} });
    assert.match(text(asked), /^Pause capture for 30 minutes\? Tavrel did not run it\. A control tool over MCP is confirmed by the user in the Tavrel app/);
    assert.match(text(asked), /\n\n--allow-control asked Tavrel to run this, and Tavrel still wants the user's answer in the app/);
    assert.ok(!host.lines.some((l) => l.includes('confirmed=1')));
  } finally {
    await client.close();
    await host.stop();
    f.remove();
  }
});

test('stdio: a subscribed list announces one update per revision rise', async () => {
  const f = folder();
  const host = await startHost(f.socket);
  const client = await stdioClient(f.socket);
  let updates = 0;
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => {
    assert.equal(n.params.uri, 'tavrel://list');
    updates += 1;
  });
  try {
    await client.subscribeResource({ uri: 'tavrel://list' });
    // The first poll only learns the revision.
    const polls = () => host.lines.filter((l) => l.startsWith('invoke tool=wait_for_list_change')).length;
    while (polls() < 1) await sleep(100);
    host.command('bump');
    await host.waitFor((l) => l === 'bumped');
    for (let i = 0; i < 80 && updates === 0; i += 1) await sleep(100);
    assert.equal(updates, 1);
    await sleep(3500);
    assert.equal(updates, 1);
  } finally {
    await client.close();
    await host.stop();
    f.remove();
  }
});

test('stdio: with the app down only the status tool, then one list_changed when it comes up', async () => {
  const f = folder();
  const client = await stdioClient(f.socket);
  let changed = 0;
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => { changed += 1; });
  let host;
  try {
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), ['tavrel_status']);
    const status = await client.callTool({ name: 'tavrel_status', arguments: {} });
    assert.equal(status.isError, true);
    assert.match(text(status), /^Tavrel\.app is not running/);
    host = await startHost(f.socket);
    const started = Date.now();
    while (changed === 0 && Date.now() - started < 8000) await sleep(100);
    assert.equal(changed, 1);
    assert.ok(Date.now() - started < 7500, 'announced within about 5 s');
    await sleep(5500);
    assert.equal(changed, 1);
    const again = await client.listTools();
    assert.ok(again.tools.length > 1);
  } finally {
    await client.close();
    if (host) await host.stop();
    f.remove();
  }
});

test('stdio: a slow tool does not hold back ping', async () => {
  const f = folder();
  const host = await startHost(f.socket);
  const client = await stdioClient(f.socket);
  try {
    let slowDone = false;
    const slow = client.callTool({ name: 'slow_echo', arguments: { ms: 1500 } }).then((r) => { slowDone = true; return r; });
    await host.waitFor((l) => l.startsWith('invoke tool=slow_echo'));
    await client.ping();
    assert.equal(slowDone, false);
    assert.equal(text(await slow), '{"slept_ms":1500}');
  } finally {
    await client.close();
    await host.stop();
    f.remove();
  }
});

test('HTTP: the client initializes, lists and calls with the token', async () => {
  const f = folder();
  const host = await startHost(f.socket, ['--http-token', 'sdk-t0ken']);
  const portLine = host.lines.find((l) => l.startsWith('http-port '));
  const url = new URL(`http://127.0.0.1:${portLine.slice(10)}/mcp`);
  const client = new Client({ name: 'sdk-http', version: '1.0.0' });
  try {
    await client.connect(new StreamableHTTPClientTransport(url, {
      requestInit: { headers: { Authorization: 'Bearer sdk-t0ken' } },
    }));
    const listed = await client.listTools();
    assert.ok(listed.tools.some((t) => t.name === 'search_memory'));
    assert.ok(!listed.tools.some((t) => t.name === 'pause_capture'));
    const found = await client.callTool({ name: 'search_memory', arguments: { query: 'over http' } });
    assert.equal(JSON.parse(text(found)).client, 'http');
    const refused = await client.callTool({ name: 'notify', arguments: {} });
    assert.equal(text(refused), 'not_permitted: action tools are not available over HTTP');

    const stranger = new Client({ name: 'no-token', version: '1.0.0' });
    await assert.rejects(stranger.connect(new StreamableHTTPClientTransport(url)));
  } finally {
    await client.close();
    await host.stop();
    f.remove();
  }
});
