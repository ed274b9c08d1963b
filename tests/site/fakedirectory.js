'use strict';
// Stand-ins for the public station directory, all on 127.0.0.1 on free ports:
// a working mirror (which also publishes the mirror list), and mirrors that
// fail in the ways real ones do. Every server is closed by stopAll() and, should
// a test forget, by itself after a minute.

const http = require('node:http');
const net = require('node:net');
const { randomUUID } = require('node:crypto');

const LIFETIME_MS = 60_000;

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const timer = setTimeout(() => stop(server), LIFETIME_MS);
      timer.unref();
      server.unref();
      resolve(`127.0.0.1:${server.address().port}`);
    });
  });
}

function stop(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

function sendJson(res, status, body) {
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Access-Control-Allow-Origin': '*',
    'Cache-Control': 'no-store',
  });
  res.end(typeof body === 'string' ? body : JSON.stringify(body));
}

/**
 * Starts a working mirror. `stations` is what every search answers;
 * `mirrors()` gives the host list that /json/servers publishes (evaluated per
 * request, so a test can name mirrors started later). Requests are recorded
 * in `requests` as { path, params, headers }.
 */
async function startMirror({ stations = [], mirrors = () => [] } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://127.0.0.1');
    requests.push({ path: u.pathname, params: u.searchParams, headers: req.headers });
    if (u.pathname === '/json/servers') return sendJson(res, 200, mirrors().map((name) => ({ name })));
    if (u.pathname === '/json/stations/search') return sendJson(res, 200, stations);
    if (u.pathname.startsWith('/json/url/')) return sendJson(res, 200, { ok: true, message: 'retrieved station url' });
    sendJson(res, 404, { error: 'not found' });
  });
  const host = await listen(server);
  return { host, server, requests, stations, serversUrl: `http://${host}/json/servers` };
}

/** A mirror that answers every request with `status` and a body that is not a station list. */
async function startBrokenMirror(status = 503, body = '<html>Service Unavailable</html>') {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ path: new URL(req.url, 'http://127.0.0.1').pathname });
    sendJson(res, status, body);
  });
  return { host: await listen(server), server, requests };
}

/** A mirror that takes the connection and never answers. */
async function startHangingMirror() {
  const requests = [];
  const server = http.createServer((req) => {
    requests.push({ path: new URL(req.url, 'http://127.0.0.1').pathname });
  });
  return { host: await listen(server), server, requests };
}

/**
 * A mirror whose every search answer is a well-formed station list of about
 * `bytes` bytes: with its length declared, or (declareLength false) sent in
 * chunks of a length told nowhere.
 */
async function startFloodMirror({ bytes, declareLength = true }) {
  const requests = [];
  const filler = 'x'.repeat(64 * 1024);
  const entries = [];
  for (let size = 2; size < bytes; size += filler.length + 200) {
    entries.push(JSON.stringify(station(`Flood ${entries.length} ${filler}`, `http://flood.example/${entries.length}`)));
  }
  const body = Buffer.from(`[${entries.join(',')}]`);
  const server = http.createServer(async (req, res) => {
    requests.push({ path: new URL(req.url, 'http://127.0.0.1').pathname });
    const headers = { 'Content-Type': 'application/json; charset=utf-8', 'Access-Control-Allow-Origin': '*' };
    if (declareLength) {
      res.writeHead(200, { ...headers, 'Content-Length': body.length });
      return res.end(body);
    }
    res.writeHead(200, headers); // chunked
    for (let at = 0; at < body.length && !res.destroyed; at += 256 * 1024) {
      if (!res.write(body.subarray(at, at + 256 * 1024))) {
        await new Promise((resolve) => { res.once('drain', resolve); res.once('close', resolve); });
      }
    }
    res.end();
  });
  return { host: await listen(server), server, requests, size: body.length };
}

/** A host:port on 127.0.0.1 where nothing listens (the port was free a moment ago). */
async function deadHost() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return `127.0.0.1:${port}`;
}

async function stopAll(...mirrors) {
  await Promise.all(mirrors.filter(Boolean).map((m) => stop(m.server)));
}

/** A station record shaped like the directory's. */
function station(name, url, extra = {}) {
  return {
    stationuuid: randomUUID(),
    name,
    url,
    url_resolved: url,
    countrycode: '',
    language: '',
    codec: 'MP3',
    bitrate: 128,
    votes: 0,
    ...extra,
  };
}

module.exports = {
  startMirror, startBrokenMirror, startHangingMirror, startFloodMirror, deadHost, stopAll, station,
};
