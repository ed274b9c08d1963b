'use strict';
// Debian's Chromium, headless, driven by playwright-core; and a small static
// file server on 127.0.0.1 for pages that must come over http.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.TONEBIRD_CHROMIUM || '/usr/bin/chromium';
const VIEW = { width: 475, height: 415 }; // the player's web view

const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Records every assignment to document.title, also one that repeats the
// current text (the player acts on each of them; Chromium reports only changes).
const RECORD_TITLES = `(() => {
  const d = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
  window.__titleSets = [];
  Object.defineProperty(Document.prototype, 'title', {
    configurable: true,
    enumerable: d.enumerable,
    get: d.get,
    set(v) { window.__titleSets.push(String(v)); d.set.call(this, v); },
  });
})();`;

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tonebird-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport: VIEW,
    deviceScaleFactor: 1,
    locale: 'zh-CN',
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a page that records title assignments, page errors, dialogs and every
 * request it makes. `init` is extra script run before the page's own.
 */
async function openPage(browser, url, init = '') {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(10_000); // a missing element fails soon, not after half a minute
  const seen = { errors: [], dialogs: [], requests: [] };
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('dialog', (d) => { seen.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('request', (r) => seen.requests.push(r.url()));
  await page.addInitScript(RECORD_TITLES + '\n' + init);
  await page.goto(url);
  return { page, seen };
}

async function takeTitles(page) {
  return page.evaluate(() => window.__titleSets.splice(0));
}

async function horizontalOverflow(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.htm': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Serves files below `root` whose path starts with one of `prefixes`. */
function startStatic(root, prefixes) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.resolve(base, '.' + rel);
    const allowed = prefixes.some((p) => rel.startsWith(p)) && file.startsWith(base + path.sep);
    if (!allowed || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      server.unref();
      const timer = setTimeout(() => server.close(), 120_000);
      timer.unref();
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        stop: () => new Promise((r) => { server.close(() => r()); server.closeAllConnections(); }),
      });
    });
  });
}

module.exports = { launch, openPage, takeTitles, horizontalOverflow, startStatic, VIEW };
