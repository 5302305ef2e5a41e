// Shared by the report's pages: text helpers, colour scales and a small
// plotter that draws labelled axes on a canvas. Every name or message goes
// into the page through textContent, never as markup.
"use strict";
var QR = window.QR = {};
QR.LEVELS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
QR.DB_LO = -90;
QR.DB_HI = 10;
QR.FULL = 65536;

QR.el = function (tag, text, cls) {
  var e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
};

// A link only to a relative file path of the report's own making: letters,
// digits, % escapes, dots, dashes, underscores and slashes, so never a
// scheme such as javascript:.
QR.safeHref = function (h) {
  return typeof h === "string" && /^[A-Za-z0-9%._\/-]+$/.test(h) && !/^[A-Za-z]+:/.test(h) ? h : null;
};
QR.link = function (href, text) {
  var a = QR.el("a", text);
  var h = QR.safeHref(href);
  if (h) a.setAttribute("href", h);
  return a;
};

QR.statusText = {analysed: "analysed", warning: "analysed, with a warning", failed: "failed", notrun: "not run"};

QR.dbfs = function (p) { return p > 0 ? 10 * Math.log10(p / QR.FULL) : -Infinity; };

// Sequential scale for powers (dark blue, through magenta and orange, to
// light yellow), t in [0, 1].
QR.heat = function (t) {
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  var stops = [[0, 0, 4, 30], [0.25, 60, 15, 110], [0.5, 180, 40, 120], [0.75, 245, 130, 40], [1, 252, 250, 180]];
  for (var i = 1; i < stops.length; i++) {
    if (t <= stops[i][0]) {
      var a = stops[i - 1], b = stops[i], u = (t - a[0]) / (b[0] - a[0]);
      return [a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2]), a[3] + u * (b[3] - a[3])];
    }
  }
  return [252, 250, 180];
};
QR.heatCss = function (t) {
  var c = QR.heat(t);
  return "rgb(" + Math.round(c[0]) + "," + Math.round(c[1]) + "," + Math.round(c[2]) + ")";
};

// Diverging scale for r: blue at -1, white at 0, red at +1.
QR.NAN_COLOUR = [120, 190, 60];
QR.EMPTY_COLOUR = [0, 0, 0];
QR.diverge = function (r) {
  if (r > 1) r = 1;
  if (r < -1) r = -1;
  var lo = [33, 102, 172], mid = [247, 247, 247], hi = [178, 24, 43];
  var a = r < 0 ? lo : hi, u = Math.abs(r);
  return [mid[0] + u * (a[0] - mid[0]), mid[1] + u * (a[1] - mid[1]), mid[2] + u * (a[2] - mid[2])];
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

// Loads one of the report's own data files (a script that stores data in
// window.QRD) and calls done(data) once it is there.
QR.pending = {};
QR.load = function (src, key, done) {
  var QRD = window.QRD || {};
  if (QRD[key] !== undefined) { done(QRD[key]); return; }
  if (QR.pending[key]) { QR.pending[key].push(done); return; }
  QR.pending[key] = [done];
  var s = document.createElement("script");
  s.src = src;
  s.onload = function () {
    var d = (window.QRD || {})[key];
    var list = QR.pending[key];
    delete QR.pending[key];
    list.forEach(function (f) { f(d); });
  };
  document.head.appendChild(s);
};
