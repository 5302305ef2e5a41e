"""Names and messages as text: for a terminal (the batch's rule: control
bytes escaped, as ls -b does), for the page (the same, and every character
that would not show as itself, such as a right-to-left override, escaped
too), and as data inside the page's script files."""
import json
import unicodedata

_ESC = {0x5C: "\\\\", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t"}


def shown(s):
    """A name fit for a one-line terminal message: a backslash, TAB, LF and
    CR as \\\\ \\t \\n \\r, other control characters (C0, DEL, C1, and a byte
    0x80 to 0x9F that is no part of a UTF-8 character) as \\ooo, each of
    their bytes; every other character as it is, a byte that is not UTF-8
    as U+FFFD."""
    b = s if isinstance(s, bytes) else s.encode("utf-8", "surrogateescape")
    return _escape(b, False)


# Characters that do not show as themselves: formats (bidirectional
# controls, zero-width ones), line and paragraph separators, spaces other
# than U+0020, private-use, unassigned and surrogate code points.
_HIDDEN = {"Cf", "Zl", "Zp", "Zs", "Co", "Cn", "Cs"}


def visible(raw):
    """A name or message (bytes) as the page shows it: the terminal's
    escapes, bytes that are not UTF-8 as \\ooo, and every character that
    would not show as itself as \\uXXXX (\\UXXXXXXXX above U+FFFF). The
    form is lossless: every different name looks different."""
    return _escape(raw, True)


def _escape(raw, page):
    out = []
    i, n = 0, len(raw)
    while i < n:
        c = raw[i]
        if c < 0x80:
            if c in _ESC:
                out.append(_ESC[c])
            elif c < 0x20 or c == 0x7F:
                out.append("\\%03o" % c)
            else:
                out.append(chr(c))
            i += 1
            continue
        # one UTF-8 sequence, or a byte that starts none
        k = 2 if 0xC2 <= c < 0xE0 else 3 if 0xE0 <= c < 0xF0 else 4 if 0xF0 <= c < 0xF5 else 0
        ch = None
        if k and i + k <= n:
            try:
                ch = raw[i:i + k].decode("utf-8")
            except UnicodeDecodeError:
                ch = None
        if ch is None:
            out.append("\\%03o" % c if page or c < 0xA0 else "\ufffd")
            i += 1
            continue
        cp = ord(ch)
        if 0x80 <= cp < 0xA0:
            out.append("".join("\\%03o" % x for x in raw[i:i + k]))
        elif page and ch != " " and unicodedata.category(ch) in _HIDDEN:
            out.append("\\u%04X" % cp if cp <= 0xFFFF else "\\U%08X" % cp)
        else:
            out.append(ch)
        i += k
    return "".join(out)


def plural(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def js_data(key, obj):
    """A script file that stores obj as data: JSON with every non-ASCII
    character and < > & escaped, so nothing in it can end the script or be
    read as markup."""
    text = json.dumps(obj, ensure_ascii=True, separators=(",", ":"), allow_nan=False)
    text = text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    return "(window.QRD = window.QRD || {})[%s] = %s;\n" % (json.dumps(key), text)
