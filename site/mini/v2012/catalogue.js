/*
 * Tonebird catalogue page: group tabs, play/stop links, live directory search.
 *
 * A link tells the player what to do by setting document.title to a title
 * command; the player acts on every assignment, also when the text is the same
 * as before, so a second click on a station plays it again.
 */
(function () {
  'use strict';

  var D = window.TonebirdDirectory;
  var doc = document;
  var groupsEl = doc.getElementById('groups');
  var tabsEl = doc.getElementById('tabs');
  var noteEl = doc.getElementById('note');
  var resultsEl = doc.getElementById('results');
  var resultList = doc.getElementById('result-list');
  var resultsTitle = doc.getElementById('results-title');
  var form = doc.getElementById('search');
  var input = doc.getElementById('q');
  var TAB_KEY = 'tonebird.catalogue.tab';

  doc.documentElement.className += ' js';

  function sections() {
    return Array.prototype.slice.call(groupsEl.querySelectorAll('section.group:not(.results)'));
  }

  function remember(id) {
    try { window.localStorage.setItem(TAB_KEY, id); } catch (e) { /* storage may be off */ }
  }

  function recalled() {
    try { return window.localStorage.getItem(TAB_KEY); } catch (e) { return null; }
  }

  function showGroup(id) {
    var all = sections();
    if (!all.some(function (s) { return s.getAttribute('data-group') === id; })) {
      id = all.length ? all[0].getAttribute('data-group') : null;
    }
    all.forEach(function (s) { s.hidden = s.getAttribute('data-group') !== id; });
    resultsEl.hidden = true;
    Array.prototype.forEach.call(tabsEl.querySelectorAll('.tab'), function (t) {
      var on = t.getAttribute('data-group') === id;
      t.classList.toggle('on', on);
      t.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    if (id) remember(id);
    window.scrollTo(0, 0);
  }

  function showResults() {
    sections().forEach(function (s) { s.hidden = true; });
    resultsEl.hidden = false;
    Array.prototype.forEach.call(tabsEl.querySelectorAll('.tab'), function (t) {
      t.classList.remove('on');
      t.setAttribute('aria-selected', 'false');
    });
    window.scrollTo(0, 0);
  }

  function note(text) {
    noteEl.textContent = text || '';
    noteEl.hidden = !text;
  }

  function markPlaying(link) {
    Array.prototype.forEach.call(doc.querySelectorAll('a.st.on'), function (a) {
      a.classList.remove('on');
    });
    if (link) link.classList.add('on');
  }

  doc.addEventListener('click', function (ev) {
    var a = ev.target.closest ? ev.target.closest('a') : null;
    if (!a) return;
    if (a.hasAttribute('data-url')) {
      ev.preventDefault();
      markPlaying(a);
      document.title = D.playCommand(a.getAttribute('data-name'), a.getAttribute('data-url'));
      // A station found in the directory counts as played there.
      if (a.hasAttribute('data-uuid') && resultServer) D.click(resultServer, a.getAttribute('data-uuid'), window.TONEBIRD_DIRECTORY);
    } else if (a.hasAttribute('data-stop')) {
      ev.preventDefault();
      markPlaying(null);
      document.title = D.STOP_COMMAND;
    } else if (a.classList.contains('tab')) {
      ev.preventDefault();
      note('');
      showGroup(a.getAttribute('data-group'));
    } else if (a.id === 'back') {
      ev.preventDefault();
      note('');
      showGroup(recalled());
    }
  });

  // Offline the search still finds what the bundled catalogue holds.
  function bundledMatches(query) {
    var q = query.toLowerCase();
    var seen = Object.create(null);
    var found = [];
    Array.prototype.forEach.call(groupsEl.querySelectorAll('section.group:not(.results) a.st'), function (a) {
      var name = a.getAttribute('data-name');
      var url = a.getAttribute('data-url');
      if (name.toLowerCase().indexOf(q) >= 0 && !seen[url]) {
        seen[url] = true;
        found.push({ name: name, url: url });
      }
    });
    return found;
  }

  var searchSeq = 0;
  var resultServer = null; // the mirror that answered the results shown

  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    var query = input.value.replace(/\s+/g, ' ').trim();
    if (!query) {
      note('');
      showGroup(recalled());
      return;
    }
    var seq = ++searchSeq;
    var button = form.querySelector('button');
    button.disabled = true;
    note('正在搜索…');
    D.search(query, window.TONEBIRD_DIRECTORY).then(function (res) {
      if (seq !== searchSeq) return;
      button.disabled = false;
      var heading = '“' + query + '”';
      resultServer = res.online ? res.server : null;
      if (res.online) {
        note(res.stations.length ? '' : '没有找到相关电台，换个词试试');
        resultsTitle.textContent = heading + ' 的搜索结果';
        D.renderResults(doc, resultList, res.stations);
        showResults();
        return;
      }
      note('离线：显示内置电台列表');
      var local = bundledMatches(query);
      if (local.length) {
        resultsTitle.textContent = heading + ' 的内置电台';
        D.renderResults(doc, resultList, local);
        showResults();
      } else {
        showGroup(recalled());
      }
    });
  });

  var first = (window.location.hash || '').replace(/^#g-/, '');
  showGroup(first && first !== window.location.hash ? first : recalled());
})();
