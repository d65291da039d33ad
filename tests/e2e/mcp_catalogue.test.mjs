// The app host's real catalogue over a sample app database, driven through tavrel-mcp and MCP
// over HTTP by the official MCP client, as an agent drives them. Run by Node's test runner
// with TAVREL_BINARY_DIR naming the build tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const binaryDir = process.env.TAVREL_BINARY_DIR;
assert.ok(binaryDir, 'TAVREL_BINARY_DIR names the build tree');
const mcpProgram = join(binaryDir, 'mcp', 'tavrel-mcp');
const hostProgram = join(binaryDir, 'tests', 'tavrel-test-app-host');
const sampleProgram = join(binaryDir, 'tests', 'tavrel-test-sample-support-dir');
// 2026-09-21T14:13:20Z; the sample's moments lie in the two hours before it.
const NOW = 1790000000000;
const manualFile = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs', 'manual.md');
const sqlite = (db, sql) => execFileSync('sqlite3', [db, sql]).toString().trim();

const RETRIEVAL = ['get_recent_activity', 'get_working_memory', 'search_memory', 'get_snapshots',
  'read_session', 'get_chronicle', 'list_wiki', 'search_wiki', 'get_wiki_page', 'list_followups',
  'search_calls', 'get_call', 'get_time_report', 'list_time_rules', 'read_manual', 'list_work'];

