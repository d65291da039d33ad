// The day picture page's script, run by Node's test runner over the golden pages in
// tests/fixtures/flow/day (written by the page's own tests). A small stand-in document
// records what the script writes as markup and as text, and a stand-in timeline library
// records what the script hands to the timeline, so the tests see what a browser would be
// given: markup strings, item contents, tooltips and group labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'fixtures', 'flow', 'day');
const MIN = 60000;
const HOUR = 3600000;

function unescapeHTML(s) {
  return s.replace(/&quot;/g, '"').replace(/&gt;/g, '>').replace(/&lt;/g, '<').replace(/&amp;/g, '&');
}

// The page's data text, its own script (the last script element) and the footer's source.
function pageParts(name) {
  const html = readFileSync(join(fixtures, name), 'utf8');
  const open = '<script type="application/json" id="flow-data">';
  const a = html.indexOf(open) + open.length;
  const data = html.slice(a, html.indexOf('</script>', a));
  const s = html.lastIndexOf('<script>\n') + '<script>\n'.length;
  const script = html.slice(s, html.lastIndexOf('</script>'));
  const source = unescapeHTML(/data-source="([^"]*)"/.exec(html)[1]);
  return { html, data, script, source };
}

class Element {
  constructor(doc, id, attrs = {}) {
    this.doc = doc;
    this.id = id;
    this.attrs = { ...attrs };
    this.markup = '';
    this.text = '';
    this.classes = new Set((attrs.class || '').split(' ').filter(Boolean));
    this.listeners = {};
    this.hidden = false;
    this.checked = !!attrs.checked;
    this.value = '';
    const el = this;
    this.classList = {
      add: (c) => el.classes.add(c),
      remove: (c) => el.classes.delete(c),
      contains: (c) => el.classes.has(c),
      toggle: (c, on) => (on ?? !el.classes.has(c)) ? el.classes.add(c) : el.classes.delete(c),
    };
  }
  set innerHTML(v) {
    this.markup = String(v);
    this.text = unescapeHTML(this.markup.replace(/<[^>]*>/g, ''));
  }
  get innerHTML() {
    return this.markup;
  }
  set textContent(v) {
    this.text = String(v);
    this.markup = this.text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  get textContent() {
    return this.text;
  }
  getAttribute(n) {
    return n in this.attrs ? this.attrs[n] : null;
  }
  setAttribute(n, v) {
    this.attrs[n] = String(v);
  }
  addEventListener(type, f) {
    (this.listeners[type] ||= []).push(f);
  }
  fire(type, event = {}) {
    for (const f of this.listeners[type] || []) f({ target: this, ...event });
  }
  click() {
    this.fire('click');
  }
  closest(selector) {
    return selector === '[data-lane]' && 'data-lane' in this.attrs ? this : null;
  }
  appendChild(child) {
    this.doc.appended.push(child);
  }
  remove() {}
}

function makeDocument(dataText, source) {
  const doc = { elements: {}, appended: [], listeners: {} };
  const el = (id, attrs) => (doc.elements[id] ||= new Element(doc, id, attrs));
  el('flow-data').textContent = dataText;
  el('foot', { 'data-source': source });
  el('f-other', { checked: true });
  el('f-marks', { checked: true });
  el('f-cluster');
  el('h-wait', { class: 'pill' });
  el('editor').hidden = true;
  const ranges = ['day', '2h', '30m', 'now'].map((r) =>
    el('range-' + r, { 'data-range': r, class: r === '30m' ? 'btn on' : 'btn' }));
  return Object.assign(doc, {
    getElementById: (id) => el(id),
    querySelector: (sel) => (sel === '#lanes tbody' ? el('lanes-body') : null),
    querySelectorAll: (sel) => (sel === '[data-range]' ? ranges : []),
    createElement: (tag) => new Element(doc, 'new-' + tag),
    body: new Element(doc, 'body'),
    addEventListener: (type, f) => (doc.listeners[type] ||= []).push(f),
  });
}

// The timeline library as far as the script uses it; it keeps every call.
function makeVis(log) {
  class DataSet {
    constructor(list = []) {
      this.rows = new Map();
      this.add(list);
    }
    add(list) {
      for (const x of [].concat(list)) {
        if (this.rows.has(x.id)) throw new Error('duplicate id ' + x.id);
        this.rows.set(x.id, { ...x });
      }
    }
    update(list) {
      for (const x of [].concat(list)) this.rows.set(x.id, { ...(this.rows.get(x.id) || {}), ...x });
    }
    remove(id) {
      this.rows.delete(id);
    }
    clear() {
      this.rows.clear();
    }
    get(arg) {
      if (arg === undefined) return [...this.rows.values()].map((x) => ({ ...x }));
      if (typeof arg === 'object') return [...this.rows.values()].filter(arg.filter).map((x) => ({ ...x }));
      const x = this.rows.get(arg);
      return x ? { ...x } : null;
    }
  }
  class Timeline {
    constructor(container, items, groups, options) {
      Object.assign(this, { container, items, groups, options, handlers: {}, selection: [], custom: {} });
      log.timeline = this;
    }
    setWindow(start, end) {
      this.window = { start, end };
      for (const f of this.handlers.rangechange || []) f({ start, end });
    }
    getWindow() {
      return this.window;
    }
    moveTo(t) {
      this.movedTo = t;
    }
    addCustomTime(t, id) {
      this.custom[id] = t;
    }
    setCustomTimeTitle(title, id) {
      this.customTitle = { [id]: title };
    }
    getCustomTime(id) {
      return this.custom[id];
    }
    on(event, f) {
      (this.handlers[event] ||= []).push(f);
    }
    setOptions(o) {
      Object.assign(this.options, o);
    }
    setSelection(ids) {
      this.selection = [].concat(ids);
    }
    getSelection() {
      return this.selection;
    }
    focus(ids) {
      this.focused = ids;
    }
    select(id) {
      this.selection = [id];
      for (const f of this.handlers.select || []) f({ items: [id] });
    }
  }
  return { DataSet, Timeline };
}

// Runs the page script over a page's data (changed by `edit` first), with or without the
// timeline library. Returns the document, the timeline and what was alerted and downloaded.
function run(name, { edit, withVis = true, now = Date.now() } = {}) {
  const parts = pageParts(name);
  let dataText = parts.data;
  if (edit) {
    const data = JSON.parse(dataText);
    edit(data);
    dataText = JSON.stringify(data);
  }
  const doc = makeDocument(dataText, parts.source);
  const log = { alerts: [], downloads: [], timers: [], prompts: [] };
  const context = {
    document: doc,
    window: { innerHeight: 1000 },
    alert: (m) => log.alerts.push(m),
    prompt: () => log.prompts.shift(),
    setTimeout: (f) => log.timers.push(f),
    Blob: class {
      constructor(parts) {
        this.text = parts.join('');
      }
    },
    URL: { createObjectURL: (b) => (log.downloads.push(b.text), 'blob:1'), revokeObjectURL() {} },
    Date: class extends Date {
      constructor(...a) {
        if (a.length) super(...a);
        else super(now);
      }
      static now() {
        return now;
      }
    },
  };
  if (withVis) context.vis = makeVis(log);
  vm.runInNewContext(parts.script, context);
  for (const f of log.timers.splice(0)) f();
  return { doc, log, data: JSON.parse(dataText), el: (id) => doc.elements[id] };
}

// Everything handed to the timeline as markup: item contents and tooltips, group labels.
function markupGiven(timeline) {
  const texts = [];
  for (const it of timeline.items.get()) texts.push(it.content, it.title);
  for (const g of timeline.groups.get()) texts.push(g.content);
  return texts.filter((t) => typeof t === 'string');
}

test('without the library the page still fills everything and shows the fallback sentence', () => {
  const { el, data } = run('page_linked.html', { withVis: false });
  assert.equal(el('timeline').textContent,
    'Библиотека таймлайна не загрузилась (нет сети и нет бандла). Данные ниже на месте.');
  assert.equal(el('h-title').textContent, 'Flow · ' + data.day);
  assert.match(el('h-sub').textContent, /^\d\d:\d\d · session 11$/);
  assert.equal(el('h-wait').textContent, '1 wait');
  assert.equal(el('h-wait').classList.contains('zero'), false);
  assert.equal(el('s-queue').textContent, '<b>x</b>waiting · unknown/turn_ended/away');
  assert.equal(el('s-bg').textContent, '<b>x</b>ждёт тебя · 5 с');
  assert.match(el('s-hands').textContent, /^App · a __SOURCE__ b __DATA__ c\d+ м · с \d\d:\d\d · окно без лейна$/);
  assert.match(el('numbers').textContent, /^\d+решений—медиана/);
  assert.ok(el('numbers').textContent.endsWith('1 · бежит 1лейнов'));
  assert.ok(el('missing').textContent.startsWith('Чего на картинке нет, и почему'));
  assert.match(el('lanes-body').textContent, /^7agent<b>x<\/b>unknownturn_endedaway02—\d\d:\d\d—$/);
  assert.equal(el('foot').textContent, 'Tavrel 1.2 (test) · flow_day · всё из store, без модели · ' +
    'слева от красной линии — запись, справа — порядок · vis-timeline 7.7.3 с cdn (нет сети — нет картинки)');
  // The captured texts reach the markup only as text.
  for (const id of ['s-queue', 's-bg', 's-hands', 'lanes-body']) {
    const markup = el(id).innerHTML;
    assert.ok(!markup.includes('<b>x'), id);
    assert.ok(!markup.includes('<img'), id);
  }
});

test('the timeline gets every captured text as text: no element, no request', () => {
  const { log, data } = run('page_bundled.html');
  const given = markupGiven(log.timeline);
  assert.ok(given.length > 10);
  for (const text of given) assert.ok(!/[<>]/.test(text), 'markup handed to the timeline: ' + text);
  // Read back as the browser shows them, the texts are the captured ones.
  const shown = log.timeline.items.get().map((it) => unescapeHTML(it.content || ''));
  for (const title of ['<img src="http://127.0.0.1:9/b">', '<!--<script>', 'a __SOURCE__ b __DATA__ c'])
    assert.ok(shown.some((s) => s.startsWith('App · ' + title)), title);
  assert.ok(log.timeline.groups.get().some((g) => unescapeHTML(g.content) === 'agent · <b>x</b>'));
  const future = log.timeline.items.get('future');
  assert.equal(future.start.valueOf(), data.end);
  assert.equal(future.end.valueOf(), data.dayEnd);
  assert.equal(future.type, 'background');
  assert.equal(log.timeline.options.stack, false);
  assert.equal(log.timeline.options.min.valueOf(), data.dayStart);
  assert.equal('order' in log.timeline.options, false);
});

test('initial range: 30 minutes only on a running day whose axis spans more than 90 minutes', () => {
  const cases = [
    { running: true, span: 90 * MIN, range: 'day' },
    { running: true, span: 91 * MIN, range: '30m' },
    { running: false, span: 5 * HOUR, range: 'day' },
  ];
  for (const c of cases) {
    const { log, el, data } = run('page_bundled.html', {
      edit: (d) => {
        d.running = c.running;
        d.axisTo = d.axisFrom + c.span;
      },
    });
    const w = log.timeline.getWindow();
    if (c.range === 'day') {
      assert.equal(w.start.valueOf(), data.axisFrom);
      assert.equal(w.end.valueOf(), Math.min(data.axisTo + 15 * MIN, data.dayEnd));
    } else {
      assert.equal(w.start.valueOf(), data.end - 30 * MIN);
      assert.equal(w.end.valueOf(), data.end + 4 * MIN);
    }
    assert.equal(el('range-' + c.range).classList.contains('on'), true, JSON.stringify(c));
    for (const other of ['day', '2h', '30m', 'now'].filter((r) => r !== c.range))
      assert.equal(el('range-' + other).classList.contains('on'), false);
  }
});

test('hook texts hide once the view spans more than two hours', () => {
  const { log, el } = run('page_bundled.html');
  const t0 = new Date(1774774800000);
  log.timeline.setWindow(t0, new Date(t0.valueOf() + 2 * HOUR));
  assert.equal(el('timeline').classList.contains('wide'), false);
  log.timeline.setWindow(t0, new Date(t0.valueOf() + 2 * HOUR + 2));
  assert.equal(el('timeline').classList.contains('wide'), true);
  el('range-30m').click();
  assert.equal(el('timeline').classList.contains('wide'), false);
});

test('filters rebuild the shown items from the full set', () => {
  const { log, el } = run('page_bundled.html');
  const all = log.timeline.items.get().length;
  el('f-other').checked = false;
  el('f-other').fire('change');
  assert.ok(log.timeline.items.get().every((it) => it.className !== 'other'));
  el('f-marks').checked = false;
  el('f-marks').fire('change');
  assert.ok(log.timeline.items.get().every((it) => it.type !== 'point'));
  el('f-other').checked = true;
  el('f-marks').checked = true;
  el('f-marks').fire('change');
  assert.equal(log.timeline.items.get().length, all);
});

test('details of an item and of a lane are written as text', () => {
  const { log, el, doc } = run('page_bundled.html');
  log.timeline.select('ep-0');
  assert.match(el('details').textContent, /^чтов руках · окно без лейнатекстApp · <img src="http:\/\/127.0.0.1:9\/b">когда/);
  assert.ok(!el('details').innerHTML.includes('<img'));
  const row = new Element(doc, 'row', { 'data-lane': '7' });
  for (const f of doc.listeners.click) f({ target: row });
  assert.match(el('details').textContent, /^лейн#7 · agent · <b>x<\/b>поляunknown \/ turn_ended \/ away · turn 0открыт\d\d:\d\d · открытходыбежит /);
  assert.deepEqual(log.timeline.selection, ['seg-7-0']);
});

test('golden day: load, save, wrong day, split on an edge', async () => {
  const now = 1774774800123;
  const { log, el, data } = run('page_bundled.html', { now });
  const golden = {
    version: 1, day: data.day, tz: data.tz, dayStart: data.dayStart, dayEnd: data.dayEnd,
    savedAt: '2026-03-29T08:00:00.000Z', build: data.build,
    lanes: [{ id: 'golden-3', title: 'Review <PR>', kind: 'golden' }],
    episodes: [
      { laneId: 'golden-3', class: 'lane', start: data.end - 60000, end: data.end, label: 'Review <PR>' },
      { laneId: null, class: 'other', start: data.end - 600000, end: data.end - 60000, label: '<b>x</b>' },
    ],
  };
  const load = async (text) => {
    el('e-load').fire('change', { target: { files: [{ text: async () => text }], value: 'x' } });
    await new Promise((r) => setImmediate(r));
  };
  await load(JSON.stringify({ ...golden, day: '2026-01-01' }));
  assert.deepEqual(log.alerts, ['Это золотой день другого дня или другой версии']);
  await load('{not json');
  assert.match(log.alerts[1], /^Не смог прочитать файл: SyntaxError/);

  await load(JSON.stringify(golden));
  assert.equal(el('editor').hidden, false);
  assert.equal(el('e-edit').classList.contains('on'), true);
  el('e-save').click();
  const saved = JSON.parse(log.downloads[0]);
  assert.ok(log.downloads[0].endsWith('\n'));
  assert.deepEqual(saved.episodes, [golden.episodes[1], golden.episodes[0]]);
  assert.equal(saved.savedAt, new Date(now).toISOString());
  assert.deepEqual(saved.lanes.map((l) => [l.id, l.title, l.kind]),
    [['lane-7', '<b>x</b>', 'agent'], ['golden-3', 'Review <PR>', 'golden']]);
  for (const text of markupGiven(log.timeline)) assert.ok(!/[<>]/.test(text), text);

  // The red line on an episode's edge does not split it; inside, it does.
  log.timeline.selection = ['gold-1'];
  log.timeline.custom.now = new Date(data.end - 60000);
  el('e-split').click();
  assert.equal(log.alerts.at(-1), 'Поставь красную линию внутри окна (перетащи её)');
  log.timeline.custom.now = new Date(data.end - 30400);
  el('e-split').click();
  assert.equal(log.timeline.items.get('gold-1').end.valueOf(), data.end - 30000);
  assert.equal(log.timeline.items.get('gold-1-s' + now).start.valueOf(), data.end - 30000);

  // A new lane counts on from the highest loaded number.
  log.prompts.push('Новый');
  el('e-new').click();
  assert.ok(log.timeline.groups.get('golden-4'));
  assert.equal(log.timeline.groups.get('golden-4').order, 1004);
});
