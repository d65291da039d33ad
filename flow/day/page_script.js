// The day picture page's script. It reads the data document from the element "flow-data",
// fills the header, the sidebar, the numbers, the missing list, the lanes table and the
// footer, then draws the timeline with vis-timeline, with zoom ranges, filters, a details
// panel and an editor that corrects the "hands" track and saves it as a golden day file.
//
// Every text from the data is shown as text: markup is built with `esc`, and the timeline
// gets escaped texts for item contents, tooltips and group labels (the library writes them
// as markup), so a captured title such as "<img src=…>" reads as written and loads nothing.
// The script talks to no server; saving is a browser download.
(function () {
  'use strict';

  var D = {};
  try {
    var holder = document.getElementById('flow-data');
    D = JSON.parse((holder && holder.textContent) || '{}') || {};
  } catch (e) {
    D = {};
  }
  var MIN = 60000;
  var HOUR = 3600000;

  function $(id) {
    return document.getElementById(id);
  }

  // A missing value gives an empty text; "&", "<", ">" and '"' become references.
  function esc(v) {
    if (v === undefined || v === null) return '';
    return String(v)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  // Time of day in the page's zone, "HH:MM".
  function tod(ms) {
    var options = { hour: '2-digit', minute: '2-digit', timeZone: D.tz };
    try {
      return new Date(ms).toLocaleTimeString('ru-RU', options);
    } catch (e) {
      delete options.timeZone;
      return new Date(ms).toLocaleTimeString('ru-RU', options);
    }
  }

  // A duration, rounded: "42 с", "7 м", "1 ч 05 м".
  function dur(ms) {
    var s = Math.max(0, Math.round((Number(ms) || 0) / 1000));
    if (s < 60) return s + ' с';
    var m = Math.round(s / 60);
    if (m < 60) return m + ' м';
    var rest = m % 60;
    return Math.floor(m / 60) + ' ч ' + (rest < 10 ? '0' : '') + rest + ' м';
  }

  function arr(v) {
    return Array.isArray(v) ? v : [];
  }

  var lanesByID = {};
  arr(D.lanes).forEach(function (l) {
    lanesByID[l.id] = l;
  });

  // ---- Header --------------------------------------------------------------------------
  $('h-title').textContent = 'Flow · ' + (D.day || '');
  var sub = tod(D.now);
  if (D.session !== undefined && D.session !== null) sub += ' · session ' + D.session;
  if (D.running === false) sub += ' · день закончен';
  $('h-sub').textContent = sub;
  var pill = $('h-wait');
  pill.textContent = (D.waiting || 0) + ' wait';
  if (!D.waiting) pill.classList.add('zero');

  // ---- Sidebar -------------------------------------------------------------------------
  var hands = D.hands || {};
  if (hands.label !== undefined) {
    var tail = hands['class'] === 'other' ? ' · окно без лейна' : hands['class'] === 'drift' ? ' · дрейф' : '';
    $('s-hands').innerHTML =
      '<div class="card ' + esc(hands['class']) + '"><b>' + esc(hands.label) + '</b><div class="sub">' +
      esc(dur(hands.ms) + ' · с ' + tod(hands.since) + tail) + '</div></div>';
  } else {
    $('s-hands').innerHTML = '<div class="card">ничего впереди за последнюю минуту</div>';
  }

  var queue = arr(D.queue);
  var bg = [];
  queue.forEach(function (q) {
    if (q.waiting) bg.push(q);
  });
  queue.forEach(function (q) {
    if (!q.waiting && q.run === 'running') bg.push(q);
  });
  $('s-bg').innerHTML = bg.length
    ? bg
        .map(function (q) {
          if (q.waiting) {
            var line = q.pendingWord || '';
            if (q.pendingSince !== undefined) line += ' · ' + dur(D.end - q.pendingSince);
            return '<div class="card waiting" data-lane="' + esc(q.laneId) + '"><b>' + esc(q.title) +
              '</b><div class="sub">' + esc(line) + '</div></div>';
          }
          return '<div class="card running" data-lane="' + esc(q.laneId) + '"><b>' + esc(q.title) +
            '</b><div class="sub">' + esc('бежит · turn ' + q.turn) + '</div></div>';
        })
        .join('')
    : '<div class="muted">никого</div>';

  $('s-queue').innerHTML = queue.length
    ? queue
        .map(function (q) {
          var line = q.reason + (q.project !== undefined ? ' · ' + q.project : '') + ' · ' + q.run + '/' +
            q.pending + '/' + q.focus;
          return '<li data-lane="' + esc(q.laneId) + '"><b>' + esc(q.title) + '</b><div class="sub">' +
            esc(line) + '</div></li>';
        })
        .join('')
    : '<li class="none">очередь пуста</li>';

  var parked = arr(D.parked);
  $('s-parked').innerHTML = parked.length
    ? '<h2>Парковка</h2>' +
      parked
        .map(function (p) {
          return '<div class="card">' + esc(p.title) + '<div class="sub">' + esc(tod(p.parkedAt)) + '</div></div>';
        })
        .join('')
    : '';

  // ---- Numbers, missing list, table, footer --------------------------------------------
  var n = D.numbers || {};
  var cells = [
    [n.decisions, 'решений'],
    [n.decisionMedianMs !== undefined ? dur(n.decisionMedianMs) : '—', 'медиана'],
    [dur(n.laneMs), 'в лейнах'],
    [dur(n.driftMs), 'дрейф'],
    [dur(n.otherMs), 'без лейна'],
    [n.openDecisions, 'открытых'],
    [n.alertsShown, 'пилюль'],
    [n.lanesPlanned + ' · бежит ' + n.lanesStillRunning, 'лейнов'],
  ];
  $('numbers').innerHTML = cells
    .map(function (c) {
      return '<div class="num"><b>' + esc(c[0]) + '</b><span>' + esc(c[1]) + '</span></div>';
    })
    .join('');

  $('missing').innerHTML =
    '<b>Чего на картинке нет, и почему</b><ul>' +
    arr(D.missing)
      .map(function (m) {
        return '<li>' + esc(m) + '</li>';
      })
      .join('') +
    '</ul>';

  function closeText(l) {
    if (l.closedAt !== undefined && l.closeReason !== undefined) return tod(l.closedAt) + ' · ' + l.closeReason;
    if (l.closedAt !== undefined) return tod(l.closedAt);
    if (l.closeReason !== undefined) return l.closeReason;
    return '—';
  }
  var body = document.querySelector('#lanes tbody');
  body.innerHTML = arr(D.lanes)
    .map(function (l) {
      var row = [l.id, l.kind, l.title, l.run, l.pending, l.focus, l.turn, l.observations,
        l.project !== undefined ? l.project : '—', tod(l.createdAt), closeText(l)];
      return '<tr class="lane-row' + (l.open ? '' : ' closed') + '" data-lane="' + esc(l.id) + '">' +
        row
          .map(function (v) {
            return '<td>' + esc(v) + '</td>';
          })
          .join('') +
        '</tr>';
    })
    .join('');

  var foot = $('foot');
  var source = foot.getAttribute('data-source') || '';
  foot.textContent = 'Tavrel ' + (D.build || '') +
    ' · flow_day · всё из store, без модели · слева от красной линии — запись, справа — порядок · ' + source;

  // ---- Details panel -------------------------------------------------------------------
  function showDetails(rows) {
    $('details').innerHTML =
      '<dl>' +
      rows
        .map(function (r) {
          return '<dt>' + esc(r[0]) + '</dt><dd>' + esc(r[1]) + '</dd>';
        })
        .join('') +
      '</dl>';
  }

  function laneRows(l, withObservations) {
    var rows = [['лейн', '#' + l.id + ' · ' + l.kind + ' · ' + l.title]];
    var fields = l.run + ' / ' + l.pending + ' / ' + l.focus + ' · turn ' + l.turn;
    if (withObservations) fields += ' · наблюдений ' + l.observations;
    rows.push(['поля', fields]);
    return rows;
  }

  // ---- Timeline ------------------------------------------------------------------------
  var area = $('timeline');
  if (typeof vis === 'undefined' || !vis || !vis.Timeline || !vis.DataSet) {
    area.innerHTML = '<div class="fallback">Библиотека таймлайна не загрузилась (нет сети и нет бандла). Данные ниже на месте.</div>';
    return;
  }

  // An item as the timeline gets it: dates, and escaped content and tooltip. `text` keeps
  // the content as written for the details panel and the golden day file.
  function visItem(it) {
    var v = {
      id: it.id,
      group: it.group,
      start: new Date(it.start),
      type: it.type,
      className: it.className,
      content: esc(it.content),
      title: esc(it.title),
      text: it.content,
      kind: it.kind,
      label: it.label,
      laneId: it.laneId,
      choice: it.choice,
      segment: it.segment,
      decision: it.decision,
    };
    if (it.end !== undefined) v.end = new Date(it.end);
    return v;
  }

  var groups = new vis.DataSet(
    arr(D.groups).map(function (g) {
      return {
        id: g.id,
        content: esc(g.content),
        order: g.order,
        className: g.kind + (g.open === false ? ' closed' : ''),
        title: g.content,
        laneId: g.laneId,
      };
    })
  );
  var all = arr(D.items).map(visItem);
  all.push({ id: 'future', start: new Date(D.end), end: new Date(D.dayEnd), type: 'background', className: 'future', content: '' });
  var items = new vis.DataSet(all);

  var timeline = new vis.Timeline(area, items, groups, {
    stack: false,
    orientation: { axis: 'top', item: 'top' },
    showCurrentTime: false,
    zoomMin: 5 * MIN,
    zoomMax: 24 * HOUR,
    min: new Date(D.dayStart),
    max: new Date(D.dayEnd),
    margin: { item: { horizontal: 0, vertical: 6 }, axis: 8 },
    groupHeightMode: 'auto',
    verticalScroll: true,
    maxHeight: Math.round(((typeof window !== 'undefined' && window.innerHeight) || 800) * 0.7),
    tooltip: { followMouse: true, delay: 150 },
    selectable: true,
    multiselect: false,
    editable: false,
    format: { minorLabels: { minute: 'HH:mm', hour: 'HH:mm' }, majorLabels: { hour: 'D MMM', day: 'D MMM' } },
  });
  window.__flowTimeline = timeline;
  timeline.addCustomTime(new Date(D.end), 'now');
  timeline.setCustomTimeTitle(tod(D.end), 'now');

  // Ranges.
  var rangeButtons = document.querySelectorAll('[data-range]');
  function setRange(name) {
    var noAnimation = { animation: false };
    if (name === 'day') timeline.setWindow(new Date(D.axisFrom), new Date(Math.min(D.axisTo + 15 * MIN, D.dayEnd)), noAnimation);
    else if (name === '2h') timeline.setWindow(new Date(D.end - 2 * HOUR), new Date(D.end + 12 * MIN), noAnimation);
    else if (name === '30m') timeline.setWindow(new Date(D.end - 30 * MIN), new Date(D.end + 4 * MIN), noAnimation);
    else if (name === 'now') timeline.moveTo(new Date(D.end), noAnimation);
    for (var i = 0; i < rangeButtons.length; i++) {
      var b = rangeButtons[i];
      if (b.getAttribute('data-range') === name) b.classList.add('on');
      else b.classList.remove('on');
    }
  }
  for (var i = 0; i < rangeButtons.length; i++) {
    (function (b) {
      b.addEventListener('click', function () {
        setRange(b.getAttribute('data-range'));
      });
    })(rangeButtons[i]);
  }
  var initial = D.running === true && D.axisTo - D.axisFrom > 90 * MIN ? '30m' : 'day';
  setRange(initial);
  setTimeout(function () {
    setRange(initial);
  }, 50);

  // Point texts hide while the view spans more than two hours.
  function markWide(start, end) {
    if (end - start > 2 * HOUR + 1) area.classList.add('wide');
    else area.classList.remove('wide');
  }
  timeline.on('rangechange', function (p) {
    markWide(p.start.valueOf(), p.end.valueOf());
  });
  var w = timeline.getWindow();
  markWide(w.start.valueOf(), w.end.valueOf());

  // Filters.
  function applyFilters() {
    var showOther = $('f-other').checked;
    var showMarks = $('f-marks').checked;
    items.clear();
    items.add(
      all.filter(function (it) {
        if (!showOther && it.className === 'other') return false;
        if (!showMarks && it.type === 'point') return false;
        return true;
      })
    );
  }
  $('f-other').addEventListener('change', applyFilters);
  $('f-marks').addEventListener('change', applyFilters);
  $('f-cluster').addEventListener('change', function () {
    if ($('f-cluster').checked) {
      timeline.setOptions({
        stack: true,
        cluster: {
          maxItems: 1,
          titleTemplate: '{count} коротких окон — приблизь колёсиком',
          fitOnDoubleClick: true,
          clusterCriteria: function (a, b) {
            return a.group === 'hands' && b.group === 'hands' && a.type === 'range' && b.type === 'range' &&
              a.className === b.className;
          },
        },
      });
    } else {
      timeline.setOptions({ stack: false, cluster: false });
    }
  });

  // Details.
  function itemWhat(it) {
    if (it.kind === 'episode') {
      var word = { lane: 'окно лейна', other: 'окно без лейна', drift: 'дрейф' }[it.className];
      return 'в руках · ' + (word || it.className);
    }
    if (it.kind === 'segment') return 'лейн · ' + it.segment;
    if (it.kind === 'mark') return it.decision ? 'решение' : 'хук';
    return 'календарь';
  }
  function laneNumber(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' && v.indexOf('lane-') === 0) return Number(v.slice(5));
    return undefined;
  }
  timeline.on('select', function (p) {
    var it = p && p.items && p.items.length ? items.get(p.items[0]) : null;
    if (!it) return;
    var when = tod(it.start.valueOf());
    if (it.end !== undefined) when += '–' + tod(it.end.valueOf()) + ' · ' + dur(it.end - it.start);
    var rows = [['что', itemWhat(it)], ['текст', it.label || it.text || ''], ['когда', when]];
    if (it.choice !== undefined) rows.push(['выбор', it.choice]);
    var lane = lanesByID[laneNumber(it.laneId)];
    if (lane) {
      rows = rows.concat(laneRows(lane, true));
      if (lane.providerSessionId !== undefined) rows.push(['session', lane.providerSessionId]);
    }
    showDetails(rows);
  });

  function showLane(id) {
    var l = lanesByID[id];
    if (!l) return;
    var rows = laneRows(l, false);
    var opened = tod(l.createdAt);
    if (l.closedAt !== undefined) opened += ' → ' + tod(l.closedAt) + (l.closeReason !== undefined ? ' · ' + l.closeReason : '');
    else if (l.open) opened += ' · открыт';
    rows.push(['открыт', opened]);
    var segs = all.filter(function (it) {
      return it.kind === 'segment' && it.laneId === l.id && (it.segment === 'running' || it.segment === 'waiting');
    });
    rows.push([
      'ходы',
      segs.length
        ? segs
            .map(function (s) {
              return (s.segment === 'running' ? 'бежит' : 'ждёт') + ' ' + tod(s.start.valueOf()) + '–' +
                tod(s.end.valueOf()) + ' (' + dur(s.end - s.start) + ')';
            })
            .join('; ')
        : '—',
    ]);
    var marks = all.filter(function (it) {
      return it.kind === 'mark' && it.laneId === l.id;
    });
    rows.push([
      'хуки',
      marks.length
        ? marks
            .map(function (m) {
              return m.text + ' ' + tod(m.start.valueOf());
            })
            .join(', ')
        : '—',
    ]);
    if (l.providerSessionId !== undefined) rows.push(['session', l.providerSessionId]);
    showDetails(rows);
    var ids = segs.map(function (s) {
      return s.id;
    });
    timeline.setSelection(ids);
    if (ids.length) timeline.focus(ids, { zoom: false, animation: false });
  }
  document.addEventListener('click', function (e) {
    var el = e.target && e.target.closest ? e.target.closest('[data-lane]') : null;
    if (el) showLane(Number(el.getAttribute('data-lane')));
  });

  // ---- Golden day editor ---------------------------------------------------------------
  var editing = false;
  var goldenCount = 0;
  var laneSelect = $('e-lane');

  function second(ms) {
    return Math.round(ms / 1000) * 1000;
  }
  function episodes() {
    return items.get({
      filter: function (it) {
        return it.group === 'hands' && it.type === 'range';
      },
    });
  }
  function laneGroups() {
    return groups.get({
      filter: function (g) {
        return g.id !== 'hands' && g.id !== 'calendar';
      },
    });
  }
  function groupTitle(g) {
    var lane = lanesByID[g.laneId];
    return lane ? lane.title : g.title;
  }
  function fillLaneList() {
    var options = '<option value="">без лейна</option>';
    laneGroups().forEach(function (g) {
      options += '<option value="' + esc(g.id) + '">' + esc(groupTitle(g)) + '</option>';
    });
    laneSelect.innerHTML = options;
  }
  function setEditable(on) {
    all.forEach(function (it) {
      it.editable = on && it.kind === 'episode' ? { updateTime: true, updateGroup: false, remove: false } : false;
    });
    items.update(
      items.get().map(function (it) {
        return {
          id: it.id,
          editable: on && it.kind === 'episode' ? { updateTime: true, updateGroup: false, remove: false } : false,
        };
      })
    );
  }
  // Keeps the copy the filters rebuild from in step with the shown set.
  function keep(it) {
    var found = false;
    for (var i = 0; i < all.length; i++) {
      if (all[i].id === it.id) {
        all[i] = it;
        found = true;
      }
    }
    if (!found) all.push(it);
    items.update(it);
  }
  function drop(id) {
    all = all.filter(function (it) {
      return it.id !== id;
    });
    items.remove(id);
  }
  function setEditing(on) {
    editing = on;
    $('editor').hidden = !on;
    if (on) $('e-edit').classList.add('on');
    else $('e-edit').classList.remove('on');
    timeline.setOptions({
      editable: on ? { updateTime: true, updateGroup: false, remove: false, add: false } : false,
      snap: function (date) {
        return new Date(second(date.valueOf()));
      },
      onMove: function (item, callback) {
        if (!editing || item.kind !== 'episode') return callback(null);
        item.start = new Date(second(item.start.valueOf()));
        item.end = new Date(second(item.end.valueOf()));
        item.edited = true;
        for (var i = 0; i < all.length; i++) if (all[i].id === item.id) all[i] = item;
        callback(item);
      },
    });
    setEditable(on);
    if (on) fillLaneList();
  }
  $('e-edit').addEventListener('click', function () {
    setEditing(!editing);
  });

  function selectedEpisode() {
    var ids = timeline.getSelection();
    if (!ids.length) return null;
    var it = items.get(ids[0]);
    return it && it.kind === 'episode' ? it : null;
  }
  function labelled(it, text) {
    it.label = text;
    it.text = text;
    it.content = esc(text);
    it.title = esc(text);
    return it;
  }

  $('e-assign').addEventListener('click', function () {
    var it = selectedEpisode();
    if (!it) return alert('Выбери окно в «Руках»');
    var value = laneSelect.value;
    if (value) {
      var g = groups.get(value);
      it.laneId = value;
      it.className = 'lane';
      labelled(it, g ? groupTitle(g) : value);
    } else {
      it.laneId = null;
      it.className = it.className === 'drift' ? 'drift' : 'other';
      labelled(it, it.className === 'drift' ? it.label : 'без лейна');
    }
    it.edited = true;
    keep(it);
  });

  $('e-split').addEventListener('click', function () {
    var it = selectedEpisode();
    if (!it) return alert('Выбери окно в «Руках»');
    var at = second(timeline.getCustomTime('now').valueOf());
    if (!(at > it.start.valueOf() && at < it.end.valueOf())) return alert('Поставь красную линию внутри окна (перетащи её)');
    var copy = {};
    for (var k in it) copy[k] = it[k];
    copy.id = it.id + '-s' + Date.now();
    copy.start = new Date(at);
    copy.end = it.end;
    copy.edited = true;
    it.end = new Date(at);
    it.edited = true;
    keep(it);
    keep(copy);
  });

  $('e-delete').addEventListener('click', function () {
    var it = selectedEpisode();
    if (!it) return alert('Выбери окно в «Руках»');
    drop(it.id);
  });

  $('e-rename').addEventListener('click', function () {
    var id = laneSelect.value;
    var g = id ? groups.get(id) : null;
    if (!g) return alert('Выбери лейн в списке');
    var name = prompt('Название лейна', groupTitle(g));
    if (!name) return;
    groups.update({ id: id, content: esc(name), title: name, className: 'golden', laneId: undefined, golden: true });
    episodes().forEach(function (it) {
      if (it.laneId === id || 'lane-' + it.laneId === id) {
        it.laneId = id;
        keep(labelled(it, name));
      }
    });
    fillLaneList();
    laneSelect.value = id;
  });

  function addGoldenLane(id, title, number) {
    groups.add({ id: id, content: esc(title), title: title, order: 1000 + number, className: 'golden', golden: true });
  }
  $('e-new').addEventListener('click', function () {
    var name = prompt('Название нового лейна');
    if (!name) return;
    goldenCount += 1;
    var id = 'golden-' + goldenCount;
    addGoldenLane(id, name, goldenCount);
    fillLaneList();
    laneSelect.value = id;
  });

  // The golden day file of the page as it stands.
  function goldenDay() {
    var lanes = laneGroups().map(function (g) {
      var lane = lanesByID[g.laneId];
      var kind = g.golden ? 'golden' : lane ? lane.kind : 'lane';
      return { id: g.id, title: groupTitle(g), kind: kind };
    });
    var eps = episodes()
      .slice()
      .sort(function (a, b) {
        return a.start - b.start;
      })
      .map(function (it) {
        var lane = it.laneId;
        if (typeof lane === 'number') lane = 'lane-' + lane;
        if (lane === undefined) lane = null;
        return {
          laneId: lane,
          'class': lane ? 'lane' : it.className === 'drift' ? 'drift' : 'other',
          start: second(it.start.valueOf()),
          end: second(it.end.valueOf()),
          label: it.label || it.text || '',
        };
      });
    return {
      version: 1,
      day: D.day,
      tz: D.tz,
      dayStart: D.dayStart,
      dayEnd: D.dayEnd,
      savedAt: new Date().toISOString(),
      build: D.build,
      lanes: lanes,
      episodes: eps,
    };
  }
  $('e-save').addEventListener('click', function () {
    var text = JSON.stringify(goldenDay(), null, 2) + '\n';
    var url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = 'golden-' + D.day + '.json';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 1000);
  });

  // Reads a golden day file back onto the "hands" track.
  function loadGolden(text) {
    var g = JSON.parse(text);
    if (!g || g.version !== 1 || g.day !== D.day) return alert('Это золотой день другого дня или другой версии');
    arr(g.lanes).forEach(function (l) {
      var m = /^golden-(\d+)$/.exec(String(l.id));
      if (!m) return;
      var number = Number(m[1]);
      if (number > goldenCount) goldenCount = number;
      if (!groups.get(l.id)) addGoldenLane(l.id, String(l.title || ''), number);
    });
    episodes().forEach(function (it) {
      drop(it.id);
    });
    arr(g.episodes).forEach(function (e, index) {
      var label = String(e.label || '');
      keep({
        id: 'gold-' + (index + 1),
        group: 'hands',
        type: 'range',
        kind: 'episode',
        start: new Date(e.start),
        end: new Date(e.end),
        className: e['class'] === 'lane' || e['class'] === 'drift' ? e['class'] : 'other',
        laneId: e.laneId === null ? null : e.laneId,
        label: label,
        text: label,
        content: esc(label),
        title: esc(label),
        edited: true,
      });
    });
    if (!editing) setEditing(true);
    else {
      setEditable(true);
      fillLaneList();
    }
  }
  $('e-load').addEventListener('change', function (e) {
    var file = e.target.files && e.target.files[0];
    if (!file) return;
    file
      .text()
      .then(loadGolden)
      .catch(function (err) {
        alert('Не смог прочитать файл: ' + err);
      });
    e.target.value = '';
  });
})();
