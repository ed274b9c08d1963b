'use strict';
// Live directory search of the catalogue page, run under Node against fake
// directory mirrors on 127.0.0.1. What it shows in a real page is covered by
// catalogue.test.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const SITE_SCRIPTS = path.join(__dirname, '../../site/mini/v2012');
const D = require(path.join(SITE_SCRIPTS, 'directory.js'));
const { readTitle, stopProbe } = require('./titleprobe.js');
const fake = require('./fakedirectory.js');
const { station } = fake;

test.after(stopProbe);

// What the player makes of the play link of a search result.
function playedBy(st) {
  return readTitle(D.playCommand(st.name, st.url));
}

// Options that keep a search on this machine: no real mirror list, no
// fallback to the public mirrors, mirrors tried in the order given.
function offlineSafe(serversUrl, extra = {}) {
  return { serversUrl, scheme: 'http', fallbackServers: [], shuffle: false, timeoutMs: 500, ...extra };
}

test.beforeEach(() => D._forgetServers());

test('search lists what a mirror finds, asking it politely', async (t) => {
  const mirror = await fake.startMirror({
    stations: [
      station('Jazz FM', 'http://jazz.example/live'),
      station('Smooth Jazz', 'https://smooth.example/stream.mp3', { countrycode: 'US', codec: 'AAC', bitrate: 64 }),
    ],
    mirrors: () => [mirror.host],
  });
  t.after(() => fake.stopAll(mirror));

  const res = await D.search('  jazz  ', offlineSafe(mirror.serversUrl));

  assert.equal(res.online, true);
  assert.equal(res.server, mirror.host);
  assert.deepEqual(res.stations.map((s) => [s.name, s.url]), [
    ['Jazz FM', 'http://jazz.example/live'],
    ['Smooth Jazz', 'https://smooth.example/stream.mp3'],
  ]);
  assert.deepEqual(
    { country: res.stations[1].country, codec: res.stations[1].codec, bitrate: res.stations[1].bitrate },
    { country: 'US', codec: 'AAC', bitrate: 64 });

  const lookup = mirror.requests.find((r) => r.path === '/json/stations/search');
  assert.ok(lookup, 'the mirror got a station search');
  assert.equal(lookup.params.get('name'), 'jazz');
  assert.equal(lookup.params.get('hidebroken'), 'true');
  assert.equal(lookup.params.get('order'), 'votes');
  assert.equal(lookup.params.get('reverse'), 'true');
  assert.match(lookup.headers['user-agent'], /^Tonebird \(\+https:\/\/www\.tonebird\.example\/\)$/);
});

test('Chinese-language stations come first, each part in the directory order', async (t) => {
  const mirror = await fake.startMirror({
    stations: [
      station('Top English', 'http://a.example/1', { votes: 900 }),
      station('Voice of Somewhere', 'http://a.example/2', { language: 'english,chinese', votes: 500 }),
      station('Second English', 'http://a.example/3', { votes: 400 }),
      station('Hong Kong Talk', 'http://a.example/4', { countrycode: 'HK', votes: 300 }),
      station('東京ラジオ', 'http://a.example/5', { votes: 250 }),
      station('音乐台', 'http://a.example/6', { votes: 200 }),
    ],
    mirrors: () => [mirror.host],
  });
  t.after(() => fake.stopAll(mirror));

  const res = await D.search('radio', offlineSafe(mirror.serversUrl));

  assert.deepEqual(res.stations.map((s) => s.name), [
    'Voice of Somewhere', 'Hong Kong Talk', '音乐台', // language, country, Chinese name
    'Top English', 'Second English', '東京ラジオ', // kana: Japanese, not Chinese
  ]);
});

// Names as a hostile or careless directory entry might carry them, and what
// the player must get: the name as shown, and no argument of its own making.
const HOSTILE_NAMES = [
  ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert（1）>'],
  ['a,b', 'a，b'],
  ["x'); alert(1)//", 'x’）; alert（1）//'],
  ['(FM)', '（FM）'],
  ["Rock'n'Roll Radio", 'Rock’n’Roll Radio'],
  ['  spaced \t out\n name  ', 'spaced out name'],
  ['VB:test(\'中央\')', 'VB:test（’中央’）'],
  ['中央', '「中央」'],
  ['删除', '「删除」'],
  ['', '未命名电台'],
  ['\u202egnp.exe', 'gnp.exe'],
];

