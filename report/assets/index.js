// The table of recordings, for any number of them: only the rows on screen
// exist, read from the index files of the order shown (report/data/ix-*),
// which the page loads as it needs them; an order's directory lists it as
// slices of those files (first key, count, file, offset). A click on a header (or Enter or
// Space on it) reads another index; the filters find their rows in the
// index of their own column (a name by its first characters, a status, a
// peak from a level up), so nothing waits for the whole table.
"use strict";
(function () {
  var R = QR.root, C = QR.C, K = QR.K, P = QR.P, T = QR.T;
  QR.base = "report/";
  var ROWH = 48, MAXH = 8000000, LOADMAX = 50000;
  var $ = function (id) { return document.getElementById(id); };
  var rowsEl = $("rows"), box = $("tablebox");
  var dirs = {};

  // ---- reading an index -------------------------------------------------
  function directory(order) {
    if (dirs[order]) return Promise.resolve(dirs[order]);
    return QR.load(R.sorts[order]).then(function (d) {
      var starts = [], t = 0;
      d.forEach(function (e) { starts.push(t); t += e[1]; });
      dirs[order] = {d: d, starts: starts, total: t};
      return dirs[order];
    });
  }
  function shardOf(D, q) {
    var lo = 0, hi = D.starts.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (D.starts[mid] <= q) lo = mid; else hi = mid - 1;
    }
    return lo;
  }
  // The row at position q of an order.
  function rowAt(order, q) {
    return directory(order).then(function (D) {
      var s = shardOf(D, q);
      return QR.load(D.d[s][2]).then(function (rows) { return rows[D.d[s][3] + q - D.starts[s]]; });
    });
  }
  // The first position of an order whose key is not below `key`.
  function lowerBound(order, key) {
    return directory(order).then(function (D) {
      var lo = 0, hi = D.d.length;
      while (lo < hi) {            // the last file whose first key is below key
        var mid = (lo + hi) >> 1;
        if (QR.cmp(D.d[mid][0], key) < 0) lo = mid + 1; else hi = mid;
      }
      var s = lo - 1;
      if (s < 0) return 0;
      var off = D.d[s][3];
      return QR.load(D.d[s][2]).then(function (rows) {
        var a = 0, b = D.d[s][1];
        while (a < b) {
          var m = (a + b) >> 1;
          if (QR.cmp(rows[off + m][C.key], key) < 0) a = m + 1; else b = m;
        }
        return D.starts[s] + a;
      });
    });
  }
  function range(order, lo, hi) {
    return Promise.all([lowerBound(order, lo), hi === null ? directory(order).then(function (D) { return D.total; })
      : lowerBound(order, hi)]);
  }

  // ---- the view: an order, a direction, a range of it, or rows in hand ---
  var view = {order: "idx", dir: 1, lo: 0, hi: R.n, list: null};
  var sortKey = "idx", sortDir = 1, seq = 0;

  function count() { return view.list ? view.list.length : view.hi - view.lo; }
  function rowOf(p) {
    if (view.list) return Promise.resolve(view.list[view.dir > 0 ? p : view.list.length - 1 - p]);
    return rowAt(view.order, view.dir > 0 ? view.lo + p : view.hi - 1 - p);
  }

  // ---- drawing rows -------------------------------------------------------
  function peakCell(td, p) {
    if (!p) { td.textContent = "\u2014"; return; }
    if (p[P.dbfs] === "NaN") {
      // every power NaN: no strongest bin, so no frequency either
      td.appendChild(QR.el("span", "NaN", "num"));
      td.appendChild(QR.el("span", "every power is NaN (" + p[P.power] + ")", "sub"));
      return;
    }
    td.appendChild(QR.el("span", p[P.freq] + " Hz", "num"));
    td.appendChild(QR.el("span", QR.dbText(p[P.dbfs]) + " dBFS (" + p[P.power] + ")", "sub"));
    td.appendChild(QR.el("span", "at " + p[P.time] + " s", "sub"));
  }
  function makeRow(r) {
    var tr = document.createElement("tr");
    var st = r[C.status];
    tr.className = "st-" + st;
    tr.appendChild(QR.el("td", r[C.idx], "num"));
    var tdn = QR.el("td", null, "name");
    tdn.appendChild(QR.link("report/rec.html#" + Number(r[C.idx]), r[C.name]));
    tr.appendChild(tdn);
    var tds = document.createElement("td");
    tds.appendChild(QR.el("span", QR.statusText(st), "status"));
    if (r[C.msg]) tds.appendChild(QR.el("span", r[C.msg] + (r[C.cut] ? " \u2026" : ""), "msg"));
    (r[C.warn] || []).forEach(function (w) { tds.appendChild(QR.el("span", w, "msg warn")); });
    tr.appendChild(tds);
    tr.appendChild(QR.el("td", r[C.blocks] === null ? "\u2014" : r[C.blocks], "num"));
    var tdp = document.createElement("td");
    peakCell(tdp, r[C.peak]);
    tr.appendChild(tdp);
    for (var k = 0; k < 3; k++) tr.appendChild(QR.el("td", null, "thumb"));
    var tdg = QR.el("td", null, "sigmf");
    (r[C.sigmf] || []).forEach(function (kv) { tdg.appendChild(QR.el("span", kv[0] + ": " + kv[1], "sub")); });
    tr.appendChild(tdg);
    tr.qr = r;
    thumbs(tr, r);
    return tr;
  }

  function canvas(w, h, label) {
    var c = document.createElement("canvas");
    c.width = w; c.height = h;
    c.setAttribute("role", "img");
    c.setAttribute("aria-label", label);
    return c;
  }
  function drawTrack(td, s) {
    var c = canvas(100, 40, "peak track"), ctx = c.getContext("2d"), n = s.length / 2;
    ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 100, 40);
    ctx.fillStyle = "#1f4fa0";
    for (var i = 0; i < n; i++) {
      var b = parseInt(s.substr(2 * i, 2), 16);
      ctx.fillRect(Math.floor(i * 100 / n), 39 - Math.floor(b * 39 / 255), Math.max(1, Math.ceil(100 / n)), 2);
    }
    td.appendChild(c);
  }
  function drawSpectrum(td, s) {
    var c = canvas(128, 40, "block 1 spectrum"), ctx = c.getContext("2d"), top = K.levels.length - 1;
    ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 128, 40);
    ctx.strokeStyle = "#a02020";
    ctx.beginPath();
    for (var i = 0; i < s.length; i++) {
      var l = K.levels.indexOf(s[i]);
      var y = l < 0 ? (s[i] === K.infLevel ? 0 : 39) : 39 - l * 39 / top, x = i / 2;
      if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y);
    }
    ctx.stroke();
    td.appendChild(c);
  }
  function drawSpecgram(td, levels, rows) {
    var c = canvas(64, rows, "spectrogram"), ctx = c.getContext("2d");
    ctx.putImageData(QR.specgramImage(ctx, levels, 64, rows), 0, 0);
    c.className = "sg";
    td.appendChild(c);
  }
  function thumbs(tr, r) {
    var tds = tr.querySelectorAll("td.thumb");
    var i = r[C.idx] - 1, c = Math.floor(i / R.chunk), ch = QR.chunkKey(c, 0);
    var none = function () { tds.forEach(function (td) { if (!td.firstChild) td.textContent = "\u2014"; }); };
    if (!ch) { none(); tr.dataset.drawn = "1"; return; }
    QR.load(ch).then(function (d) {
      var th = d[i - c * R.chunk];
      if (!th) { none(); tr.dataset.drawn = "1"; return; }
      if (th[T.track]) drawTrack(tds[0], th[T.track]); else tds[0].textContent = "\u2014";
      if (th[T.spectrum]) drawSpectrum(tds[1], th[T.spectrum]); else tds[1].textContent = "\u2014";
      if (!th[T.sg]) { tds[2].textContent = "\u2014"; tr.dataset.drawn = "1"; return; }
      return QR.inflateText(th[T.sg]).then(function (lv) { drawSpecgram(tds[2], lv, th[T.rows]); tr.dataset.drawn = "1"; });
    });
  }

  // ---- scrolling: the table box is as tall as the rows would be (up to
  // MAXH pixels, then scaled), and the rows on screen are drawn in it ----
  var shownFirst = -1, drawing = 0;
  function layout() {
    var h = Math.min(MAXH, count() * ROWH + 60);
    box.style.height = h + "px";
  }
  function firstRow() {
    var top = box.getBoundingClientRect().top + window.scrollY;
    var span = box.offsetHeight - window.innerHeight;
    var y = Math.max(0, window.scrollY - top);
    var n = count(), vis = Math.ceil(window.innerHeight / ROWH) + 2;
    if (n * ROWH + 60 <= MAXH) return Math.min(Math.floor(y / ROWH), Math.max(0, n - 1));
    return Math.max(0, Math.min(n - vis, Math.round(y / Math.max(1, span) * (n - vis))));
  }
  function draw(force) {
    var first = firstRow(), n = count();
    if (!force && first === shownFirst) return;
    shownFirst = first;
    var vis = Math.min(n - first, Math.ceil(window.innerHeight / ROWH) + 4);
    var my = ++drawing;
    var ps = [];
    for (var p = first; p < first + vis; p++) ps.push(rowOf(p));
    return Promise.all(ps).then(function (rows) {
      if (my !== drawing) return;
      var frag = document.createDocumentFragment();
      rows.forEach(function (r) { if (r) frag.appendChild(makeRow(r)); });
      rowsEl.replaceChildren(frag);
      var top = box.getBoundingClientRect().top + window.scrollY;
      $("recordings").style.top = Math.max(0, window.scrollY - top) + "px";
      $("shown").textContent = showing();
      document.body.dataset.shownAt = String(Math.round(performance.now()));
      document.body.dataset.ready = "1";
      document.body.dataset.busy = "";
    });
  }
  var note = "";
  function showing() {
    var n = count();
    return (n === R.n ? QR.plural(n, "recording") : n + " of " + R.n + " shown") + (note ? "; " + note : "");
  }
  window.addEventListener("scroll", function () { draw(false); }, {passive: true});
  window.addEventListener("resize", function () { draw(true); });

  // ---- sorting and filtering --------------------------------------------
  function filters() {
    var t = $("filter").value.toLowerCase(), st = $("statusfilter").value, pk = $("peakfilter").value;
    var out = [];
    if (t) {
      var order = t.indexOf("/") >= 0 ? "name" : "base";
      out.push({order: order, lo: t, hi: t + "\uffff", test: function (r) {
        var nm = r[C.name].toLowerCase();
        return order === "name" ? nm.lastIndexOf(t, 0) === 0 : nm.slice(nm.lastIndexOf("/") + 1).lastIndexOf(t, 0) === 0;
      }});
    }
    if (st) {
      var rank = K.statuses.indexOf(st);
      out.push({order: "status", lo: rank, hi: rank + 1, test: function (r) { return r[C.status] === st; }});
    }
    if (pk !== "" && isFinite(Number(pk))) {
      var x = Number(pk);
      out.push({order: "peak", lo: [0, x], hi: [2, -1e308], test: function (r) {
        var p = r[C.peak];
        return !!p && (p[P.dbfs] === "inf" || (typeof p[P.dbfs] === "number" && p[P.dbfs] >= x));
      }});
    }
    return out;
  }
  // Rows of a range of an order, all of them (at most LOADMAX).
  function rowsOf(order, lo, hi) {
    var ps = [];
    return directory(order).then(function (D) {
      for (var s = shardOf(D, lo); s < D.d.length && D.starts[s] < hi; s++) ps.push(QR.load(D.d[s][2]).then((function (s) {
        var off = D.d[s][3], end = off + D.d[s][1];
        return function (rows) { return rows.slice(off + Math.max(0, lo - D.starts[s]), Math.min(end, off + hi - D.starts[s])); };
      })(s)));
      return Promise.all(ps).then(function (parts) { return [].concat.apply([], parts); });
    });
  }
  function apply() {
    var my = ++seq;
    document.body.dataset.busy = "1";
    var fs = filters();
    note = "";
    var done = function (v) {
      if (my !== seq) return;
      view = v;
      layout();
      window.scrollTo(0, 0);
      shownFirst = -1;
      $("viewnote").textContent = note;
      return draw(true);
    };
    if (!fs.length) return done({order: sortKey, dir: sortDir, lo: 0, hi: R.n, list: null});
    return Promise.all(fs.map(function (f) { return range(f.order, f.lo, f.hi); })).then(function (rs) {
      var best = 0;
      rs.forEach(function (r, k) { if (r[1] - r[0] < rs[best][1] - rs[best][0]) best = k; });
      var f = fs[best], lo = rs[best][0], hi = rs[best][1];
      var others = fs.filter(function (g, k) { return k !== best; });
      if (!others.length && f.order === sortKey) {
        return done({order: f.order, dir: sortDir, lo: lo, hi: hi, list: null});
      }
      if (hi - lo > LOADMAX) {
        note = "more than " + LOADMAX + " rows match, so they are shown in the order of their filter's column" +
          (others.length ? ", and only that filter applies" : "");
        return done({order: f.order, dir: 1, lo: lo, hi: hi, list: null});
      }
      return rowsOf(f.order, lo, hi).then(function (rows) {
        rows = rows.filter(function (r) { return others.every(function (g) { return g.test(r); }); });
        if (my !== seq) return;
        // the rows in the order sorted by: their place in that order's index
        if (sortKey === "idx") {
          rows.sort(function (a, b) { return a[C.idx] - b[C.idx]; });
          return done({order: sortKey, dir: sortDir, list: rows});
        }
        return rank(sortKey, rows).then(function (sorted) { return done({order: sortKey, dir: sortDir, list: sorted}); });
      });
    });
  }
  // Rows put in an order by their keys in that order (the same keys the
  // index holds), computed as the index computes them.
  function rank(order, rows) {
    var key = {
      name: function (r) { return r[C.name].toLowerCase(); },
      status: function (r) { return K.statuses.indexOf(r[C.status]); },
      blocks: function (r) { return r[C.blocks] === null ? -1 : r[C.blocks]; },
      peak: function (r) {
        var p = r[C.peak];
        if (!p) return [3, 0];
        var d = p[P.dbfs];
        return d === "inf" ? [1, 0] : d === "NaN" ? [2, 0] : [0, d];
      },
      sigmf: function (r) { return (r[C.sigmf] || []).map(function (kv) { return kv[0] + "=" + kv[1]; }).join(" ").toLowerCase(); }
    }[order];
    var withKey = rows.map(function (r) { return [key(r), r[C.idx], r]; });
    withKey.sort(function (a, b) { return QR.cmp(a[0], b[0]) || a[1] - b[1]; });
    return Promise.resolve(withKey.map(function (x) { return x[2]; }));
  }

  document.querySelectorAll("th[data-key] button").forEach(function (b) {
    b.addEventListener("click", function () {
      var key = b.parentNode.dataset.key;
      sortDir = key === sortKey ? -sortDir : 1;
      sortKey = key;
      document.querySelectorAll("th[data-key]").forEach(function (th) {
        if (th.dataset.key === sortKey) th.setAttribute("aria-sort", sortDir > 0 ? "ascending" : "descending");
        else th.removeAttribute("aria-sort");
      });
      apply();
    });
  });
  var timer = null;
  var later = function () { clearTimeout(timer); timer = setTimeout(apply, 120); };
  $("filter").addEventListener("input", later);
  $("peakfilter").addEventListener("input", later);
  $("statusfilter").addEventListener("change", apply);

  $("summary").textContent = R.summary;
  QR.batchInfo($("batch"), $("stale"));
  var ml = $("matrixlink");
  if (R.matrix.key) ml.appendChild(QR.link("report/matrix.html", "r matrix of the " + R.matrix.n + " analysed recordings, as a heatmap"));
  else ml.textContent = "No r matrix: " + R.matrix.reason;
  layout();
  draw(true);
})();
