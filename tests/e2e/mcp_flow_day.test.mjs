// flow_day in the app host's real catalogue over a sample app database, called by the
// official MCP client through tavrel-mcp as an agent calls it. Run by Node's test runner with
// TAVREL_BINARY_DIR naming the build tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binaryDir = process.env.TAVREL_BINARY_DIR;
assert.ok(binaryDir, 'TAVREL_BINARY_DIR names the build tree');
// 2026-09-21T14:13:20Z (16:13:20 in Berlin); the sample's moments lie in the two hours before.
const NOW = 1790000000000;
const env = { ...process.env, TZ: 'Europe/Berlin' };

async function withHost(extra, body) {
  const dir = mkdtempSync(join(tmpdir(), 'tavrel-flow-day-'));
  const db = execFileSync(join(binaryDir, 'tests', 'tavrel-test-sample-support-dir'),
    [join(dir, 'support'), '--now', String(NOW)], { env }).toString().trim();
  const blocks = join(dir, 'blocks.json');
  writeFileSync(blocks, JSON.stringify([
    { title: 'Standup <b>x</b>', from: NOW - 3600000, to: NOW - 1800000 },
    { title: 'Last week', from: NOW - 7 * 86400000, to: NOW - 7 * 86400000 + 60000 },
  ]));
  const socket = join(dir, 'tavrel.sock');
  const host = spawn(join(binaryDir, 'tests', 'tavrel-test-app-host'),
    ['--socket', socket, '--db', db, '--now', String(NOW), '--flow-day-blocks', blocks, ...extra(dir)],
    { stdio: ['pipe', 'pipe', 'inherit'], env });
  const lines = [];
  await new Promise((resolve) => createInterface({ input: host.stdout }).on('line', (l) => {
    lines.push(l);
    if (l === 'ready') resolve();
  }));
  const client = new Client({ name: 'flow-day-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({
    command: join(binaryDir, 'mcp', 'tavrel-mcp'), args: ['--socket', socket], stderr: 'ignore', env,
  }));
  try {
    await body(client, lines);
  } finally {
    await client.close();
    host.stdin.end();
    await new Promise((r) => host.on('exit', r));
    rmSync(dir, { recursive: true, force: true });
  }
}

const call = (client, args) => client.callTool({ name: 'flow_day', arguments: args });

test('flow_day through tavrel-mcp: today, loose dates, the refusal and the page', async () => {
  await withHost(() => [], async (client, lines) => {
    const listed = (await client.listTools()).tools.find((t) => t.name === 'flow_day');
    assert.deepEqual(listed.inputSchema.properties.date,
      { type: 'string', description: 'YYYY-MM-DD, local. Default today.' });

    const today = await call(client, {});
    assert.equal(today.isError, false);
    const payload = JSON.parse(today.content[0].text);
    assert.deepEqual(Object.keys(payload).sort(), ['day', 'html', 'lanes', 'missing', 'unclaimed_ms', 'waiting']);
    assert.equal(payload.day, '2026-09-21');
    assert.equal(payload.lanes, 0);
    assert.equal(payload.waiting, 0);
    assert.ok(payload.html.startsWith('<!doctype html>'));
    assert.ok(payload.html.includes('<title>Flow · 2026-09-21</title>'));
    // The day's block is in the data, escaped; last week's is not.
    assert.ok(payload.html.includes('Standup \\u003cb\\u003ex\\u003c\\/b\\u003e'));
    assert.ok(!payload.html.includes('Last week'));
    assert.ok(!payload.missing.some((m) => m.startsWith('No calendar blocks')));
    assert.ok(payload.html.includes('vis-timeline 7.7.3 с  (нет сети — нет картинки)'));
    const seen = lines.filter((l) => l.startsWith('result tool=flow_day '));
    assert.match(seen[0], /^result tool=flow_day kind=success summary=2026-09-21: 0 lane\(s\), \d+ ledger row\(s\)$/);

    const loose = JSON.parse((await call(client, { date: '2026-3-7' })).content[0].text);
    assert.equal(loose.day, '2026-03-07');
    assert.ok(loose.missing.includes('No calendar blocks: the calendar is not authorised, or the day has none.'));

    const refused = await call(client, { date: '2026/03/07' });
    assert.equal(refused.isError, true);
    assert.equal(refused.content[0].text, 'invalid_arguments: date takes YYYY-MM-DD, not "2026/03/07".');
  });
});

test('flow_day inlines the library files its host supplies', async () => {
  const assets = (dir) => {
    writeFileSync(join(dir, 'vis-timeline-graph2d.min.js'), '/* library */');
    writeFileSync(join(dir, 'vis-timeline-graph2d.min.css'), '/* sheet */');
    return ['--flow-day-assets', dir];
  };
  await withHost(assets, async (client) => {
    const html = JSON.parse((await call(client, { date: '2026-09-21' })).content[0].text).html;
    assert.ok(html.includes('<script>/* library */</script>'));
    assert.ok(html.includes('<style>/* sheet */</style>'));
    assert.ok(html.includes('data-source="vis-timeline 7.7.3, в бандле"'));
    assert.ok(!html.includes('vis-timeline@'));
  });
});
