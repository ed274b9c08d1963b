'use strict';
// Live directory search of the catalogue page, run under Node against fake
// directory mirrors on 127.0.0.1. What it shows in a real page is covered by
// catalogue.test.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const D = require(path.join(__dirname, '../../site/mini/v2012/directory.js'));
const { parseTitle } = require('./titleparse.js');
const fake = require('./fakedirectory.js');
const { station } = fake;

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
  assert.match(lookup.headers['user-agent'], /^Tonebird\/2\.0 /);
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
    await t.test(JSON.stringify(raw), () => {
      const [st] = D.normalizeStations([station(raw, url)]);
      assert.equal(st.name, shown);
      const cmd = parseTitle(D.playCommand(st.name, st.url));
      assert.equal(cmd.kind, 'play');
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
    await t.test(JSON.stringify(resolved || plain), () => {
      const got = D.normalizeStations([station('Name', plain, { url_resolved: resolved })]);
      if (expected === null) {
        assert.deepEqual(got, [], 'the station is left out');
        return;
      }
      assert.equal(got.length, 1);
      assert.equal(got[0].url, expected);
      const cmd = parseTitle(D.playCommand(got[0].name, got[0].url));
      assert.deepEqual([cmd.kind, cmd.name, cmd.url], ['play', 'Name', expected]);
    });
  }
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
