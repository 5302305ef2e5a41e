"""Names and messages as text: for a terminal (the one rule of every tool,
docs/ERRORS.md "Names on a terminal": control bytes and bytes that are not
UTF-8 escaped, invisible characters such as a right-to-left override as
\\uXXXX), for the page (the same, and every other character that would not
show as itself escaped too), and as data inside the page's script files."""
import json
import unicodedata

_ESC = {0x5C: "\\\\", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t"}

# Characters that show as nothing or as a plain space, or reorder the text
# after them: the ranges of the rule's list, in order.
_INVISIBLE = ((0x00A0, 0x00A0), (0x00AD, 0x00AD), (0x034F, 0x034F), (0x061C, 0x061C),
              (0x115F, 0x1160), (0x1680, 0x1680), (0x17B4, 0x17B5), (0x180B, 0x180F),
              (0x2000, 0x200F), (0x2028, 0x202F), (0x205F, 0x2064), (0x2066, 0x206F),
              (0x3000, 0x3000), (0x3164, 0x3164), (0xFE00, 0xFE0F), (0xFEFF, 0xFEFF),
              (0xFFA0, 0xFFA0), (0xFFF9, 0xFFFB), (0x13430, 0x1343F), (0x1BCA0, 0x1BCA3),
              (0x1D173, 0x1D17A), (0xE0000, 0xE0FFF))


def shown(s):
    """A name fit for a one-line terminal message: a backslash, TAB, LF and
    CR as \\\\ \\t \\n \\r; other control characters (C0, DEL, C1) and each
    byte that is no part of a valid UTF-8 character as \\ooo, byte by byte;
    each invisible character (U+202E, U+200B ...) as \\uXXXX; every other
    character as it is. s is bytes, or a str from the file system (its
    undecodable bytes as surrogate escapes)."""
    b = s if isinstance(s, bytes) else s.encode("utf-8", "surrogateescape")
    return _escape(b, False)


# Characters that do not show as themselves on the page, beyond the
# terminal's list: formats, separators, spaces other than U+0020,
# private-use, unassigned and surrogate code points.
_HIDDEN = {"Cf", "Zl", "Zp", "Zs", "Co", "Cn", "Cs"}


def visible(raw):
    """A name or message (bytes) as the page shows it: the terminal's
    rule, and also every character of _HIDDEN's categories as \\uXXXX
    (\\UXXXXXXXX above U+FFFF). The form is lossless: every different name
    looks different."""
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
        # one valid UTF-8 character, or a byte that starts none (strict
        # decoding refuses overlong forms, surrogates and past U+10FFFF)
        k = 2 if 0xC2 <= c < 0xE0 else 3 if 0xE0 <= c < 0xF0 else 4 if 0xF0 <= c < 0xF5 else 0
        ch = None
        if k and i + k <= n:
            try:
                ch = raw[i:i + k].decode("utf-8")
            except UnicodeDecodeError:
                ch = None
        if ch is None:
            out.append("\\%03o" % c)
            i += 1
            continue
        cp = ord(ch)
        if cp < 0xA0:
            out.append("".join("\\%03o" % x for x in raw[i:i + k]))
        elif any(lo <= cp <= hi for lo, hi in _INVISIBLE) or (page and unicodedata.category(ch) in _HIDDEN):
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
