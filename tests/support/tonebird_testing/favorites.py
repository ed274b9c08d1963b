"""Favorites pages as the program keeps them: GB18030, CR LF line ends, in
$XDG_DATA_HOME/Tonebird/myradio_2012.htm."""

from pathlib import Path

from .layout import WELL

FOLDER = "Tonebird"
PAGE = "myradio_2012.htm"

# A point of the well (main-window coordinates) that the station link of
# station_link_line() covers once the page shows.
STATION_AT = (WELL.x + WELL.w // 2, WELL.y + 120)


def page_path(data_home):
    """The favorites page under a data folder ($XDG_DATA_HOME)."""
    return Path(data_home) / FOLDER / PAGE


def item_line(name, url):
    """An entry as the program writes it, for a name and address that need
    no escaping: the station link, then its delete link."""
    return ('<li class="list_out" onmouseout="javascript:this.className=\'list_out\'" '
            'onmouseover="javascript:this.className=\'list_now\'">※ <a href=### '
            f'onclick=VBScript:document.title="VB:test(\'{name}\',\'{url}\')">{name}</a>'
            f'<span><a href=### onclick=VBScript:document.title="VB:test(\'删除\',\'{name}\',\'{url}\')">'
            '删除</a></span></li>')


def station_link_line(name, url):
    """An entry whose station link is a tall block that fills the well, so a
    click anywhere in it (STATION_AT) plays the station."""
    return ('<li class="list_out">※ <a href=### style="display:block;height:380px;'
            'background:#d8ecc0" onclick=VBScript:document.title="VB:test(\''
            f"{name}','{url}')\">{name}</a></li>")


def page_lines(title, entries, head=(), tail=("</ul>", "</div>")):
    """The lines of a page: its title, `head` (a style, say), the list with
    `entries`, then `tail`."""
    return [f"<title>{title}</title>", *head, '<div id="List">', "<ul>", *entries, *tail]


def encode_page(lines):
    return "".join(line + "\r\n" for line in lines).encode("gb18030")


def write_page(path, lines):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(encode_page(lines))


def write_station_page(path, title, name, url):
    """A page with one station, whose link fills the well."""
    write_page(path, page_lines(title, [station_link_line(name, url)]))
