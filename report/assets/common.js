// Shared by the report's pages: text helpers, the colour scales (their
// constants come with the data, in QRD.root.consts), loading the report's
// data files as they are needed, and a small plotter that draws labelled
// axes on a canvas. Every name or message goes into the page through
// textContent, never as markup.
"use strict";
var QR = window.QR = {};
QR.root = window.QRD.root;
QR.K = QR.root.consts;
QR.C = {};
QR.root.cols.forEach(function (c, k) { QR.C[c] = k; });
// The parts of a peak and of the thumbnails, by name.
QR.P = {};
QR.K.peak.forEach(function (c, k) { QR.P[c] = k; });
QR.T = {};
QR.K.thumbs.forEach(function (c, k) { QR.T[c] = k; });
// The data files of recordings 32c+1.. (th-c, thumbnails; rd-c, the pages'
// data), named by the run that wrote them.
QR.gens = QR.root.chunkgen.split(",");
QR.chunkKey = function (c, which) {
  return c >= 0 && c < QR.gens.length ? (which ? "rd-" : "th-") + c + "." + QR.gens[c] : null;
};

QR.el = function (tag, text, cls) {
  var e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
};

// A link only to a relative file path of the report's own making: letters,
// digits, % escapes, dots, dashes, underscores, slashes and a #N fragment,
// so never a scheme such as javascript:.
QR.safeHref = function (h) {
  return typeof h === "string" && /^[A-Za-z0-9%._\/-]+(#[0-9]+)?$/.test(h) && !/^[A-Za-z]+:/.test(h) ? h : null;
};
QR.link = function (href, text) {
  var a = QR.el("a", text);
  var h = QR.safeHref(href);
  if (h) a.setAttribute("href", h);
  return a;
};
QR.statusText = function (s) { return QR.K.statusText[s] || s; };
QR.plural = function (n, word) { return n + " " + word + (n === 1 ? "" : "s"); };
QR.date = function (t) {
  var d = new Date(t * 1000), p = function (v) { return (v < 10 ? "0" : "") + v; };
  return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + " " + p(d.getHours()) + ":" +
    p(d.getMinutes()) + ":" + p(d.getSeconds());
};

QR.dbfs = function (p) { return p > 0 ? 10 * Math.log10(p / QR.K.full) : p !== p ? NaN : -Infinity; };
// A peak's dBFS as the table shows it: a number to 0.1, or inf or NaN as such.
QR.dbText = function (d) { return typeof d === "number" ? d.toFixed(1) : d; };

// The sequential scale for power, t in [0, 1] from dbLo to dbHi.
QR.heat = function (t) {
  var s = QR.K.heat;
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  for (var i = 1; i < s.length; i++) {
    if (t <= s[i][0]) {
      var a = s[i - 1], b = s[i], u = (t - a[0]) / (b[0] - a[0]);
      return [a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2]), a[3] + u * (b[3] - a[3])];
    }
  }
  return s[s.length - 1].slice(1);
};
QR.css = function (c) { return "rgb(" + Math.round(c[0]) + "," + Math.round(c[1]) + "," + Math.round(c[2]) + ")"; };
// The colour of a level character (NaN and inf in their own colours).
QR.levelColour = function (ch) {
  if (ch === QR.K.nanLevel) return QR.K.pNan;
  if (ch === QR.K.infLevel) return QR.K.pInf;
  return QR.heat(QR.K.levels.indexOf(ch) / (QR.K.levels.length - 1));
};
// The diverging scale for r: blue at -1, white at 0, red at +1.
QR.diverge = function (r) {
  if (r > 1) r = 1;
  if (r < -1) r = -1;
  var mid = QR.K.rMid, a = r < 0 ? QR.K.rLo : QR.K.rHi, u = Math.abs(r);
  return [mid[0] + u * (a[0] - mid[0]), mid[1] + u * (a[1] - mid[1]), mid[2] + u * (a[2] - mid[2])];
};

// Keys as the report's Python side compares them: numbers, strings (UTF-16
// code units) and lists element by element; then the place in the batch.
QR.cmp = function (a, b) {
  if (Array.isArray(a)) {
    for (var i = 0; i < a.length && i < b.length; i++) {
      var c = QR.cmp(a[i], b[i]);
      if (c) return c;
    }
    return a.length - b.length;
  }
  return a < b ? -1 : a > b ? 1 : 0;
};

