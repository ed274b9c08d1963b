/*
 * Tonebird live directory search.
 *
 * Looks stations up in the public radio-browser directory and turns what it
 * answers into entries that the catalogue can offer as play links. Everything
 * the directory says is outside data: a station name may hold markup, quotes or
 * the characters that the player's title command treats specially, and an
 * address may be anything at all. Names are made safe for the title command
 * here and are only ever put into the page as text (textContent / attributes),
 * never as markup.
 *
 * Runs as a plain <script> in the catalogue page (window.TonebirdDirectory) and
 * under Node 20 (module.exports), where the tests drive it against a fake
 * directory on 127.0.0.1.
 */
(function (root, factory) {
  'use strict';
  var api = factory();
  if (typeof module === 'object' && module && module.exports) {
    module.exports = api;
  } else {
    root.TonebirdDirectory = api;
  }
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  var DEFAULTS = {
    // The directory publishes its mirrors here; any of them answers the same API.
    serversUrl: 'https://all.api.radio-browser.info/json/servers',
    // Used when the mirror list itself cannot be had.
    fallbackServers: ['de1.api.radio-browser.info', 'de2.api.radio-browser.info', 'fi1.api.radio-browser.info'],
    scheme: 'https',
    timeoutMs: 4000,
    limit: 50,
    shuffle: true
  };

  // The directory asks its clients to say who they are. Chromium does not let a
  // page script set User-Agent on fetch(), and a custom header such as
  // X-User-Agent would turn every lookup into a CORS preflight that the mirrors
  // are not obliged to answer, so in the browser we send no extra header at all
  // (the player can name itself through its web profile's user agent instead).
  // Under Node the header can be set, so it is.
  var AGENT = 'Tonebird/2.0 (+https://www.tonebird.example/)';
  var IN_BROWSER = typeof window !== 'undefined' && typeof document !== 'undefined';

  var STOP_COMMAND = "VB:test('中央')";

  function playCommand(name, url) {
    return "VB:test('" + name + "','" + url + "')";
  }

  // Characters that the title command reads as syntax, replaced by look-alikes
  // that it leaves alone.
  var NAME_SWAPS = { ',': '，', '(': '（', ')': '）', "'": '’' };

  // Outside text as one line of plain words, free of the command's syntax.
  function plainText(raw) {
    var s = raw == null ? '' : String(raw);
    s = s.replace(/[,()']/g, function (c) { return NAME_SWAPS[c]; });
    // Control, bidi-override and line-separator characters become blanks; then
    // all white space collapses, since the player trims only plain spaces.
    s = s.replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/g, ' ');
    return s.replace(/\s+/g, ' ').trim();
  }

  function safeName(raw) {
    var s = plainText(raw);
    var chars = Array.from(s);
    if (chars.length > 60) s = chars.slice(0, 59).join('').trim() + '…';
    if (s === '') s = '未命名电台';
    // Names that are themselves commands (delete, stop) would never play.
    if (s === '删除' || s === '中央') s = '「' + s + '」';
    return s;
  }

  // Only web streams from the directory; the address goes into the command with
  // the characters that the command reads as syntax percent-encoded.
  function safeUrl(raw) {
    if (typeof raw !== 'string' || raw.length > 2048) return null;
    var u;
    try {
      u = new URL(raw.trim());
    } catch (e) {
      return null;
    }
    if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.hostname) return null;
    u.hash = '';
    return u.href.replace(/[,()'\s]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
    });
  }

  var CHINESE_LANGUAGES = /chinese|mandarin|cantonese|putonghua|hokkien|hakka|taiwanese|中文|汉语|華語|华语|普通话|國語|国语|粤语|粵語/i;
  var CHINESE_COUNTRIES = { CN: 1, HK: 1, TW: 1, MO: 1 };
  var HAN = /[\u3400-\u9fff]/;
  var KANA_HANGUL = /[\u3040-\u30ff\uac00-\ud7af]/;

  function isChinese(st) {
    if (CHINESE_LANGUAGES.test(String(st.language || ''))) return true;
    if (CHINESE_COUNTRIES[String(st.countrycode || '').toUpperCase()]) return true;
    var name = String(st.name || '');
    return HAN.test(name) && !KANA_HANGUL.test(name);
  }

  // Turns the directory's answer into safe entries, Chinese-language stations
  // first, each part otherwise in the directory's own (vote) order.
  function normalizeStations(list, limit) {
    var seen = Object.create(null);
    var chinese = [];
    var others = [];
    (Array.isArray(list) ? list : []).forEach(function (st) {
      if (!st || typeof st !== 'object') return;
      var url = safeUrl(st.url_resolved) || safeUrl(st.url);
      if (!url || seen[url]) return;
      seen[url] = true;
      var entry = {
        name: safeName(st.name),
        url: url,
        country: Array.from(plainText(st.countrycode || st.country)).slice(0, 24).join(''),
        codec: /^[A-Za-z0-9+ .-]{1,16}$/.test(String(st.codec || '')) ? String(st.codec) : '',
        bitrate: Number.isFinite(Number(st.bitrate)) && Number(st.bitrate) > 0 ? Math.round(Number(st.bitrate)) : 0,
        chinese: isChinese(st)
      };
      (entry.chinese ? chinese : others).push(entry);
    });
    return chinese.concat(others).slice(0, limit || DEFAULTS.limit);
  }

  function options(overrides) {
    var o = {};
    Object.keys(DEFAULTS).forEach(function (k) { o[k] = DEFAULTS[k]; });
    Object.keys(overrides || {}).forEach(function (k) {
      if (overrides[k] !== undefined) o[k] = overrides[k];
    });
    if (!o.fetch) o.fetch = typeof fetch === 'function' ? fetch.bind(globalThis) : null;
    return o;
  }

  // fetch() with a deadline; resolves to parsed JSON or rejects.
  function getJson(o, url) {
    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = null;
    var headers = { Accept: 'application/json' };
    if (!IN_BROWSER) headers['User-Agent'] = AGENT;
    var request = o.fetch(url, {
      method: 'GET',
      headers: headers,
      credentials: 'omit',
      signal: controller ? controller.signal : undefined
    }).then(function (res) {
      if (!res.ok) throw new Error('HTTP ' + res.status + ' from ' + url);
      return res.json();
    });
    var deadline = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        if (controller) controller.abort();
        reject(new Error('timed out: ' + url));
      }, o.timeoutMs);
    });
    return Promise.race([request, deadline]).then(
      function (v) { clearTimeout(timer); return v; },
      function (e) { clearTimeout(timer); throw e; });
  }

  // A mirror name is a host (and, for local test doubles, a port): nothing that
  // could bend the request to another path or scheme.
  var HOST = /^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?(:[0-9]{1,5})?$/;

  var serverCache = Object.create(null);

  function shuffled(list) {
    var a = list.slice();
    for (var i = a.length - 1; i > 0; i--) {
      var j = Math.floor(Math.random() * (i + 1));
      var t = a[i]; a[i] = a[j]; a[j] = t;
    }
    return a;
  }

  function listServers(o) {
    var cached = serverCache[o.serversUrl];
    if (cached) return Promise.resolve(cached);
    return getJson(o, o.serversUrl).then(function (list) {
      var names = [];
      (Array.isArray(list) ? list : []).forEach(function (s) {
        var n = s && typeof s.name === 'string' ? s.name.trim() : '';
        if (HOST.test(n) && names.indexOf(n) < 0) names.push(n);
      });
      if (!names.length) throw new Error('empty mirror list');
      return names;
    }).catch(function () {
      return (o.fallbackServers || []).slice();
    }).then(function (names) {
      return o.shuffle ? shuffled(names) : names;
    });
  }

  function searchUrl(o, server, query) {
    var params = [
      ['name', query],
      ['hidebroken', 'true'],
      ['order', 'votes'],
      ['reverse', 'true'],
      // Ask for more than we show, so that the Chinese-first ordering has room.
      ['limit', String(Math.min(200, o.limit * 2))]
    ];
    return o.scheme + '://' + server + '/json/stations/search?' + params.map(function (p) {
      return encodeURIComponent(p[0]) + '=' + encodeURIComponent(p[1]);
    }).join('&');
  }

  /*
   * Looks up `query` by station name. Never rejects; resolves to
   *   { online: true, server, stations: [{name, url, country, codec, bitrate, chinese}] }
   * or, when no mirror answered, { online: false, stations: [] }.
   * `overrides` may replace any of DEFAULTS and `fetch`.
   */
  function search(query, overrides) {
    var o = options(overrides);
    var q = String(query == null ? '' : query).replace(/\s+/g, ' ').trim().slice(0, 60);
    if (!q || !o.fetch) return Promise.resolve({ online: false, stations: [] });
    return listServers(o).then(function (servers) {
      var i = 0;
      function next() {
        if (i >= servers.length) {
          delete serverCache[o.serversUrl];
          return { online: false, stations: [] };
        }
        var server = servers[i++];
        return getJson(o, searchUrl(o, server, q)).then(function (list) {
          if (!Array.isArray(list)) throw new Error('unexpected answer from ' + server);
          serverCache[o.serversUrl] = servers.slice(i - 1).concat(servers.slice(0, i - 1));
          return { online: true, server: server, stations: normalizeStations(list, o.limit) };
        }).catch(next);
      }
      return next();
    });
  }

  /*
   * Fills `listEl` with one play link per station, built from DOM nodes: the
   * name and address travel in data attributes and text, never as markup.
   */
  function renderResults(doc, listEl, stations) {
    while (listEl.firstChild) listEl.removeChild(listEl.firstChild);
    stations.forEach(function (st) {
      var li = doc.createElement('li');
      var a = doc.createElement('a');
      a.className = 'st';
      a.href = '#';
      a.setAttribute('data-name', st.name);
      a.setAttribute('data-url', st.url);
      a.title = st.name;
      var nm = doc.createElement('span');
      nm.className = 'nm';
      nm.textContent = st.name;
      a.appendChild(nm);
      var meta = [st.country, st.codec, st.bitrate ? st.bitrate + 'k' : ''].filter(Boolean).join(' · ');
      if (meta) {
        var m = doc.createElement('span');
        m.className = 'meta';
        m.textContent = meta;
        a.appendChild(m);
      }
      li.appendChild(a);
      listEl.appendChild(li);
    });
  }

  return {
    DEFAULTS: DEFAULTS,
    STOP_COMMAND: STOP_COMMAND,
    playCommand: playCommand,
    safeName: safeName,
    safeUrl: safeUrl,
    isChinese: isChinese,
    normalizeStations: normalizeStations,
    search: search,
    renderResults: renderResults,
    _forgetServers: function () { serverCache = Object.create(null); }
  };
});