test('hostile station names reach the player as plain names', async (t) => {
  const url = 'http://radio.example/live';
  for (const [raw, shown] of HOSTILE_NAMES) {
    await t.test(JSON.stringify(raw), async () => {
      const [st] = D.normalizeStations([station(raw, url)]);
      assert.equal(st.name, shown);
      const cmd = await playedBy(st);
      assert.equal(cmd.kind, 'Play');
      assert.equal(cmd.name, shown, 'the player shows the name the page shows');
      assert.equal(cmd.url, url);
      assert.equal(cmd.args.length, 2, 'no argument of the name\'s own making');
    });
  }
});

// Addresses from the directory: only web streams, and nothing in them that
// the title command would read as syntax.
const ADDRESSES = [
  // [url_resolved, url, what the player must be given (null: station dropped)]
  ['http://x.example/a,b(c)\'d', '', 'http://x.example/a%2Cb%28c%29%27d'],
  ['https://x.example/s?q=1,2&n=(a)', '', 'https://x.example/s?q=1%2C2&n=%28a%29'],
  ['https://x.example/live.m3u8#frag', '', 'https://x.example/live.m3u8'],
  ['  http://x.example/ a b ', '', 'http://x.example/%20a%20b'],
  ['http://x.example/流 台', '', 'http://x.example/%E6%B5%81%20%E5%8F%B0'],
  ['', 'http://fallback.example/stream', 'http://fallback.example/stream'],
  ['javascript:alert(1)', '', null],
  ['mms://x.example/live', '', null],
  ['ftp://x.example/live.mp3', '', null],
  ['data:audio/mp3;base64,AAAA', '', null],
  ['not a url', '', null],
];

test('station addresses are web streams safe for the title command', async (t) => {
  for (const [resolved, plain, expected] of ADDRESSES) {
    await t.test(JSON.stringify(resolved || plain), async () => {
      const got = D.normalizeStations([station('Name', plain, { url_resolved: resolved })]);
      if (expected === null) {
        assert.deepEqual(got, [], 'the station is left out');
        return;
      }
      assert.equal(got.length, 1);
      assert.equal(got[0].url, expected);
      const cmd = await playedBy(got[0]);
      assert.deepEqual([cmd.kind, cmd.name, cmd.url], ['Play', 'Name', expected]);
    });
  }
});

// Directory entries of the wrong shape, as a broken or hostile mirror might
// send them. Each goes into an answer between two good entries: it is left out
// (null) or shown cut down to what the page can use, and the good ones stay.
const HUGE = 'x'.repeat(1_000_000);
const UNTEXTABLE = { toString: 1, valueOf: 1 }; // String() and Number() throw on it
function entry(fields, url = 'http://odd.example/live') {
  return { ...station('Odd', url), ...fields };
}
const MALFORMED = [
  ['null', null, null],
  ['a number', 42, null],
  ['a string', 'Jazz FM', null],
  ['an array', [station('Inner', 'http://inner.example/')], null],
  ['an empty object', {}, null],
  ['name is an object', entry({ name: { zh: '音乐台' } }), null],
  ['name refuses to become text', entry({ name: UNTEXTABLE }), null],
  ['name is a number', entry({ name: 12345 }), null],
  ['name is null', entry({ name: null }), null],
  ['name is an array', entry({ name: ['a', 'b'] }), null],
  ['name is missing', entry({ name: undefined }), null],
  ['no address at all', entry({ url: undefined, url_resolved: undefined }), null],
  ['address is a number', entry({ url: 8000, url_resolved: 8000 }), null],
  ['address is an object', entry({ url: { href: 'http://odd.example/' }, url_resolved: UNTEXTABLE }), null],
  ['address is an array', entry({ url: ['http://odd.example/'], url_resolved: null }), null],
  ['address too long', entry({ url: `http://odd.example/${HUGE}`, url_resolved: '' }), null],
  ['resolved address malformed, plain one good', entry({ url_resolved: UNTEXTABLE }, 'http://odd.example/1'),
    { name: 'Odd', url: 'http://odd.example/1' }],
  ['huge name', entry({ name: HUGE }, 'http://odd.example/2'),
    { name: `${'x'.repeat(59)}…`, url: 'http://odd.example/2' }],
  ['name with a lone surrogate half', entry({ name: 'FM \ud800 One' }, 'http://odd.example/3'),
    { name: 'FM One', url: 'http://odd.example/3' }],
  ['details of the wrong kinds',
    entry({ countrycode: UNTEXTABLE, country: 7, codec: ['MP3'], bitrate: UNTEXTABLE, language: UNTEXTABLE }, 'http://odd.example/4'),
    { name: 'Odd', url: 'http://odd.example/4', country: '', codec: '', bitrate: 0 }],
  ['huge details', entry({ countrycode: HUGE, codec: HUGE, bitrate: '9'.repeat(400), language: HUGE }, 'http://odd.example/5'),
    { name: 'Odd', url: 'http://odd.example/5', country: `${'x'.repeat(23)}…`, codec: '', bitrate: 0 }],
];
const GOOD_BEFORE = station('Good Before', 'http://good.example/1');
const GOOD_AFTER = station('Good After', 'http://good.example/2');

