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
 * Which characters the title command treats specially comes from
 * titleprotocol.js (generated with the catalogue page from the player's
 * protocol table), loaded before this script. Without it no directory entry
 * can be made safe, so the search then answers as if offline.
 *
 * The answer is bounded: its size, the entries looked at, the entries kept and
 * the length of every text shown. One malformed entry is skipped; it never
 * costs the others.
 *
 * Runs as a plain <script> in the catalogue page (window.TonebirdDirectory) and
 * under Node 20 (module.exports), where the tests drive it against a fake
 * directory on 127.0.0.1.
 */
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module && module.exports) {
    module.exports = factory(require('./titleprotocol.js'));
  } else {
    root.TonebirdDirectory = factory(root.TonebirdTitleProtocol);
  }
})(typeof self !== 'undefined' ? self : this, function (protocol) {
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

  // Bounds on what a mirror can make us read and show.
  var MAX_LIMIT = 200; // results shown at most, whatever `limit` says
  var MAX_ANSWER_BYTES = 8 * 1024 * 1024;
  var MAX_ENTRIES_READ = 500;
  var MAX_NAME = 60; // characters shown of a name
  var MAX_COUNTRY = 24;
  var MAX_RAW_TEXT = 1024; // UTF-16 units of outside text looked at, before cleaning
  var MAX_URL = 2048;
  var UNNAMED = '未命名电台';
  var UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
  var MAX_CLICKS_KEPT = 1000; // stations remembered as clicked today

  // The directory asks its clients to say who they are. Chromium does not let a
  // page script set User-Agent on fetch(), and a custom header such as
  // X-User-Agent would turn every lookup into a CORS preflight that the mirrors
  // are not obliged to answer, so in the browser we send no extra header at all:
  // the player names itself, with its version, in its web profile's user agent.
  // Under Node the header can be set, so it is; it names no version, which only
  // the player's build knows.
  var AGENT = 'Tonebird (+https://www.tonebird.example/)';
  var IN_BROWSER = typeof window !== 'undefined' && typeof document !== 'undefined';

  var STOP_COMMAND = "VB:test('中央')";

  function playCommand(name, url) {
    return "VB:test('" + name + "','" + url + "')";
  }

  // The title command's argument rules: characters an argument cannot carry,
  // characters lost at its ends, and names that are commands rather than
  // stations. Null when the rules are missing or malformed.
  function readRules(p) {
    function chars(list) {
      var ok = Array.isArray(list) && list.every(function (c) { return typeof c === 'string' && c.length === 1; });
      return ok ? list.slice() : null;
    }
    if (!p || typeof p !== 'object') return null;
    var forbidden = chars(p.forbidden);
    var trimmed = chars(p.trimmed);
    var reserved = Array.isArray(p.reservedNames) &&
      p.reservedNames.every(function (n) { return typeof n === 'string' && n !== ''; })
      ? p.reservedNames.slice() : null;
    if (!forbidden || !forbidden.length || !trimmed || !reserved) return null;
    var charClass = '[' + forbidden.map(function (c) {
      return '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0');
    }).join('') + ']';
    var anyForbidden = new RegExp(charClass);
    return {
      forbidden: new RegExp(charClass, 'g'), // for replace()
      trimmed: trimmed,
      reserved: reserved,
      // What the title command carries unchanged: no forbidden character,
      // nothing lost at the ends, not a command word.
      carries: function (s) {
        return !anyForbidden.test(s) && reserved.indexOf(s) < 0 &&
          (s === '' || (trimmed.indexOf(s.charAt(0)) < 0 && trimmed.indexOf(s.charAt(s.length - 1)) < 0));
      }
    };
  }

  var RULES = readRules(protocol);

  // A forbidden character in a name becomes a look-alike that the command
  // leaves alone: the full-width form of an ASCII sign (a typographic
  // apostrophe reads better than the full-width one), else a blank.
  function lookalike(c) {
    if (c === "'") return '’';
    var code = c.charCodeAt(0);
    return code > 0x20 && code < 0x7f ? String.fromCharCode(code + 0xfee0) : ' ';
  }

  var LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

  // Outside text as one line of plain words, free of the command's syntax;
  // '' for anything that is not a string.
  function plainText(raw) {
    if (typeof raw !== 'string') return '';
    var s = raw.slice(0, MAX_RAW_TEXT);
    s = s.replace(LONE_SURROGATE, '');
    // Control, bidi-override and line-separator characters become blanks; then
    // all white space collapses (page titles keep single spaces only).
    s = s.replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/g, ' ');
    s = s.replace(RULES.forbidden, lookalike);
    s = s.replace(/\s+/g, ' ');
    var chars = Array.from(s);
    while (chars.length && RULES.trimmed.indexOf(chars[0]) >= 0) chars.shift();
    while (chars.length && RULES.trimmed.indexOf(chars[chars.length - 1]) >= 0) chars.pop();
    return chars.join('').trim();
  }

  function clip(s, max) {
    var chars = Array.from(s);
    return chars.length > max ? chars.slice(0, max - 1).join('').trim() + '…' : s;
  }

  // The name shown and sent to the player, or null when the entry has no name
  // that could be one.
  function safeName(raw) {
    if (typeof raw !== 'string' || !RULES) return null;
    var s = clip(plainText(raw), MAX_NAME);
    if (s === '') s = UNNAMED;
    // Names that are themselves commands (delete, stop) would never play.
    if (RULES.reserved.indexOf(s) >= 0) s = '「' + s + '」';
    return RULES.carries(s) ? s : null;
  }

  function percentEncoded(c) {
    var code = c.charCodeAt(0);
    return code < 0x80 ? '%' + code.toString(16).toUpperCase().padStart(2, '0') : encodeURIComponent(c);
  }

  // Only web streams from the directory; the address goes into the command with
  // the characters that the command reads as syntax percent-encoded.
  function safeUrl(raw) {
    if (typeof raw !== 'string' || raw.length > MAX_URL || !RULES) return null;
    var u;
    try {
      u = new URL(raw.trim());
    } catch (e) {
      return null;
    }
    if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.hostname) return null;
    u.hash = '';
    var href = u.href.replace(RULES.forbidden, percentEncoded).replace(/\s/g, percentEncoded);
    return href.length <= MAX_URL && RULES.carries(href) ? href : null;
  }

  function text(v) {
    return typeof v === 'string' ? v : '';
  }

  var CHINESE_LANGUAGES = /chinese|mandarin|cantonese|putonghua|hokkien|hakka|taiwanese|中文|汉语|華語|华语|普通话|國語|国语|粤语|粵語/i;
  var CHINESE_COUNTRIES = { CN: 1, HK: 1, TW: 1, MO: 1 };
  var HAN = /[\u3400-\u9fff]/;
  var KANA_HANGUL = /[\u3040-\u30ff\uac00-\ud7af]/;

  function isChinese(st) {
    if (CHINESE_LANGUAGES.test(text(st.language).slice(0, MAX_RAW_TEXT))) return true;
    if (CHINESE_COUNTRIES[text(st.countrycode).toUpperCase()]) return true;
    var name = text(st.name).slice(0, MAX_RAW_TEXT);
    return HAN.test(name) && !KANA_HANGUL.test(name);
  }

  function bitrate(v) {
    var n = typeof v === 'number' ? v : typeof v === 'string' && v.length <= 12 ? Number(v) : NaN;
    return Number.isFinite(n) && n > 0 && n < 100000 ? Math.round(n) : 0;
  }

  // One directory entry as a safe result, or null when it cannot be one: the
  // entry is not an object, or has no name or no web address of the right kind.
  function toEntry(st) {
    if (!st || typeof st !== 'object' || Array.isArray(st)) return null;
    var url = safeUrl(st.url_resolved) || safeUrl(st.url);
    var name = safeName(st.name);
    if (!url || name === null) return null;
    var codec = text(st.codec);
    var uuid = text(st.stationuuid);
    return {
      name: name,
      url: url,
      uuid: UUID.test(uuid) ? uuid.toLowerCase() : '',
      country: clip(plainText(text(st.countrycode) || text(st.country)), MAX_COUNTRY),
      codec: /^[A-Za-z0-9+ .-]{1,16}$/.test(codec) ? codec : '',
      bitrate: bitrate(st.bitrate),
      chinese: isChinese(st)
    };
  }

  function clampLimit(limit) {
    return typeof limit === 'number' && limit >= 1 ? Math.min(MAX_LIMIT, Math.floor(limit)) : DEFAULTS.limit;
  }

  // Turns the directory's answer into safe entries, Chinese-language stations
  // first, each part otherwise in the directory's own (vote) order. Entries
  // that cannot be made safe are left out; the rest stay.
  function normalizeStations(list, limit) {
    var seen = Object.create(null);
    var chinese = [];
    var others = [];
    if (!RULES || !Array.isArray(list)) return [];
    list.slice(0, MAX_ENTRIES_READ).forEach(function (st) {
      var entry;
      try {
        entry = toEntry(st);
      } catch (e) {
        entry = null; // e.g. a getter or a value that refuses to become text
      }
      if (!entry || seen[entry.url]) return;
      seen[entry.url] = true;
      (entry.chinese ? chinese : others).push(entry);
    });
    return chinese.concat(others).slice(0, clampLimit(limit));
  }

  function options(overrides) {
    var o = {};
    Object.keys(DEFAULTS).forEach(function (k) { o[k] = DEFAULTS[k]; });
    Object.keys(overrides || {}).forEach(function (k) {
      if (overrides[k] !== undefined) o[k] = overrides[k];
    });
    o.limit = clampLimit(o.limit);
    if (!o.fetch) o.fetch = typeof fetch === 'function' ? fetch.bind(globalThis) : null;
    return o;
  }

  // The body of `res` as text, refused once it is larger than `max` bytes.
  function boundedText(res, max) {
    var declared = Number(res.headers && res.headers.get ? res.headers.get('content-length') : NaN);
    if (declared > max) return Promise.reject(new Error('answer too large'));
    if (!res.body || typeof res.body.getReader !== 'function' || typeof TextDecoder !== 'function') {
      return res.text().then(function (t) {
        if (t.length > max) throw new Error('answer too large');
        return t;
      });
    }
    var reader = res.body.getReader();
    var decoder = new TextDecoder('utf-8');
    var parts = [];
    var total = 0;
    function pump() {
      return reader.read().then(function (r) {
        if (r.done) {
          parts.push(decoder.decode());
          return parts.join('');
        }
        total += r.value.byteLength;
        if (total > max) {
          reader.cancel().catch(function () {});
          throw new Error('answer too large');
        }
        parts.push(decoder.decode(r.value, { stream: true }));
        return pump();
      });
    }
    return pump();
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
      return boundedText(res, MAX_ANSWER_BYTES).then(JSON.parse);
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
    if (!q || !o.fetch || !RULES) return Promise.resolve({ online: false, stations: [] });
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

  function today() {
    var d = new Date();
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  }

  // Where the clicks of the day are remembered: the page's local storage, or
  // this page's memory where there is none (or it refuses).
  var memoryStore = Object.create(null);
  function defaultStore() {
    var ls = null;
    try {
      ls = typeof localStorage !== 'undefined' ? localStorage : null;
    } catch (e) {
      ls = null;
    }
    return {
      get: function (k) {
        try {
          if (ls) return ls.getItem(k);
        } catch (e) { /* falls back to memory */ }
        return k in memoryStore ? memoryStore[k] : null;
      },
      set: function (k, v) {
        try {
          if (ls) return ls.setItem(k, v);
        } catch (e) { /* falls back to memory */ }
        memoryStore[k] = v;
      }
    };
  }

  var CLICKS_KEY = 'tonebird.directory.clicks';

  function clickedToday(store) {
    var kept = null;
    try {
      kept = JSON.parse(store.get(CLICKS_KEY) || 'null');
    } catch (e) {
      kept = null;
    }
    var day = today();
    if (!kept || kept.day !== day || !Array.isArray(kept.sent)) kept = { day: day, sent: [] };
    return kept;
  }

  /*
   * Tells the mirror `server` that its station `uuid` was played, as the
   * directory asks its clients to, at most once per station a day. Never
   * rejects and never delays playback: the title command is set before this is
   * called. Resolves to true when a click was sent.
   */
  function click(server, uuid, overrides) {
    var o = options(overrides);
    var store = o.store || defaultStore();
    if (typeof server !== 'string' || !HOST.test(server) || typeof uuid !== 'string' || !UUID.test(uuid) || !o.fetch) {
      return Promise.resolve(false);
    }
    var id = uuid.toLowerCase();
    var kept = clickedToday(store);
    if (kept.sent.indexOf(id) >= 0) return Promise.resolve(false);
    kept.sent.push(id);
    kept.sent = kept.sent.slice(-MAX_CLICKS_KEPT);
    try {
      store.set(CLICKS_KEY, JSON.stringify(kept));
    } catch (e) { /* a click sent twice is harmless */ }
    return getJson(o, o.scheme + '://' + server + '/json/url/' + encodeURIComponent(id)).then(
      function () { return true; },
      function () { return true; });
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
      if (st.uuid) a.setAttribute('data-uuid', st.uuid);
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
    click: click,
    _forgetServers: function () { serverCache = Object.create(null); }
  };
});
