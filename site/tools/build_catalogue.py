#!/usr/bin/python3
"""Builds the catalogue page of the Tonebird site from the station data.

    /usr/bin/python3 site/tools/build_catalogue.py            # write the page
    /usr/bin/python3 site/tools/build_catalogue.py --check    # fail if the page is stale

The player learns which station to play from the document title that a link
sets: VB:test('NAME','URL'). It reads that text crudely, as the player's
protocol table (core/bridge/title_protocol.json) describes: some characters
cannot travel in an argument at all (today the comma, both ASCII parentheses
and the apostrophe), blanks at an argument's ends may be lost, and some names
("删除", "中央") are commands of their own (delete, stop). A name or address
that the player would read differently is refused here, loudly, instead of
shipping a link that plays the wrong thing.

Beside the page goes titleprotocol.js, the same rules for the page's scripts
(the live directory search cleans outside names and addresses by them): the
site ships without the player's sources, so it carries its own copy, made here.
"""

import argparse
import html
import json
import re
import sys
import unicodedata
from pathlib import Path
from typing import NamedTuple
from urllib.parse import urlsplit

SITE = Path(__file__).resolve().parent.parent
DEFAULT_DATA = SITE / "data" / "stations.json"
DEFAULT_OUT = SITE / "mini" / "v2012" / "tonebird_2012.html"
DEFAULT_PROTOCOL = SITE.parent / "core" / "bridge" / "title_protocol.json"
PROTOCOL_SCRIPT = "titleprotocol.js"  # written beside the page

SCHEMES = ("http", "https", "mms", "mmsh", "mmst", "rtmp", "rtmps", "rtsp")
GROUP_ID = re.compile(r"^[a-z][a-z0-9-]{0,23}$")
MAX_NAME = 40
MAX_URL = 1024
# What the live directory knows a station by, and its country, where known: the
# player looks a dead station up in the directory with them.
STATION_UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
COUNTRY_CODE = re.compile(r"^[A-Z]{2}$")


class CatalogueError(Exception):
    pass


class TitleRules(NamedTuple):
    """What a title command's argument can carry."""
    forbidden: tuple  # characters an argument cannot carry
    trimmed: tuple  # characters lost at an argument's ends
    reserved_names: tuple  # names that are commands, not stations


def load_rules(path):
    """Reads the argument rules from the player's protocol table."""
    try:
        table = json.loads(Path(path).read_text(encoding="utf-8"))
        argument = table["argument"]
        rules = TitleRules(tuple(argument["forbidden"]), tuple(argument["trimmed"]),
                           tuple(table["reserved_names"]))
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise CatalogueError(f"{path}: cannot read the title protocol: {e!r}") from e
    chars = rules.forbidden + rules.trimmed
    if (not rules.forbidden or not rules.reserved_names
            or not all(isinstance(c, str) and len(c) == 1 for c in chars)
            or not all(isinstance(n, str) and n for n in rules.reserved_names)):
        raise CatalogueError(f"{path}: the title protocol's argument rules are malformed")
    return rules