test('malformed directory entries are skipped, the good ones stay', async (t) => {
  const answer = [];
  const mirror = await fake.startMirror({ stations: answer, mirrors: () => [mirror.host] });
  t.after(() => fake.stopAll(mirror));

  async function found(entries) {
    answer.splice(0, answer.length, ...entries);
    const res = await D.search('radio', offlineSafe(mirror.serversUrl, { timeoutMs: 5000 }));
    assert.equal(res.online, true, 'the mirror\'s answer is used');
    for (const st of res.stations) {
      const cmd = await playedBy(st);
      assert.deepEqual([cmd.kind, cmd.name, cmd.url, cmd.args.length], ['Play', st.name, st.url, 2],
        'the link plays exactly what it shows');
      assert.ok(Array.from(st.name).length <= 60 && st.url.length <= 2048, 'bounded');
    }
    return res.stations;
  }

  for (const [label, bad, shown] of MALFORMED) {
    await t.test(label, async () => {
      const got = await found([GOOD_BEFORE, bad, GOOD_AFTER]);
      assert.deepEqual(got.map((s) => s.name), ['Good Before', ...(shown ? [shown.name] : []), 'Good After']);
      if (shown) {
        const kept = got[1];
        assert.deepEqual(Object.fromEntries(Object.keys(shown).map((k) => [k, kept[k]])), shown);
      }
    });
  }

  await t.test('all of them in one answer', async () => {
    const got = await found([GOOD_BEFORE, ...MALFORMED.map(([, bad]) => bad), GOOD_AFTER]);
    const kept = MALFORMED.filter(([, , shown]) => shown).map(([, , shown]) => shown);
    assert.deepEqual(got.map((s) => [s.name, s.url]),
      [GOOD_BEFORE, ...kept, GOOD_AFTER].map((s) => [s.name, s.url]));
  });
});

test('what a search shows is bounded', async (t) => {
  const many = Array.from({ length: 600 }, (_, i) => station(`Station ${i}`, `http://many.example/${i}`));
  const mirror = await fake.startMirror({ stations: many, mirrors: () => [mirror.host] });
  t.after(() => fake.stopAll(mirror));

  for (const [limit, shown] of [[undefined, 50], [10, 10], [10_000, 200], [-1, 50], ['all', 50]]) {
    await t.test(`limit ${limit}`, async () => {
      D._forgetServers();
      const res = await D.search('station', offlineSafe(mirror.serversUrl, { limit }));
      assert.deepEqual(res.stations.map((s) => s.name), many.slice(0, shown).map((s) => s.name));
      const asked = mirror.requests.filter((r) => r.path === '/json/stations/search').at(-1);
      assert.ok(Number(asked.params.get('limit')) <= 200, 'never asks for more than it may show');
    });
  }
});

