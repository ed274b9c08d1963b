'use strict';
// The catalogue page and the favorites stylesheet in a real browser engine at
// the player's 475 x 415: every station link is clicked and the title it sets
// is read by the player's own parser (titleprobe.js). Screenshots go to
// $TONEBIRD_SHOTS (default: <tmp>/tonebird-site-shots) for a look by eye.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const { readTitle, readTitles, stopProbe } = require('./titleprobe.js');
const fake = require('./fakedirectory.js');
const { launch, openPage, takeTitles, horizontalOverflow, startStatic } = require('./browser.js');

const REPO = path.resolve(__dirname, '../..');
const SITE = path.join(REPO, 'site');
const CATALOGUE = 'site/mini/v2012/tonebird_2012.html';
const DATA = JSON.parse(fs.readFileSync(path.join(SITE, 'data/stations.json'), 'utf8'));
const SHOTS = process.env.TONEBIRD_SHOTS || path.join(os.tmpdir(), 'tonebird-site-shots');
fs.mkdirSync(SHOTS, { recursive: true });

let browser;
let site;
test.before(async () => {
  browser = await launch();
  site = await startStatic(REPO, ['/site/', '/tests/site/fixtures/']);
});
test.after(async () => {
  await browser?.close();
  await site?.stop();
  stopProbe();
});

const catalogueFile = pathToFileURL(path.join(REPO, CATALOGUE)).href;

async function shot(page, name, t) {
  const file = path.join(SHOTS, name);
  await page.screenshot({ path: file });
  t.diagnostic(`screenshot: ${file}`);
}

