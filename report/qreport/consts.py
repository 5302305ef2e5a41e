"""Constants the report's Python side, its compiled scanner and its pages
share. Written once here: the scanner gets them as arguments and the pages
read them from the data (report/data/root.js), so none is spelled twice."""

PROG = "quenlor-report"
FORMAT = 3                # the layout of OUTDIR/report/ this version writes
MANIFEST_HEAD = b"quenlor-batch manifest 1"
STATUSES = ("analysed", "warning", "failed", "notrun")
STATUS_TEXT = {"analysed": "analysed", "warning": "analysed, with a warning",
               "failed": "failed", "notrun": "not run"}

FULL_SCALE = 65536.0      # power of a unit complex tone in its bin: 0 dBFS
DB_LO, DB_HI = -90.0, 10.0  # the one colour scale of every spectrogram, dBFS
DF = 124.99999237060547   # 1/(256*dt) in single precision, Hz
# 64 levels of power between DB_LO and DB_HI, one character each.
LEVELS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_"
NLEVELS = len(LEVELS)

# The sequential scale for power, DB_LO to DB_HI: (t, red, green, blue)
# stops, linear between them. quenlor-plot --specgram uses the same stops.
HEAT = ((0.0, 0, 4, 30), (0.25, 60, 15, 110), (0.5, 180, 40, 120), (0.75, 245, 130, 40),
        (1.0, 252, 250, 180))
# The diverging scale for r: blue at -1, white at 0, red at +1; NaN and a
# missing value in colours of their own.
R_LO, R_MID, R_HI = (33, 102, 172), (247, 247, 247), (178, 24, 43)
R_NAN, R_EMPTY = (120, 190, 60), (0, 0, 0)
# NaN and infinite powers in a spectrogram, as quenlor-plot draws them.
P_NAN, P_INF = (0, 192, 0), (0, 192, 255)

MSG_SHORT = 300           # characters of a message shown in the table
SHARD = 1000              # rows per index file (the last of a run's files up to twice that)
CHUNK = 32                # recordings per data file of thumbnails and pages
TILE = 256                # cells per side of a tile of the r matrix
LEVEL_TOP = 64            # blocks per side of the r matrix's top level, at most
MATRIX_MAX = 20000        # recordings in the heatmap, at most
MATRIX_MAX_PY = 5000      # the same without the compiled reader of r.csv

# The table's columns, in the order a row holds them. The pages read a
# row's fields by these names (root.js carries the list).
COLUMNS = ("idx",     # place in the batch, from 1
           "name",    # the name as given, in its visible form
           "status",  # one of STATUSES
           "msg",     # quenlor's message, visible form, cut at MSG_SHORT
           "cut",     # true when msg was cut
           "blocks",  # lines of the peak file, or null
           "peak",    # [freq text, power text, time text, source, dBFS] or null
           "sigmf",   # [[key, value], ...] or null
           "warn",    # warnings shown on the row (SigMF, NaN spectra, files)
           "key")     # the value the current index is sorted by
# The parts of a row's peak and of a recording's thumbnails, in the order
# their lists hold them; the pages read them by these names too.
PEAK = ("freq",    # the frequency's text, Hz
        "power",   # the power's text, as the batch's file has it
        "time",    # the start of its row or block, s (text)
        "source",  # "spectrogram" or "block 1"
        "dbfs")    # the power in dBFS (a number), or "inf" or "NaN"
THUMBS = ("track",     # the peak track as bins + 128, two hex digits a block
          "spectrum",  # block 1's spectrum as levels, from -16000 Hz up
          "sg",        # the spectrogram's thumbnail rows of 64 levels, deflated
          "rows")      # how many rows it has
PK = {name: k for k, name in enumerate(PEAK)}
TH = {name: k for k, name in enumerate(THUMBS)}
# The orders the table can be read in, each an index of its own.
SORTS = ("idx", "name", "base", "status", "blocks", "peak", "sigmf")
