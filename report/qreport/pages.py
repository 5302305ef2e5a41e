"""The pages' fixed parts: the HTML skeletons (assets/*.html) with the
report's Content-Security-Policy, the scripts and the style sheet, copied
into each report; and the constants the scripts read from the data."""
import os

from . import consts as K
from .batch import INF_LEVEL, NAN_LEVEL
from .build import write_atomic

CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "base-uri 'none'; form-action 'none'")
# (asset, where it goes under OUTDIR)
FILES = (("index.html", "index.html"), ("rec.html", "report/rec.html"), ("matrix.html", "report/matrix.html"),
         ("report.css", "report/report.css"), ("common.js", "report/common.js"), ("index.js", "report/index.js"),
         ("rec.js", "report/rec.js"), ("matrix.js", "report/matrix.js"))
GENERATOR = '<meta name="generator" content="quenlor-report">'


def constants():
    return {"levels": K.LEVELS, "nanLevel": NAN_LEVEL, "infLevel": INF_LEVEL, "dbLo": K.DB_LO, "dbHi": K.DB_HI,
            "full": K.FULL_SCALE, "heat": [list(s) for s in K.HEAT], "rLo": K.R_LO, "rMid": K.R_MID,
            "rHi": K.R_HI, "rNan": K.R_NAN, "rEmpty": K.R_EMPTY, "pNan": K.P_NAN, "pInf": K.P_INF,
            "statusText": K.STATUS_TEXT, "statuses": list(K.STATUSES), "peak": list(K.PEAK),
            "thumbs": list(K.THUMBS)}


def text_of(assets, name):
    with open(os.path.join(assets, name), encoding="utf-8") as f:
        text = f.read()
    return text.replace("@CSP@", CSP).replace("@GENERATOR@", GENERATOR)


def install(assets, outdir):
    """Writes the fixed files that differ from those in place; index.html
    last."""
    for name, dest in reversed(FILES):
        text = text_of(assets, name)
        path = os.path.join(outdir, dest)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except (OSError, UnicodeDecodeError):
            pass
        write_atomic(path, text)