def _has_control(text):
    return any(unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp") for c in text)


def name_problems(name, rules):
    if not isinstance(name, str) or not name.strip():
        return ["name is empty"]
    problems = []
    for c in rules.forbidden:
        if c in name:
            problems.append(f"name contains {c!r}")
    if name != name.strip() or name[0] in rules.trimmed or name[-1] in rules.trimmed:
        problems.append("name has blanks at its ends (they may not reach the player)")
    if re.search(r"\s{2}", name) or re.search(r"[^\S ]", name):
        problems.append("name has white space other than single spaces")
    if _has_control(name):
        problems.append("name contains a control or format character")
    if name in rules.reserved_names:
        problems.append(f"name {name!r} is a player command, not a station")
    if len(name) > MAX_NAME:
        problems.append(f"name is longer than {MAX_NAME} characters")
    return problems


def url_problems(url, rules):
    if not isinstance(url, str) or not url:
        return ["url is empty"]
    problems = []
    for c in rules.forbidden:
        if c in url:
            problems.append(f"url contains {c!r}")
    if re.search(r"\s", url) or _has_control(url) or url[0] in rules.trimmed or url[-1] in rules.trimmed:
        problems.append("url contains white space or control characters")
    if not url.isascii():
        problems.append("url is not ASCII (percent-encode it)")
    if len(url) > MAX_URL:
        problems.append(f"url is longer than {MAX_URL} characters")
    try:
        parts = urlsplit(url)
    except ValueError as e:
        return problems + [f"url does not parse: {e}"]
    if parts.scheme not in SCHEMES:
        problems.append(f"url scheme {parts.scheme!r} is not one of {', '.join(SCHEMES)}")
    if not parts.netloc or not parts.hostname:
        problems.append("url has no host")
    return problems


def load_catalogue(path, rules):
    """Reads and checks the data file against the title rules; returns its groups
    or raises CatalogueError listing every problem found."""
    try:
        data = json.loads(Path(path).read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        raise CatalogueError(f"{path}: cannot read: {e}") from e

    problems = []
    if not isinstance(data, dict) or set(data) - {"note", "groups"}:
        raise CatalogueError(f"{path}: top level must be an object with 'groups' (and 'note')")
    groups = data.get("groups")
    if not isinstance(groups, list) or not groups:
        raise CatalogueError(f"{path}: 'groups' must be a non-empty list")

    seen_ids = set()
    for gi, group in enumerate(groups, 1):
        where = f"group {gi}"
        if not isinstance(group, dict):
            problems.append(f"{where}: not an object")
            continue
        extra = set(group) - {"id", "title", "stations"}
        if extra:
            problems.append(f"{where}: unknown keys {sorted(extra)}")
        gid = group.get("id")
        if not isinstance(gid, str) or not GROUP_ID.match(gid):
            problems.append(f"{where}: id {gid!r} must match {GROUP_ID.pattern}")
        elif gid in seen_ids:
            problems.append(f"{where}: id {gid!r} used twice")
        else:
            seen_ids.add(gid)
            where = f"group {gid!r}"
        title = group.get("title")
        if not isinstance(title, str) or not title.strip() or _has_control(title):
            problems.append(f"{where}: title must be a non-empty text")
        stations = group.get("stations")
        if not isinstance(stations, list) or not stations:
            problems.append(f"{where}: 'stations' must be a non-empty list")
            continue
        seen_names = set()
        for si, st in enumerate(stations, 1):
            at = f"{where} station {si}"
            if not isinstance(st, dict):
                problems.append(f"{at}: not an object")
                continue
            extra = set(st) - {"name", "url", "stationuuid", "countrycode"}
            if extra:
                problems.append(f"{at}: unknown keys {sorted(extra)}")
            name, url = st.get("name"), st.get("url")
            if isinstance(name, str):
                at = f"{at} ({name})"
            uuid, country = st.get("stationuuid"), st.get("countrycode")
            if uuid is not None and not (isinstance(uuid, str) and STATION_UUID.match(uuid)):
                problems.append(f"{at}: stationuuid {uuid!r} is not a lower-case UUID")
            if country is not None and not (isinstance(country, str) and COUNTRY_CODE.match(country)):
                problems.append(f"{at}: countrycode {country!r} is not two capital letters")
            problems += [f"{at}: {p}" for p in name_problems(name, rules) + url_problems(url, rules)]
            if name in seen_names:
                problems.append(f"{at}: name listed twice in this group")
            seen_names.add(name)

    if problems:
        raise CatalogueError(f"{path}: {len(problems)} problem(s):\n  " + "\n  ".join(problems))
    return groups


def esc(text):
    return html.escape(text, quote=True)


DANDELION = (
    '<svg class="logo" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">'
    '<path d="M8 9.5v6" stroke="#9ccc5a" stroke-width="1.2" stroke-linecap="round"/>'
    '<g stroke="#e9f8c8" stroke-width="0.9" stroke-linecap="round">'
    '<path d="M8 6.5V1.5M8 6.5l3.5-3.5M8 6.5h5M8 6.5l3.5 3.5M8 6.5l-3.5 3.5M8 6.5H3M8 6.5L4.5 3"/>'
    '</g><circle cx="8" cy="6.5" r="1.6" fill="#c1ea50"/></svg>'
)


def render(groups):
    out = []
    w = out.append
    w("<!DOCTYPE html>")
    w("<!-- Generated by site/tools/build_catalogue.py from site/data/stations.json. Do not edit by hand. -->")
    w('<html lang="zh-CN">')
    w("<head>")
    w('<meta charset="utf-8">')
    w('<meta name="viewport" content="width=device-width, initial-scale=1">')
    w("<title>Tonebird 电台目录</title>")
    w('<link rel="stylesheet" href="catalogue.css">')
    w("</head>")
    w("<body>")
    w('<div class="top">')
    w('<header class="bar">')
    w(f'<span class="brand">{DANDELION}电台目录</span>')
    w('<form class="search" id="search" role="search" autocomplete="off">'
      '<input type="search" id="q" name="q" maxlength="60" placeholder="搜索全球电台，如：音乐、jazz" aria-label="搜索电台">'
      '<button type="submit">搜索</button></form>')
    w('<a href="#" class="stop" id="stop" data-stop="1" title="停止播放">停止播放</a>')
    w("</header>")
    w('<nav class="tabs" id="tabs" role="tablist">')
    for g in groups:
        w(f'<a class="tab" role="tab" href="#g-{esc(g["id"])}" data-group="{esc(g["id"])}">{esc(g["title"])}</a>')
    w("</nav>")
    w("</div>")
    w('<p class="note" id="note" hidden></p>')
    w('<main id="groups">')
    for g in groups:
        gid = esc(g["id"])
        w(f'<section class="group" id="g-{gid}" data-group="{gid}">')
        w(f'<h2>{esc(g["title"])} <small>{len(g["stations"])} 个电台</small></h2>')
        w('<ul class="stations">')
        for st in g["stations"]:
            name, url = esc(st["name"]), esc(st["url"])
            w(f'<li><a class="st" href="#" data-name="{name}" data-url="{url}" title="{name}"><span class="nm">{name}</span></a></li>')
        w("</ul>")
        w("</section>")
    w('<section class="group results" id="results" hidden>')
    w('<h2><span id="results-title">搜索结果</span> <a href="#" id="back" class="back">返回目录</a></h2>')
    w('<ul class="stations list" id="result-list"></ul>')
    w("</section>")
    w("</main>")
    # Plain text only: a link here would lead the player's view away from the catalogue.
    w('<footer class="foot">Tonebird V2.0 晴岚版 · 点击电台名即可收听 · www.tonebird.example</footer>')
    w(f'<script src="{PROTOCOL_SCRIPT}"></script>')
    w('<script src="directory.js"></script>')
    w('<script src="catalogue.js"></script>')
    w("</body>")
    w("</html>")
    return "\n".join(out) + "\n"


def render_rules(rules):
    """titleprotocol.js: the argument rules for the page's scripts, as a
    browser global (TonebirdTitleProtocol) and as a Node module. ASCII only."""
    value = json.dumps({
        "forbidden": list(rules.forbidden),
        "trimmed": list(rules.trimmed),
        "reservedNames": list(rules.reserved_names),
    }, ensure_ascii=True)
    return "\n".join([
        "/* Generated by site/tools/build_catalogue.py from the player's title protocol"
        " (core/bridge/title_protocol.json). Do not edit by hand. */",
        "(function (root, rules) {",
        "  'use strict';",
        "  Object.keys(rules).forEach(function (k) { Object.freeze(rules[k]); });",
        "  Object.freeze(rules);",
        "  if (typeof module === 'object' && module && module.exports) {",
        "    module.exports = rules;",
        "  } else {",
        "    root.TonebirdTitleProtocol = rules;",
        "  }",
        f"}})(typeof self !== 'undefined' ? self : this, {value});",
    ]) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=str(DEFAULT_DATA), help="station data (JSON)")
    ap.add_argument("--protocol", default=str(DEFAULT_PROTOCOL),
                    help="the player's title protocol table (JSON)")
    ap.add_argument("--out", default=str(DEFAULT_OUT),
                    help=f"page to write ({PROTOCOL_SCRIPT} goes beside it)")
    ap.add_argument("--check", action="store_true",
                    help="do not write; exit 1 if the page or its rules differ from what the data gives")
    args = ap.parse_args(argv)

    try:
        rules = load_rules(args.protocol)
        groups = load_catalogue(args.data, rules)
    except CatalogueError as e:
        print(f"build_catalogue: {e}", file=sys.stderr)
        return 1

    out = Path(args.out)
    outputs = [(out, render(groups)), (out.with_name(PROTOCOL_SCRIPT), render_rules(rules))]
    if args.check:
        stale = []
        for path, text in outputs:
            try:
                current = path.read_text(encoding="utf-8")
            except OSError:
                current = None
            if current != text:
                stale.append(str(path))
        if stale:
            print(f"build_catalogue: {', '.join(stale)} out of date; run site/tools/build_catalogue.py",
                  file=sys.stderr)
            return 1
        return 0
    out.parent.mkdir(parents=True, exist_ok=True)
    for path, text in outputs:
        path.write_text(text, encoding="utf-8", newline="\n")
    count = sum(len(g["stations"]) for g in groups)
    print(f"build_catalogue: wrote {out} ({len(groups)} groups, {count} stations) and {PROTOCOL_SCRIPT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