// Polls `check` until it holds, for at most `ms`; the caller asserts after.
async function waitFor(check, ms = 5000) {
  for (const end = Date.now() + ms; Date.now() < end && !check();) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function visibleSection(page) {
  return page.locator('#groups > section.group:visible');
}

test('every station link plays its entry of the data file', async (t) => {
  // Opened from a file, as the player does when no site address is configured.
  const { page, seen } = await openPage(browser, catalogueFile);
  await shot(page, 'catalogue.png', t);

  for (const group of DATA.groups) {
    await t.test(`${group.title} (${group.id})`, async () => {
      await page.click(`.tab[data-group="${group.id}"]`);
      const section = page.locator(`#g-${group.id}`);
      assert.equal(await visibleSection(page).getAttribute('id'), `g-${group.id}`, 'only this group shows');

      const links = section.locator('a.st');
      assert.deepEqual(await links.allTextContents(), group.stations.map((s) => s.name),
        'the page lists exactly the data file\'s stations, in order');

      for (const [i, st] of group.stations.entries()) {
        await takeTitles(page);
        await links.nth(i).click();
        const sets = await takeTitles(page);
        assert.equal(sets.length, 1, `${st.name}: one title per click`);
        const cmd = await readTitle(sets[0]);
        assert.deepEqual({ kind: cmd.kind, name: cmd.name, url: cmd.url, args: cmd.args.length },
          { kind: 'Play', name: st.name, url: st.url, args: 2 }, `${st.name}: ${sets[0]}`);
      }
      assert.ok(await horizontalOverflow(page) <= 0, 'no horizontal scrolling at 475 pixels');
    });
  }

  assert.deepEqual(seen.errors, [], 'no script errors');
  assert.deepEqual(seen.requests.filter((u) => !u.startsWith('file:')), [], 'works without any network');
  await page.close();
});

test('play again, stop, and the remembered group', async (t) => {
  const { page, seen } = await openPage(browser, catalogueFile);

  await t.test('a second click on the same station sends the command again', async () => {
    await page.click(`.tab[data-group="${DATA.groups[0].id}"]`);
    await takeTitles(page);
    const link = page.locator(`#g-${DATA.groups[0].id} a.st`).first();
    await link.click();
    await link.click();
    const sets = await takeTitles(page);
    assert.equal(sets.length, 2);
    assert.equal(sets[0], sets[1]);
    assert.equal((await readTitle(sets[1])).kind, 'Play');
  });

  await t.test('the stop link sends the stop command', async () => {
    await takeTitles(page);
    await page.click('text=停止播放');
    const sets = await takeTitles(page);
    assert.deepEqual(sets, ["VB:test('中央')"]);
    assert.equal((await readTitle(sets[0])).kind, 'Stop');
  });

  await t.test('the group last chosen shows again when the page comes back', async () => {
    const last = DATA.groups[DATA.groups.length - 1];
    await page.click(`.tab[data-group="${last.id}"]`);
    await page.reload();
    assert.equal(await visibleSection(page).getAttribute('id'), `g-${last.id}`);
  });

  assert.deepEqual(seen.errors, []);
  await page.close();
});

// Directory entries as a hostile or careless directory might send them, and
// what the page must show and send. The script in them would set __pwned.
const HOSTILE = [
  { raw: '<img src=x onerror="window.__pwned=1">', shown: '<img src=x onerror="window.__pwned=1">',
    url: "http://evil.example/a'b", sent: 'http://evil.example/a%27b' },
  { raw: 'a,b', shown: 'a，b', url: 'http://x.example/1,2', sent: 'http://x.example/1%2C2' },
  { raw: "x'); alert(1)//", shown: 'x’）; alert（1）//', url: 'http://x.example/(live)', sent: 'http://x.example/%28live%29' },
  { raw: '(FM)', shown: '（FM）', url: 'https://x.example/fm', sent: 'https://x.example/fm' },
  { raw: '<script>window.__pwned=2</script>', shown: '<script>window.__pwned=2</script>',
    url: 'https://x.example/s', sent: 'https://x.example/s' },
];

function directoryConfig(serversUrl) {
  return `window.TONEBIRD_DIRECTORY = ${JSON.stringify({
    serversUrl, scheme: 'http', fallbackServers: [], shuffle: false, timeoutMs: 1000,
  })};`;
}

async function search(page, text) {
  await page.fill('#q', text);
  await page.press('#q', 'Enter');
  await page.waitForFunction(() => !document.querySelector('#search button').disabled);
}

test('live directory search in the page', async (t) => {
  const dead = await fake.deadHost();
  const mirror = await fake.startMirror({
    stations: [
      ...HOSTILE.map((h) => fake.station(h.raw, h.url, { votes: 10 })),
      // Malformed entries: left out, without costing the others.
      null,
      { ...fake.station('x', 'http://bad.example/1'), name: { toString: 1, valueOf: 1 } },
      { ...fake.station('No address', ''), url_resolved: ['http://bad.example/2'] },
      fake.station('中文音乐台', 'http://cn.example/live', { language: 'chinese', countrycode: 'CN', votes: 1 }),
    ],
    mirrors: () => [dead, mirror.host],
  });
  t.after(() => fake.stopAll(mirror));
  const pageUrl = `${site.origin}/${CATALOGUE}`;

  await t.test('results are listed as text and play exactly what they show', async () => {
    const { page, seen } = await openPage(browser, pageUrl, directoryConfig(mirror.serversUrl));
    await search(page, 'radio');

    assert.equal(await page.isVisible('#results'), true);
    const names = await page.locator('#result-list .nm').allTextContents();
    assert.deepEqual(names, ['中文音乐台', ...HOSTILE.map((h) => h.shown)], 'Chinese first, names as text');
    assert.equal(await page.locator('#result-list img, #result-list script').count(), 0, 'no markup from the directory');
    await shot(page, 'catalogue-search.png', t);

    const expected = [{ shown: '中文音乐台', sent: 'http://cn.example/live' }, ...HOSTILE];
    for (const [i, h] of expected.entries()) {
      await takeTitles(page);
      await page.locator('#result-list a.st').nth(i).click();
      const sets = await takeTitles(page);
      assert.equal(sets.length, 1);
      const cmd = await readTitle(sets[0]);
      assert.deepEqual({ kind: cmd.kind, name: cmd.name, url: cmd.url, args: cmd.args.length },
        { kind: 'Play', name: h.shown, url: h.sent, args: 2 }, sets[0]);
    }
    assert.equal(await page.evaluate(() => window.__pwned), undefined, 'no directory script ran');
    // Each station played counts once with the mirror that found it; playing
    // the first one again the same day counts nothing more.
    await page.locator('#result-list a.st').first().click();
    const played = mirror.stations.filter((s) => s && s.url === 'http://cn.example/live').map((s) => s.stationuuid);
    await waitFor(() => mirror.requests.filter((r) => r.path.startsWith('/json/url/')).length >= expected.length);
    await page.waitForTimeout(300); // room for a second click to arrive, should it be sent
    const clicks = mirror.requests.filter((r) => r.path.startsWith('/json/url/')).map((r) => r.path.slice('/json/url/'.length));
    assert.equal(clicks.length, expected.length);
    assert.equal(new Set(clicks).size, expected.length);
    assert.ok(clicks.includes(played[0]));
    assert.deepEqual(seen.dialogs, []);
    assert.deepEqual(seen.errors, []);
    assert.ok(await horizontalOverflow(page) <= 0, 'no horizontal scrolling at 475 pixels');
    await page.close();
  });

  await t.test('offline, the search falls back to the bundled list with a quiet line', async () => {
    const { page, seen } = await openPage(browser, pageUrl, directoryConfig(`http://${dead}/json/servers`));
    const traffic = DATA.groups.flatMap((g) => g.stations).filter((s) => s.name.includes('交通'));

    await search(page, '交通');
    assert.equal((await page.textContent('#note')).trim(), '离线：显示内置电台列表');
    const names = await page.locator('#result-list .nm').allTextContents();
    assert.deepEqual(names, [...new Set(traffic.map((s) => s.name))]);
    await takeTitles(page);
    await page.locator('#result-list a.st').first().click();
    const cmd = await readTitle((await takeTitles(page))[0]);
    assert.deepEqual([cmd.kind, cmd.name, cmd.url], ['Play', traffic[0].name, traffic[0].url]);
    await shot(page, 'catalogue-offline.png', t);

    await search(page, 'no-such-station-anywhere');
    assert.equal((await page.textContent('#note')).trim(), '离线：显示内置电台列表');
    assert.equal(await page.isVisible('#results'), false);
    assert.equal(await visibleSection(page).count(), 1, 'the catalogue shows again');
    assert.deepEqual(seen.errors, []);
    await page.close();
  });
});

test('favorites page with the site stylesheet', async (t) => {
  const css = fs.readFileSync(path.join(SITE, 'images/shoucang/css_2012.css'));
  assert.ok(css.every((b) => b < 0x80), 'the stylesheet is ASCII, so a GB18030 page reads it alike');

  const { page, seen } = await openPage(browser, `${site.origin}/tests/site/fixtures/favorites_sample.htm`);
  const items = page.locator('#List li');
  const first = items.first();

  await t.test('the stylesheet styles heading, items and delete links', async () => {
    const heading = await page.locator('#List h3').evaluate((h) => getComputedStyle(h).backgroundImage);
    assert.match(heading, /gradient/, 'the heading has its green band');
    const outBg = await first.evaluate((li) => getComputedStyle(li).backgroundColor);
    await first.hover();
    assert.equal(await first.getAttribute('class'), 'list_now');
    const nowBg = await first.evaluate((li) => getComputedStyle(li).backgroundImage + getComputedStyle(li).backgroundColor);
    assert.notEqual(nowBg, 'none' + outBg, 'the item under the pointer is highlighted');
    await shot(page, 'favorites.png', t);
  });

  await t.test('every delete link sits at the right edge, inside the view', async () => {
    for (let i = 0; i < await items.count(); i++) {
      const li = await items.nth(i).boundingBox();
      const del = await items.nth(i).locator('span a').boundingBox();
      assert.ok(del.x + del.width <= 475 && del.x + del.width > li.x + li.width - 20, `item ${i}`);
      assert.ok(del.y >= li.y && del.y + del.height <= li.y + li.height, `item ${i}: on its own row`);
    }
    assert.ok(await horizontalOverflow(page) <= 0);
  });

  await t.test('links stay clickable under the stylesheet', async () => {
    await takeTitles(page);
    await first.locator('> a').click();
    await first.locator('span a').click();
    const [play, del] = await readTitles(await takeTitles(page));
    assert.equal(play.kind, 'Play');
    assert.deepEqual([del.kind, del.name, del.url], ['Delete', play.name, play.url]);
  });

  assert.deepEqual(seen.errors, []);
  await page.close();
});

test('site pages load all their parts and link only to pages that exist', async (t) => {
  for (const rel of ['site/index.html', CATALOGUE]) {
    await t.test(rel, async () => {
      const page = await browser.context.newPage();
      const failed = [];
      page.on('requestfailed', (r) => failed.push(r.url()));
      page.on('response', (r) => { if (!r.ok() && r.status() !== 0) failed.push(r.url()); });
      await page.goto(pathToFileURL(path.join(REPO, rel)).href, { waitUntil: 'load' });
      const targets = await page.evaluate(() =>
        Array.from(document.querySelectorAll('a[href]'), (a) => a.href));
      const missing = targets
        .filter((u) => u.startsWith('file:'))
        .map((u) => new URL(u))
        .filter((u) => !fs.existsSync(decodeURIComponent(u.pathname)))
        .map((u) => u.href);
      assert.deepEqual(failed, [], 'parts that did not load');
      assert.deepEqual(missing, [], 'links to missing pages');
      if (rel === 'site/index.html') {
        const text = await page.textContent('body');
        for (const must of ['V2.0(2012晴岚版)[2012.04.25]', 'feedback@tonebird.example', 'cmake -B build', 'README.md']) {
          assert.ok(text.includes(must), must);
        }
        await page.setViewportSize({ width: 1000, height: 800 });
        await page.screenshot({ path: path.join(SHOTS, 'home.png'), fullPage: true });
        t.diagnostic(`screenshot: ${path.join(SHOTS, 'home.png')}`);
      }
      await page.close();
    });
  }
});