test('the title rules come with the page, not from the player', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tonebird-rules-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const source = fs.readFileSync(path.join(SITE_SCRIPTS, 'directory.js'), 'utf8');

  await t.test('other rules, other cleaning', () => {
    // The same script beside rules in which ';' is syntax too and '·' is lost at the ends.
    fs.writeFileSync(path.join(dir, 'directory.js'), source);
    fs.writeFileSync(path.join(dir, 'titleprotocol.js'), `module.exports = ${JSON.stringify({
      forbidden: [',', '(', ')', "'", ';'], trimmed: [' ', '·'], reservedNames: ['删除', '中央', '播放'],
    })};`);
    const other = require(path.join(dir, 'directory.js'));
    const got = other.normalizeStations([
      station('播放', 'http://x.example/c'),
      station('·A;B (C)·', 'http://x.example/a;b'),
    ]);
    assert.deepEqual(got.map((s) => [s.name, s.url]), [
      ['「播放」', 'http://x.example/c'],
      ['A；B （C）', 'http://x.example/a%3Bb'],
    ]);
  });

  await t.test('without rules the page offers no directory entries and asks no mirror', async () => {
    // The page's way of loading it: a plain script, with titleprotocol.js missing.
    const page = { URL, setTimeout, clearTimeout };
    page.self = page;
    vm.runInNewContext(source, page);
    const asked = [];
    const res = await page.TonebirdDirectory.search('jazz', {
      fetch: (u) => { asked.push(u); return Promise.reject(new Error('no network here')); },
    });
    assert.deepEqual(JSON.parse(JSON.stringify(res)), { online: false, stations: [] });
    assert.deepEqual(asked, []);
    assert.equal(page.TonebirdDirectory.normalizeStations([station('A', 'http://x.example/')]).length, 0);
  });
});

test('the result list is built from text, never from markup', () => {
  // A minimal document whose elements refuse every way of parsing markup, so
  // that rendering fails here if outside data is ever given to the parser.
  const refuse = () => { throw new Error('markup parsing used'); };
  function element(tag) {
    const el = {
      tagName: tag, children: [], attributes: {}, className: '', href: '', title: '', textContent: '',
      get firstChild() { return this.children[0] || null; },
      appendChild(c) { this.children.push(c); return c; },
      removeChild(c) { this.children.splice(this.children.indexOf(c), 1); return c; },
      setAttribute(k, v) { this.attributes[k] = String(v); },
      insertAdjacentHTML: refuse,
    };
    for (const prop of ['innerHTML', 'outerHTML']) Object.defineProperty(el, prop, { set: refuse, get: refuse });
    return el;
  }
  const doc = { createElement: element, write: refuse, writeln: refuse };
  const list = element('ul');
  list.children.push(element('li')); // an earlier result, to be replaced

  const stations = D.normalizeStations([
    station('<img src=x onerror=alert(1)>', 'http://x.example/<script>', { countrycode: '<b>CN</b>' }),
  ]);
  D.renderResults(doc, list, stations);

  assert.equal(list.children.length, 1);
  const a = list.children[0].children[0];
  assert.equal(a.attributes['data-name'], '<img src=x onerror=alert（1）>');
  assert.equal(a.attributes['data-url'], 'http://x.example/%3Cscript%3E');
  assert.deepEqual(a.children.map((c) => c.textContent),
    ['<img src=x onerror=alert（1）>', '<b>CN</b> · MP3 · 128k']);
});