// A sample database in a folder of its own, and the host serving the real catalogue over it.
async function startRealHost(options = [], zone = 'Europe/Berlin') {
  const dir = mkdtempSync(join(tmpdir(), 'tavrel-catalogue-'));
  // The sample cuts its hour summaries in the zone the host answers in.
  const db = execFileSync(sampleProgram, [join(dir, 'support'), '--now', String(NOW), '--privacy-floor'],
    { env: { ...process.env, TZ: zone } }).toString().trim();
  const socket = join(dir, 'tavrel.sock');
  const child = spawn(hostProgram, ['--socket', socket, '--db', db, '--now', String(NOW), ...options],
    { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, TZ: zone } });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.match(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
  });
  const host = {
    dir, db, socket, lines,
    waitFor(match, ms = 10000) {
      const seen = lines.find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        waiters.push({ match, resolve });
        setTimeout(() => reject(new Error(`host never said ${match}`)), ms).unref();
      });
    },
    // The first line from index `from` on that satisfies `match`, waiting for it.
    waitFrom(from, match, ms = 10000) {
      const seen = lines.slice(from).find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        waiters.push({ match, resolve });
        setTimeout(() => reject(new Error(`host never said ${match}`)), ms).unref();
      });
    },
    async stop() {
      child.stdin.end();
      await new Promise((r) => child.on('exit', r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
  await host.waitFor((l) => l === 'ready');
  return host;
}

async function stdioClient(socket, extra = []) {
  const client = new Client({ name: 'catalogue-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: mcpProgram, args: ['--socket', socket, ...extra], stderr: 'ignore' }));
  return client;
}

const text = (result) => result.content[0].text;
const call = (client, name, args = {}) => client.callTool({ name, arguments: args });
// Calls a tool and gives its answer with the host's "result" line for it (kind and summary).
async function callSeen(client, host, name, args = {}) {
  const from = host.lines.length;
  const answer = await call(client, name, args);
  const prefix = `result tool=${name} `;
  const line = await host.waitFrom(from, (l) => l.startsWith(prefix));
  return [answer, line.slice(prefix.length)];
}

// The calls both transports must answer alike.
async function sameAnswers(client, host) {
  const [snaps, snapsSeen] = await callSeen(client, host, 'get_snapshots', { ids: [5, 99, 5] });
  assert.equal(snaps.isError, false);
  const payload = JSON.parse(text(snaps));
  assert.deepEqual(payload.missing, [99]);
  assert.deepEqual(payload.snapshots.map((s) => s.id), [5, 5]);
  assert.equal(payload.snapshots[0].app, 'Terminal');
  assert.equal(payload.snapshots[0].time, '2026-09-21T15:23:20+02:00');
  assert.equal(snapsSeen, 'kind=success summary=2 of 3 snapshot(s), 0 truncated, 1 missing');

  const missing = await call(client, 'read_session', { session_id: 77 });
  assert.equal(missing.isError, true);
  assert.equal(text(missing), 'not_found: read_session: no session with id 77');

  // Waiting for the host's own line of this call keeps it from being taken for a later one.
  const [limit, limitSeen] = await callSeen(client, host, 'search_memory', { query: 'invoice', limit: 101 });
  assert.equal(text(limit), 'invalid_arguments: limit: must be at most 100, got 101');
  assert.equal(limitSeen, 'kind=failure summary=invalid_arguments: limit: must be at most 100, got 101');
}

// The chronicle and follow-ups of the sample, read from the database (host in Europe/Berlin,
// 16:13:20 local): finished hour summaries at 14:00 and 15:00, four follow-ups, one done.
async function memoryAnswers(client, host) {
  const [hourAnswer, hourSeen] = await callSeen(client, host, 'get_chronicle',
    { level: 'hour', date: '2026-09-21T14:40:00+02:00' });
  const hour = JSON.parse(text(hourAnswer));
  assert.deepEqual(Object.keys(hour).sort(), ['built_at', 'built_at_ms', 'found', 'level', 'model',
    'next_step', 'period_end', 'period_end_ms', 'period_start', 'period_start_ms', 'provenance',
    'source_ids', 'source_ids_count', 'source_session_ids', 'source_session_ids_count', 'sources_deleted_since_written',
    'state', 'summary_md', 'topics']);
  assert.equal(hour.found, true);
  assert.equal(hour.level, 'hour');
  assert.equal(hour.period_start, '2026-09-21T14:00:00+02:00');
  assert.equal(hour.period_end, '2026-09-21T14:59:59+02:00');
  assert.equal(hour.period_end_ms - hour.period_start_ms, 3599999);
  assert.equal(hour.summary_md, 'Worked in Safari, Mail.');
  assert.deepEqual(hour.topics, ['work']);
  assert.deepEqual(hour.source_session_ids, [1, 2]);
  assert.equal(hour.state, 'fresh');
  assert.equal(hour.provenance, 'inferred');
  assert.equal(hour.sources_deleted_since_written, false);
  assert.equal(hour.next_step, 'Paraphrase this; open source_session_ids with read_session, then get_snapshots, before quoting or stating a name, number or date.');
  assert.equal(hourSeen, 'kind=success summary=hour summary built from 2 source(s), 2 session(s)');

  // Today is still running: no day row, the two finished hours stand in for it.
  const [dayAnswer, daySeen] = await callSeen(client, host, 'get_chronicle', { level: 'day', date: 'today' });
  const day = JSON.parse(text(dayAnswer));
  assert.equal(day.found, false);
  assert.equal(day.partial, true);
  assert.equal(day.child_level, 'hour');
  assert.equal(day.child_count, 2);
  assert.equal(day.omitted_count, 0);
  assert.deepEqual(day.parts.map((p) => [p.period_start, p.summary_md, p.source_session_count]), [
    ['2026-09-21T14:00:00+02:00', 'Worked in Safari, Mail.', 2],
    ['2026-09-21T15:00:00+02:00', 'Worked in Mail, Terminal, Slack.', 3]]);
  assert.deepEqual(day.source_session_ids, [1, 2, 3, 4]);
  assert.equal(daySeen, 'kind=success summary=no day row yet; 2 hour summary(ies) cover it, 4 session(s)');

  const [nowAnswer, nowSeen] = await callSeen(client, host, 'get_chronicle', { level: 'hour', date: 'now' });
  assert.deepEqual(Object.keys(JSON.parse(text(nowAnswer))).sort(), ['found', 'level', 'next_step', 'partial']);
  assert.equal(nowSeen, 'kind=success summary=no hour chronicle row for that date');

  const [openAnswer, openSeen] = await callSeen(client, host, 'list_followups');
  const open = JSON.parse(text(openAnswer));
  assert.equal(open.status, 'open');
  assert.equal(open.count, 3);
  assert.deepEqual(open.followups.map((f) => f.text), ['Is the new onboarding flow ready for review?',
    'Book the venue for the offsite', "Review the quarterly revenue numbers before Friday's meeting"]);
  assert.deepEqual(open.followups[0], {
    id: open.followups[0].id, kind: 'question', text: 'Is the new onboarding flow ready for review?',
    owner: 'other', counterpart: null, due_hint: 'tomorrow morning', status: 'open', snapshot_id: 8,
    session_id: 4, created_at: '2026-09-21T15:44:20+02:00', created_at_ms: NOW - 29 * 60000,
    updated_at: '2026-09-21T15:44:20+02:00', updated_at_ms: NOW - 29 * 60000 });
  assert.equal(open.followups[1].due_hint, null);
  assert.equal(open.next_step, 'Open snapshot_id with get_snapshots before repeating any of these as a commitment.');
  assert.equal(openSeen, 'kind=success summary=3 open follow-up(s)');

  const [doneAnswer, doneSeen] = await callSeen(client, host, 'list_followups', { status: 'done', limit: 5 });
  const done = JSON.parse(text(doneAnswer));
  assert.deepEqual(done.followups.map((f) => [f.text, f.session_id]), [['Try json.dumps with ensure_ascii=False', 1]]);
  assert.equal(doneSeen, 'kind=success summary=1 done follow-up(s)');
  const [newest] = await callSeen(client, host, 'list_followups', { limit: 1 });
  assert.deepEqual(JSON.parse(text(newest)).followups.map((f) => f.snapshot_id), [8]);
  const [, noneSeen] = await callSeen(client, host, 'list_followups', { status: 'dismissed' });
  assert.equal(noneSeen, 'kind=success summary=0 dismissed follow-up(s)');
}

test('stdio: the 16 retrieval tools of the real catalogue and their answers', async () => {
  const host = await startRealHost();
  const client = await stdioClient(host.socket);
  try {
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), RETRIEVAL);
    const search = listed.tools.find((t) => t.name === 'search_memory');
    assert.equal(search.description, "Use to find where something appeared in the user's history: a phrase they read or wrote, a person's name, an error message, a file name, a decision. Returns the best-matching snapshots with a highlighted excerpt, ids, app, title, URL and time; open get_snapshots before quoting. Terms are ANDed; a trailing * is a prefix search.");
    assert.deepEqual(search.inputSchema.required, ['query']);

    await sameAnswers(client, host);
    await memoryAnswers(client, host);

    const traceFrom = host.lines.length;
    const [foundAnswer, foundSeen] = await callSeen(client, host, 'search_memory', { query: 'quarterly revenue' });
    const found = JSON.parse(text(foundAnswer));
    assert.equal(found.count, 1);
    assert.equal(found.hits[0].app, 'Mail');
    assert.match(found.hits[0].excerpt, /«quarterly»/i);
    assert.equal(foundSeen, 'kind=success summary=1 hit(s) for a 17-character query');
    // A trace names the argument, never its text.
    const trace = await host.waitFrom(traceFrom, (l) => l.startsWith('trace name=search_memory'));
    assert.equal(trace, 'trace name=search_memory arguments=query=<17 chars> result=success');

    const [recentAnswer, recentSeen] = await callSeen(client, host, 'get_recent_activity');
    const recent = JSON.parse(text(recentAnswer));
    assert.equal(recent.minutes, 30);
    assert.equal(recent.to_ms, NOW);
    assert.ok(recent.items.every((i) => i.app !== 'Claude Code'), 'evidence rows stay out');
    assert.match(recentSeen, /^kind=success summary=\d+ snapshot\(s\) in the last 30 min across \d+ app\(s\)$/);

    const [memoryAnswer, memorySeen] = await callSeen(client, host, 'get_working_memory', { hours: 3 });
    const memory = JSON.parse(text(memoryAnswer));
    assert.ok(memory.count >= 1);
    assert.match(memorySeen, /^kind=success summary=\d+ session\(s\) in the last 3h, 0 truncated, 0 omitted, text=true$/);

    const [sessionAnswer, sessionSeen] = await callSeen(client, host, 'read_session', { session_id: 1 });
    const session = JSON.parse(text(sessionAnswer));
    assert.equal(session.session.app_bundle_id, 'com.apple.Safari');
    assert.equal(sessionSeen, 'kind=success summary=session 1: 2 of 2 snapshot(s) in com.apple.Safari, 0 truncated');

    const [calls, callsSeen] = await callSeen(client, host, 'search_calls');
    assert.equal(JSON.parse(text(calls)).count, 0);
    assert.equal(callsSeen, 'kind=success summary=0 recent call(s)');
    assert.equal(text(await call(client, 'get_call', { call_id: 3 })), 'not_found: no call with id 3');

    const report = JSON.parse(text(await call(client, 'get_time_report', { from: 'today', to: 'now' })));
    assert.ok('buckets' in report || 'total_ms' in report, JSON.stringify(report));
    const [, rulesSeen] = await callSeen(client, host, 'list_time_rules');
    assert.match(rulesSeen, /^kind=success /);
    const manual = await call(client, 'read_manual', {});
    assert.match(text(manual), /no manual installed/);
    const work = await call(client, 'list_work', {});
    assert.equal(work.isError, false);

    // Control tools are not listed and not run without control consent.
    const refused = await call(client, 'pause_capture', { duration: '15m' });
    assert.equal(refused.isError, true);
    assert.equal(text(refused), 'not_permitted: pause_capture is a control tool and is not enabled for this mcp client');
    const deletion = await call(client, 'delete_memory', { app: 'com.apple.mail' });
    assert.match(text(deletion), /^not_permitted: delete_memory is a control tool/);
    const adding = await call(client, 'add_work_item', { title: 'Send the invoice' });
    assert.equal(text(adding), "not_permitted: This AI tool may only read the user's list, so nothing was changed; the user can let it change the list in Tavrel \u2192 Integrations \u2192 Advanced.");
  } finally {
    await client.close();
    await host.stop();
  }
});

test('stdio: control and list changes with consent, and the card', async () => {
  const host = await startRealHost(['--control', '--list-changes', '--card', 'approve']);
  const client = await stdioClient(host.socket, ['--allow-control']);
  try {
    const names = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes('add_work_item'));
    const paused = JSON.parse(text(await call(client, 'pause_capture', { duration: '15m' })));
    assert.equal(paused.paused, true);
    assert.equal(paused.until_ms, NOW + 15 * 60000);
    await host.waitFor((l) => l === 'confirm tool=pause_capture');

    const added = JSON.parse(text(await call(client, 'add_work_item', { title: 'Send the invoice' })));
    assert.equal(added.items?.[0]?.added ?? added.tasks?.[0]?.added, true, JSON.stringify(added));
    const listed = JSON.parse(text(await call(client, 'list_work', { scope: 'all' })));
    assert.ok(JSON.stringify(listed).includes('Send the invoice'));
    const done = await call(client, 'update_work_item', { match: 'invoice', verb: 'done' });
    assert.equal(done.isError, false, text(done));
    // The completion names who closed the task: the agent's call stood for the person.
    assert.equal(sqlite(host.db, 'SELECT rule, why, decided FROM work_completions'), 'person|Marked done.|closed');
    const undone = await call(client, 'update_work_item', { verb: 'undo' });
    assert.equal(undone.isError, false, text(undone));
    assert.equal(sqlite(host.db, "SELECT state FROM work_items WHERE title = 'Send the invoice'"), 'queued');
  } finally {
    await client.close();
    await host.stop();
  }
});

test('stdio: deletion, exclusions and the manual with control consent', async () => {
  const host = await startRealHost(['--control', '--card', 'approve', '--manual', manualFile]);
  const client = await stdioClient(host.socket, ['--allow-control']);
  try {
    const before = sqlite(host.db, "SELECT count(*) FROM snapshots WHERE app_bundle_id = 'com.apple.mail'");
    assert.equal(before, '2');
    const empty = await call(client, 'delete_memory', {});
    assert.match(text(empty), /^invalid_arguments: delete_memory: needs at least one filter/);
    const deleteFrom = host.lines.length;
    const deleted = JSON.parse(text(await call(client, 'delete_memory', { app: 'com.apple.mail' })));
    assert.equal(deleted.deleted, 2, JSON.stringify(deleted));
    const asked = await host.waitFrom(deleteFrom, (l) => l.startsWith('result tool=delete_memory kind=needs_confirmation'));
    assert.match(asked, new RegExp(`summary=Permanently delete ${before} snapshot\\(s\\) currently matching`));
    assert.equal(sqlite(host.db, "SELECT count(*) FROM snapshots WHERE app_bundle_id = 'com.apple.mail'"), '0');

    const rules = JSON.parse(text(await call(client, 'list_exclusions', {})));
    const builtin = rules.exclusions.find((r) => r.builtin);
    assert.ok(builtin, JSON.stringify(rules));
    const floor = await call(client, 'remove_exclusion', { id: builtin.id });
    assert.match(text(floor), new RegExp(`^not_permitted: remove_exclusion: exclusion ${builtin.id} is built in`));

    const factFrom = host.lines.length;
    const fact = await call(client, 'set_identity_fact', { category: 'role', fact: 'Works as a solo founder on Tavrel' });
    assert.equal(fact.isError, false, text(fact));
    const prompt = await host.waitFrom(factFrom, (l) => l.startsWith('result tool=set_identity_fact kind=needs_confirmation'));
    assert.match(prompt, /summary=Remember, as something you told me: \u201cWorks as a solo founder on Tavrel\u201d \(role\)\?/);
    assert.equal(sqlite(host.db, 'SELECT category, fact, provenance, user_locked FROM identity_facts'),
      'role|Works as a solo founder on Tavrel|confirmed|1');

    const manual = JSON.parse(text(await call(client, 'read_manual', { section: 'controls' })));
    assert.match(JSON.stringify(manual), /Pausing capture/);
  } finally {
    await client.close();
    await host.stop();
  }
});

test('stdio: times follow the host\'s zone', async () => {
  const host = await startRealHost([], 'Asia/Kolkata');
  const client = await stdioClient(host.socket);
  try {
    const snaps = JSON.parse(text(await call(client, 'get_snapshots', { ids: [5] })));
    assert.equal(snaps.snapshots[0].time, '2026-09-21T18:53:20+05:30');
  } finally {
    await client.close();
    await host.stop();
  }
});

test('stdio: a declined card changes nothing', async () => {
  const host = await startRealHost(['--control', '--card', 'decline']);
  const client = await stdioClient(host.socket, ['--allow-control']);
  try {
    const [asked, askedSeen] = await callSeen(client, host, 'pause_capture', { duration: '1h' });
    await host.waitFor((l) => l === 'confirm tool=pause_capture');
    assert.match(askedSeen, /^kind=needs_confirmation /);
    assert.ok(!host.lines.some((l) => l.startsWith('result tool=pause_capture kind=success')));
    assert.match(text(asked), /^Pause capture until 2026-09-21T17:13:20\+02:00\? .* Tavrel did not run it: the user declined in the app\./);
  } finally {
    await client.close();
    await host.stop();
  }
});

test('HTTP: the same registry answers the same way', async () => {
  const host = await startRealHost(['--http-token', 'cat-t0ken']);
  const portLine = await host.waitFor((l) => l.startsWith('http-port '));
  const url = new URL(`http://127.0.0.1:${portLine.slice(10)}/mcp`);
  const client = new Client({ name: 'catalogue-http', version: '1.0.0' });
  try {
    await client.connect(new StreamableHTTPClientTransport(url, {
      requestInit: { headers: { Authorization: 'Bearer cat-t0ken' } },
    }));
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), RETRIEVAL);
    await sameAnswers(client, host);
    await memoryAnswers(client, host);
  } finally {
    await client.close();
    await host.stop();
  }
});
