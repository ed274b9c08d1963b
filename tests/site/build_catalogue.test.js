'use strict';
// The catalogue generator: it refuses entries that would reach the player
// changed, escapes the ones it accepts, and the committed page is its output.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const { readTitle, stopProbe, PROTOCOL_FILE } = require('./titleprobe.js');
const { launch, openPage, takeTitles } = require('./browser.js');

const REPO = path.resolve(__dirname, '../..');
const TOOL = path.join(REPO, 'site/tools/build_catalogue.py');
const PYTHON = process.env.TONEBIRD_PYTHON || '/usr/bin/python3';

test.after(stopProbe);

function build(args) {
  return spawnSync(PYTHON, [TOOL, ...args], { encoding: 'utf8' });
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tonebird-catalogue-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function catalogue(stations, group = {}) {
  return { groups: [{ id: 'g', title: '测试', stations, ...group }] };
}

test('the committed catalogue page and its title rules are what the data and the protocol give', () => {
  const r = build(['--check']);
  assert.equal(r.status, 0, r.stderr);
});

// The generator takes the title rules from the player's protocol table: with a
// table in which ';' is syntax and '播放' a command, it refuses them too, and
// the page's scripts get those rules.
test('the title rules come from the protocol table', async (t) => {
  const dir = tempDir(t);
  const table = JSON.parse(fs.readFileSync(PROTOCOL_FILE, 'utf8'));
  const protocol = path.join(dir, 'protocol.json');
  const data = path.join(dir, 'stations.json');
  const out = path.join(dir, 'page.html');
  const rules = () => require(path.join(dir, 'titleprotocol.js'));

  await t.test('the table as it is', () => {
    fs.writeFileSync(data, JSON.stringify(catalogue([
      { name: 'a;b', url: 'http://x.example/a;b' }, { name: '播放', url: 'http://x.example/' },
    ])));
    const r = build(['--protocol', PROTOCOL_FILE, '--data', data, '--out', out]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual({ ...rules() }, {
      forbidden: table.argument.forbidden, trimmed: table.argument.trimmed, reservedNames: table.reserved_names,
    });
  });

  await t.test('a table with more rules', () => {
    const more = structuredClone(table);
    more.argument.forbidden.push(';');
    more.reserved_names.push('播放');
    fs.writeFileSync(protocol, JSON.stringify(more));
    fs.rmSync(out);
    const r = build(['--protocol', protocol, '--data', data, '--out', out]);
    assert.equal(r.status, 1, r.stdout);
    for (const message of ["name contains ';'", "url contains ';'", "name '播放' is a player command"]) {
      assert.ok(r.stderr.includes(message), r.stderr);
    }
    assert.equal(fs.existsSync(out), false, 'no page is written');

    fs.writeFileSync(data, JSON.stringify(catalogue([{ name: 'ab', url: 'http://x.example/' }])));
    assert.equal(build(['--protocol', protocol, '--data', data, '--out', out]).status, 0);
    delete require.cache[path.join(dir, 'titleprotocol.js')];
    assert.deepEqual([...rules().forbidden], more.argument.forbidden);
    assert.deepEqual([...rules().reservedNames], more.reserved_names);
  });

  for (const [label, broken] of [
    ['missing', null],
    ['not JSON', '{"argument": '],
    ['without forbidden characters', { ...table, argument: { forbidden: [], trimmed: [' '] } }],
    ['with a rule that is not one character', { ...table, argument: { forbidden: [',', '()'], trimmed: [' '] } }],
    ['without reserved names', { ...table, reserved_names: undefined }],
  ]) {
    await t.test(`a table ${label} is refused`, () => {
      fs.rmSync(protocol, { force: true });
      if (broken !== null) fs.writeFileSync(protocol, typeof broken === 'string' ? broken : JSON.stringify(broken));
      const fresh = path.join(dir, `${label}.html`);
      const r = build(['--protocol', protocol, '--data', data, '--out', fresh]);
      assert.equal(r.status, 1, r.stdout);
      assert.match(r.stderr, /title protocol/);
      assert.equal(fs.existsSync(fresh), false, 'no page is written');
    });
  }
});

// Each entry is refused, with a message that names the problem.
const REFUSED = [
  ['comma in a name', catalogue([{ name: 'a,b', url: 'http://x.example/' }]), "name contains ','"],
  ['parenthesis in a name', catalogue([{ name: 'Radio (FM)', url: 'http://x.example/' }]), "name contains '('"],
  ['apostrophe in a name', catalogue([{ name: "Rock'n'Roll", url: 'http://x.example/' }]), 'name contains "\'"'],
  ['the delete word as a name', catalogue([{ name: '删除', url: 'http://x.example/' }]), 'player command'],
  ['the stop word as a name', catalogue([{ name: '中央', url: 'http://x.example/' }]), 'player command'],
  ['empty name', catalogue([{ name: '', url: 'http://x.example/' }]), 'name is empty'],
  ['blank at the end of a name', catalogue([{ name: 'FM ', url: 'http://x.example/' }]), 'blanks at its ends'],
  ['tab in a name', catalogue([{ name: 'a\tb', url: 'http://x.example/' }]), 'white space other than single spaces'],
  ['missing address', catalogue([{ name: 'a' }]), 'url is empty'],
  ['unknown scheme', catalogue([{ name: 'a', url: 'ftp://x.example/a.mp3' }]), "url scheme 'ftp'"],
  ['script address', catalogue([{ name: 'a', url: 'javascript:alert(1)' }]), "url contains '('"],
  ['comma in an address', catalogue([{ name: 'a', url: 'http://x.example/a,b' }]), "url contains ','"],
  ['space in an address', catalogue([{ name: 'a', url: 'http://x.example/a b' }]), 'white space'],
  ['address without host', catalogue([{ name: 'a', url: 'http:///live' }]), 'url has no host'],
  ['misspelt key', catalogue([{ name: 'a', url: 'http://x.example/', nmae: 'b' }]), 'unknown keys'],
  ['directory key that is not a UUID',
    catalogue([{ name: 'a', url: 'http://x.example/', stationuuid: '../../etc/passwd' }]), 'stationuuid'],
  ['directory key in capitals',
    catalogue([{ name: 'a', url: 'http://x.example/', stationuuid: '96062A7B-0601-11E8-AE97-52543BE04C81' }]), 'stationuuid'],
  ['country that is not a code', catalogue([{ name: 'a', url: 'http://x.example/', countrycode: 'China' }]), 'countrycode'],
  ['same name twice in a group',
    catalogue([{ name: 'a', url: 'http://x.example/1' }, { name: 'a', url: 'http://x.example/2' }]), 'listed twice'],
  ['group id unfit for the page', catalogue([{ name: 'a', url: 'http://x.example/' }], { id: 'Bad Id' }), 'id'],
  ['group without stations', catalogue([]), 'non-empty list'],
];

test('the generator refuses entries the player would read differently', async (t) => {
  const dir = tempDir(t);
  for (const [label, data, message] of REFUSED) {
    await t.test(label, () => {
      const file = path.join(dir, 'stations.json');
      const out = path.join(dir, `${label}.html`);
      fs.writeFileSync(file, JSON.stringify(data));
      const r = build(['--data', file, '--out', out]);
      assert.equal(r.status, 1, r.stdout);
      assert.ok(r.stderr.includes(message), r.stderr);
      assert.equal(fs.existsSync(out), false, 'no page is written');
    });
  }
});

// Accepted entries that a careless page would break: the click must still send
// exactly the name and address of the data file.
const ACCEPTED = [
  { name: 'R&B "Hits" <1>', url: 'http://x.example/live?a=1&b=2;c' },
  { name: 'Jazz &amp; Blues', url: 'https://x.example/&amp;' },
  { name: '音乐台（FM）全角', url: 'mms://x.example/live' },
  { name: 'Two words', url: 'rtsp://x.example:554/a.sdp' },
  { name: 'Known to the directory', url: 'https://x.example/live', stationuuid: '96062a7b-0601-11e8-ae97-52543be04c81', countrycode: 'CN' },
  { name: '</script><b>x</b>', url: 'http://x.example/%3Cb%3E' },
];

test('names and addresses with markup characters survive into the command', async (t) => {
  const dir = tempDir(t);
  for (const f of ['directory.js', 'catalogue.js', 'catalogue.css', 'haze.svg']) {
    fs.copyFileSync(path.join(REPO, 'site/mini/v2012', f), path.join(dir, f));
  }
  const data = path.join(dir, 'stations.json');
  const page = path.join(dir, 'page.html');
  fs.writeFileSync(data, JSON.stringify(catalogue(ACCEPTED)));
  const r = build(['--data', data, '--out', page]);
  assert.equal(r.status, 0, r.stderr);

  const browser = await launch();
  t.after(() => browser.close());
  const { page: p, seen } = await openPage(browser, pathToFileURL(page).href);
  const links = p.locator('#g-g a.st');
  assert.deepEqual(await links.allTextContents(), ACCEPTED.map((s) => s.name), 'shown as written');
  for (const [i, st] of ACCEPTED.entries()) {
    await takeTitles(p);
    await links.nth(i).click();
    const cmd = await readTitle((await takeTitles(p))[0]);
    assert.deepEqual([cmd.kind, cmd.name, cmd.url, cmd.args.length], ['Play', st.name, st.url, 2]);
  }
  assert.equal(await p.locator('#g-g b').count(), 0, 'no markup from the data');
  assert.deepEqual(seen.errors, []);
});