test('mirror failover', async (t) => {
  const live = await fake.startMirror({ stations: [station('Found', 'http://found.example/')] });
  const broken = await fake.startBrokenMirror(503);
  const garbage = await fake.startBrokenMirror(200, '{"not":"a list"}');
  const hanging = await fake.startHangingMirror();
  const dead = await fake.deadHost();
  t.after(() => fake.stopAll(live, broken, garbage, hanging));

  async function listing(hosts) {
    const list = await fake.startMirror({ mirrors: () => hosts });
    t.after(() => fake.stopAll(list));
    return list.serversUrl;
  }

  await t.test('dead, failing and silent mirrors are skipped for the next', async () => {
    D._forgetServers();
    const serversUrl = await listing([dead, broken.host, garbage.host, hanging.host, live.host]);
    const res = await D.search('found', offlineSafe(serversUrl, { timeoutMs: 300 }));
    assert.equal(res.online, true);
    assert.equal(res.server, live.host);
    assert.deepEqual(res.stations.map((s) => s.name), ['Found']);
    for (const m of [broken, garbage, hanging]) {
      assert.ok(m.requests.some((r) => r.path === '/json/stations/search'), `${m.host} was tried first`);
    }
  });

  await t.test('mirror names that are not plain hosts are never asked', async () => {
    D._forgetServers();
    const evil = ['http://evil.example', `${live.host}/steal?x=`, 'evil.example/../x', '', `${live.host} x`];
    const serversUrl = await listing([...evil, live.host]);
    const before = live.requests.length;
    const res = await D.search('found', offlineSafe(serversUrl));
    assert.equal(res.server, live.host);
    assert.deepEqual(live.requests.slice(before).map((r) => r.path), ['/json/stations/search']);
  });

  for (const declareLength of [true, false]) {
    await t.test(`an answer too large to read is left for the next mirror (length ${declareLength ? 'declared' : 'untold'})`, async () => {
      D._forgetServers();
      const flood = await fake.startFloodMirror({ bytes: 24 * 1024 * 1024, declareLength });
      t.after(() => fake.stopAll(flood));
      const serversUrl = await listing([flood.host, live.host]);
      const res = await D.search('found', offlineSafe(serversUrl, { timeoutMs: 20_000 }));
      assert.ok(flood.requests.some((r) => r.path === '/json/stations/search'), 'the large answer was asked for');
      assert.equal(res.server, live.host);
      assert.deepEqual(res.stations.map((s) => s.name), ['Found']);
    });
  }

  await t.test('without a mirror list the known mirrors are used', async () => {
    D._forgetServers();
    const res = await D.search('found', offlineSafe(`http://${dead}/json/servers`, { fallbackServers: [live.host] }));
    assert.equal(res.online, true);
    assert.equal(res.server, live.host);
  });

  await t.test('when every mirror fails the search reports offline', async () => {
    D._forgetServers();
    const serversUrl = await listing([dead, broken.host, hanging.host]);
    const res = await D.search('found', offlineSafe(serversUrl, { timeoutMs: 300 }));
    assert.deepEqual(res, { online: false, stations: [] });
  });

  await t.test('with no mirror list and no known mirrors the search reports offline', async () => {
    D._forgetServers();
    const res = await D.search('found', offlineSafe(`http://${dead}/json/servers`));
    assert.deepEqual(res, { online: false, stations: [] });
  });
});

test('a station played from the results counts one click a day with the mirror', async (t) => {
  const mirror = await fake.startMirror();
  t.after(() => fake.stopAll(mirror));
  const uuid = '96062a7b-0601-11e8-ae97-52543be04c81';
  const kept = new Map();
  const store = { get: (k) => (kept.has(k) ? kept.get(k) : null), set: (k, v) => kept.set(k, v) };
  const opts = offlineSafe(null, { store });
  const clicks = () => mirror.requests.filter((r) => r.path.startsWith('/json/url/')).map((r) => r.path);

  await t.test('the first play of the day is told, the next ones are not', async () => {
    assert.equal(await D.click(mirror.host, uuid.toUpperCase(), opts), true);
    assert.equal(await D.click(mirror.host, uuid, opts), false);
    assert.deepEqual(clicks(), [`/json/url/${uuid}`]);
  });

  await t.test('a new day counts again, and a damaged memory is started anew', async () => {
    kept.set('tonebird.directory.clicks', JSON.stringify({ day: '2001-01-01', sent: [uuid] }));
    assert.equal(await D.click(mirror.host, uuid, opts), true);
    kept.set('tonebird.directory.clicks', '{not json');
    assert.equal(await D.click(mirror.host, uuid, opts), true);
    assert.equal(clicks().length, 3);
  });

  await t.test('a hostile uuid or mirror name is never asked', async () => {
    const before = clicks().length;
    for (const [server, id] of [
      [mirror.host, '../../json/servers'],
      [mirror.host, `${uuid}?x=1`],
      [mirror.host, ''],
      [`${mirror.host}/evil`, uuid],
      ['user@evil.example', uuid],
      [null, uuid],
    ]) {
      assert.equal(await D.click(server, id, opts), false, `${server} ${id}`);
    }
    assert.equal(clicks().length, before);
  });

  await t.test('a dead mirror costs nothing', async () => {
    const dead = await fake.deadHost();
    assert.equal(await D.click(dead, '11111111-2222-3333-4444-555555555555', opts), true);
  });
});

test('result links carry the station uuid only when it is one', () => {
  const good = 'a1b2c3d4-0000-4000-8000-0123456789ab';
  const stations = D.normalizeStations([
    station('Good', 'http://good.example/', { stationuuid: good }),
    station('Forged', 'http://forged.example/', { stationuuid: "x' onclick='alert(1)" }),
    station('Missing', 'http://missing.example/', { stationuuid: undefined }),
  ]);
  assert.deepEqual(stations.map((s) => s.uuid), [good, '', '']);
});