// Base64 to bytes, and deflated base64 text to text (asynchronously).
QR.bytes = function (b64) {
  var s = atob(b64), out = new Uint8Array(s.length);
  for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
};
QR.inflate = function (b64) {
  var stream = new Blob([QR.bytes(b64)]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Response(stream).arrayBuffer().then(function (buf) { return new Uint8Array(buf); });
};
QR.inflateText = function (b64) {
  return QR.inflate(b64).then(function (u) { return new TextDecoder("ascii").decode(u); });
};

// Loads one of the report's data files (a script that stores its data in
// window.QRD[KEY], from report/data/KEY.js) and resolves with the data.
// At most QR.KEEP files stay loaded: the least recently used go first;
// QR.forget lets one go at once (a page that keeps what it made of it).
QR.KEEP = 48;
QR.pending = {};
QR.used = [];
QR.base = "";
QR.forget = function (key) {
  var i = QR.used.indexOf(key);
  if (i >= 0) QR.used.splice(i, 1);
  delete window.QRD[key];
};
QR.load = function (key) {
  var QRD = window.QRD;
  var i = QR.used.indexOf(key);
  if (i >= 0) QR.used.splice(i, 1);
  QR.used.push(key);
  if (QRD[key] !== undefined) return Promise.resolve(QRD[key]);
  if (QR.pending[key]) return QR.pending[key];
  QR.pending[key] = new Promise(function (resolve, reject) {
    var s = document.createElement("script");
    s.src = QR.base + "data/" + key + ".js";
    s.onload = function () {
      delete QR.pending[key];
      s.remove();
      resolve(window.QRD[key]);
      while (QR.used.length > QR.KEEP) delete window.QRD[QR.used.shift()];
    };
    s.onerror = function () { delete QR.pending[key]; s.remove(); reject(new Error("cannot load " + key)); };
    document.head.appendChild(s);
  });
  return QR.pending[key];
};

// The page's statement of which batch it shows and when, and a warning
// when an update of it started after and did not finish.
QR.batchInfo = function (el, warnEl) {
  var R = QR.root;
  el.textContent = "Batch output " + R.outdir + ": its manifest of " + QR.date(R.manifest) +
    "; this report made " + QR.date(R.made) + ".";
  var P = window.QRD.pending;
  if (P && P.started && P.started > R.made) {
    warnEl.textContent = "This report is older than its batch: an update started " + QR.date(P.started) +
      " and did not finish, so this page still shows the batch as its manifest of " + QR.date(R.manifest) +
      " had it. Run quenlor-report on the folder again.";
    warnEl.hidden = false;
  }
};

QR.ticks = function (lo, hi, count) {
  var span = hi - lo, step = Math.pow(10, Math.floor(Math.log10(span / count)));
  var m = span / count / step;
  step *= m < 1.5 ? 1 : m < 3 ? 2 : m < 7 ? 5 : 10;
  var out = [];
  for (var v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
  return out;
};

// Draws the frame, ticks, axis labels and title of a plot; returns the
// mapping of data to pixels.
QR.axes = function (ctx, opt) {
  var W = ctx.canvas.width, H = ctx.canvas.height;
  var L = 78, R = opt.right || 20, T = 34, B = 52;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, W, H);
  var box = {x: L, y: T, w: W - L - R, h: H - T - B};
  var fx = function (v) { return box.x + (v - opt.x0) / (opt.x1 - opt.x0) * box.w; };
  var fy = function (v) { return box.y + box.h - (v - opt.y0) / (opt.y1 - opt.y0) * box.h; };
  ctx.strokeStyle = "#000";
  ctx.fillStyle = "#000";
  ctx.font = "14px sans-serif";
  ctx.lineWidth = 1;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  QR.ticks(opt.x0, opt.x1, 8).forEach(function (v) {
    var x = Math.round(fx(v)) + 0.5;
    ctx.beginPath(); ctx.moveTo(x, box.y + box.h); ctx.lineTo(x, box.y + box.h + 5); ctx.stroke();
    ctx.fillText((opt.xfmt || QR.num)(v), x, box.y + box.h + 7);
  });
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  QR.ticks(opt.y0, opt.y1, 6).forEach(function (v) {
    var y = Math.round(fy(v)) + 0.5;
    ctx.beginPath(); ctx.moveTo(box.x - 5, y); ctx.lineTo(box.x, y); ctx.stroke();
    ctx.fillText((opt.yfmt || QR.num)(v), box.x - 7, y);
  });
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillText(opt.xlabel, box.x + box.w / 2, H - 4);
  ctx.font = "bold 15px sans-serif";
  ctx.fillText(opt.title, W / 2, 24);
  ctx.font = "14px sans-serif";
  ctx.save();
  ctx.translate(16, box.y + box.h / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textBaseline = "top";
  ctx.fillText(opt.ylabel, 0, 0);
  ctx.restore();
  return {box: box, fx: fx, fy: fy, frame: function () {
    ctx.strokeStyle = "#000";
    ctx.strokeRect(box.x + 0.5, box.y + 0.5, box.w - 1, box.h - 1);
  }};
};

QR.khz = function (v) { return QR.num(v / 1000); };
// A tick value without the binary fractions' noise (0.3, not 0.30000000000000004).
QR.num = function (v) { return String(parseFloat(v.toPrecision(10))); };

// Draws spectrogram levels (rows of `width` level characters, the first
// row the earliest) into an image, time running upward as in every
// spectrogram of the toolkit: the earliest row at the bottom.
QR.specgramImage = function (ctx, levels, width, rows) {
  var img = ctx.createImageData(width, rows);
  for (var y = 0; y < rows; y++) {
    for (var x = 0; x < width; x++) {
      var col = QR.levelColour(levels[y * width + x]), o = 4 * ((rows - 1 - y) * width + x);
      img.data[o] = col[0]; img.data[o + 1] = col[1]; img.data[o + 2] = col[2]; img.data[o + 3] = 255;
    }
  }
  return img;
};
