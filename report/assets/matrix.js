// The r matrix as a heatmap (report/data/mx-*, its tiles of cells mt-* and
// of blocks lv-*), drawn at the screen's resolution: while the cells in
// view are no more than the canvas's pixels, every cell from its exact
// value; with more, the lowest level whose blocks in view are no more
// than the pixels (level k's blocks are 2^k cells a side), a pixel from
// the blocks it covers (black when a cell of theirs has no value, green
// when one is NaN, else their mean r). The wheel, + and - zoom, a drag
// moves; the pair and exact r of the cell under the pointer, or under the
// keyboard's cursor, show beside it. Only the tiles in view are loaded,
// and at most KEEP of them kept (decoded only: a tile's file is let go once
// it is decoded).
"use strict";
(function () {
  var R = QR.root, K = QR.K;
  var $ = function (id) { return document.getElementById(id); };
  QR.batchInfo($("batch"), $("stale"));
  if (!R.matrix.key) {
    $("cellinfo").textContent = "No r matrix: " + R.matrix.reason;
    document.body.dataset.ready = "1";
    return;
  }
  QR.load(R.matrix.key).then(function (M) { start(M); });

  function start(M) {
    var n = M.n, T = M.tile, KEEP = 100;
    var tiles = new Map();  // loaded tiles, the least recently used first
    var cv = $("heatmap"), ctx = cv.getContext("2d");
    var dpr = window.devicePixelRatio || 1;
    var css = Math.max(120, Math.min(900, document.documentElement.clientWidth - 340, n * 24));
    cv.style.width = css + "px";
    cv.style.height = css + "px";
    cv.width = cv.height = Math.round(css * dpr);
    var P = cv.width;
    cv.dataset.n = String(n);
    var view = {i0: 0, j0: 0, z: n};
    var cur = {i: 0, j: 0};

    // ---- cells ----
    function tileKey(i, j) {
      var a = Math.floor(i / T), b = Math.floor(j / T);
      return M.tiles[M.sym && a > b ? b + "-" + a : a + "-" + b];
    }
    // A tile by its data file's key: decoded once, kept while it is among
    // the KEEP asked for last (a picture asks for all of its own first).
    function loadTile(key) {
      var t = tiles.get(key);
      if (t) { tiles.delete(key); tiles.set(key, t); return Promise.resolve(t); }
      return QR.load(key).then(function (d) {
        t = {w: d.w, bytes: QR.bytes(d.cells || d.levels), extra: d.extra || {}};
        QR.forget(key);  // decoded: its text is not needed again
        tiles.set(key, t);
        while (tiles.size > KEEP) tiles.delete(tiles.keys().next().value);
        return t;
      });
    }
    function codeText(c) {
      if (c < 5) return ["", "NaN", "inf", "-inf", "-0.000000"][c];
      var m = c - 5 - 1000000, a = Math.abs(m), f = String(a % 1000000);
      return (m < 0 ? "-" : "") + Math.floor(a / 1000000) + "." + "000000".slice(f.length) + f;
    }
    // The text of cell (i, j), as r.csv holds it, from its loaded tile.
    function cellText(i, j) {
      var a = Math.floor(i / T), b = Math.floor(j / T);
      if (M.sym && a > b) { var t = i; i = j; j = t; a = Math.floor(i / T); b = Math.floor(j / T); }
      var tl = tiles.get(M.tiles[a + "-" + b]), o = (i - a * T) * tl.w + (j - b * T);
      if (tl.extra[o] !== undefined) return tl.extra[o];
      return codeText(tl.bytes[3 * o] | tl.bytes[3 * o + 1] << 8 | tl.bytes[3 * o + 2] << 16);
    }
    function colourOf(s) {
      if (s === "") return K.rEmpty;
      var v = Number(s);
      return isFinite(v) ? QR.diverge(v) : K.rNan;
    }
    function need(i0, j0, z) {
      var ks = {};
      for (var a = Math.floor(i0 / T); a * T < i0 + z; a++)
        for (var b = Math.floor(j0 / T); b * T < j0 + z; b++) ks[tileKey(a * T, b * T)] = 1;
      return Promise.all(Object.keys(ks).map(loadTile));
    }

    // ---- levels ----
    // The lowest level whose blocks in view are no more than the pixels,
    // else the highest.
    function levelFor(z) {
      var L = M.levels;
      for (var i = 0; i < L.length; i++) if (Math.ceil(z / Math.pow(2, L[i].k)) <= P) return L[i];
      return L[L.length - 1];
    }
    function blockKey(L, u, v) {
      var a = Math.floor(u / T), b = Math.floor(v / T);
      return L.tiles[M.sym && a > b ? b + "-" + a : a + "-" + b];
    }
    // The byte of block (u, v) of level L, from its loaded tile.
    function blockByte(L, u, v) {
      var a = Math.floor(u / T), b = Math.floor(v / T);
      if (M.sym && a > b) { var t = u; u = v; v = t; a = Math.floor(u / T); b = Math.floor(v / T); }
      var tl = tiles.get(L.tiles[a + "-" + b]);
      return tl.bytes[(u - a * T) * tl.w + (v - b * T)];
    }
    function needBlocks(L, u0, u1, v0, v1) {
      var ks = {};
      for (var a = Math.floor(u0 / T); a * T <= u1; a++)
        for (var b = Math.floor(v0 / T); b * T <= v1; b++) ks[blockKey(L, a * T, b * T)] = 1;
      return Promise.all(Object.keys(ks).map(loadTile));
    }

    // ---- drawing ----
    var drawn = 0;
    function draw() {
      var my = ++drawn, v = view;
      var exact = v.z <= P || !M.levels.length;
      $("zoominfo").textContent = "Showing rows and columns " + (v.i0 + 1) + "\u2013" + (v.i0 + v.z) + " and " +
        (v.j0 + 1) + "\u2013" + (v.j0 + v.z) + " of " + n + (exact ? ", every cell as its own square."
        : ": more cells than the screen's pixels, so each pixel shows the blocks of " + Math.pow(2, levelFor(v.z).k) +
        " \u00d7 " + Math.pow(2, levelFor(v.z).k) + " cells it covers (zoom in for every cell).");
      cv.dataset.exact = exact ? "1" : "0";
      if (exact) {
        return need(v.i0, v.j0, v.z).then(function () {
          if (my !== drawn) return;
          var img = ctx.createImageData(P, P), d = img.data;
          for (var x = 0; x < v.z; x++) {
            var y0 = Math.floor(x * P / v.z), y1 = Math.floor((x + 1) * P / v.z);
            for (var y = 0; y < v.z; y++) {
              var c = colourOf(cellText(v.i0 + x, v.j0 + y));
              var x0 = Math.floor(y * P / v.z), x1 = Math.floor((y + 1) * P / v.z);
              for (var py = y0; py < y1; py++) {
                for (var px = x0, o = 4 * (py * P + x0); px < x1; px++, o += 4) {
                  d[o] = c[0]; d[o + 1] = c[1]; d[o + 2] = c[2]; d[o + 3] = 255;
                }
              }
            }
          }
          ctx.putImageData(img, 0, 0);
          labels();
          drawn_at();
        });
      }
      var L = levelFor(v.z), k = L.k, side = Math.pow(2, k);
      // the blocks each pixel row (and column) covers: those of its cells
      var span = function (p, at) {
        var lo = at + Math.floor(p * v.z / P), hi = Math.max(lo + 1, at + Math.floor((p + 1) * v.z / P));
        return [Math.floor(lo / side), Math.floor((hi - 1) / side)];
      };
      var rows = [], cols = [];
      for (var p = 0; p < P; p++) { rows.push(span(p, v.i0)); cols.push(span(p, v.j0)); }
      return needBlocks(L, rows[0][0], rows[P - 1][1], cols[0][0], cols[P - 1][1]).then(function () {
        if (my !== drawn) return;
        var img = ctx.createImageData(P, P), d = img.data;
        for (var py = 0; py < P; py++) {
          var ru = rows[py];
          for (var px = 0; px < P; px++) {
            var cw = cols[px], empty = false, nan = false, sum = 0, c = 0;
            for (var u = ru[0]; u <= ru[1]; u++) {
              for (var w = cw[0]; w <= cw[1]; w++) {
                var b = blockByte(L, u, w);
                if (b === 0) empty = true; else if (b === 1) nan = true; else { sum += (b - 2) / 253 * 2 - 1; c++; }
              }
            }
            var col = empty ? K.rEmpty : nan ? K.rNan : QR.diverge(sum / c), o = 4 * (py * P + px);
            d[o] = col[0]; d[o + 1] = col[1]; d[o + 2] = col[2]; d[o + 3] = 255;
          }
        }
        ctx.putImageData(img, 0, 0);
        labels();
        drawn_at();
      });
    }
    // when the picture on screen was drawn (for the tests and the benchmark)
    function drawn_at() {
      document.body.dataset.drawnAt = String(Math.round(performance.now()));
      document.body.dataset.ready = "1";
    }
    // Row labels beside the heatmap when the cells are tall enough to read them.
    function labels() {
      var lab = $("heatlabels"), cell = css / view.z;
      if (cell < 10) { lab.hidden = true; return; }
      lab.width = Math.round(260 * dpr);
      lab.height = P;
      lab.style.width = "260px";
      lab.style.height = css + "px";
      var lc = lab.getContext("2d");
      lc.scale(dpr, dpr);
      lc.fillStyle = "#000";
      lc.font = Math.min(14, cell - 2) + "px sans-serif";
      lc.textAlign = "right";
      lc.textBaseline = "middle";
      for (var r = 0; r < view.z; r++) {
        // the label's end, as much of it as the 250 pixels hold
        var head = (view.i0 + r + 1) + ". ", nm = M.names[view.i0 + r], cut = 0;
        while (cut < nm.length && lc.measureText(head + (cut ? "\u2026" : "") + nm.slice(cut)).width > 250) cut++;
        lc.fillText(head + (cut ? "\u2026" : "") + nm.slice(cut), 254, (r + 0.5) * cell);
      }
      lab.hidden = false;
    }

    // ---- reading a cell ----
    var info = $("cellinfo");
    function show(i, j) {
      cur = {i: i, j: j};
      return need(i, j, 1).then(function () {
        if (cur.i !== i || cur.j !== j) return;
        var s = cellText(i, j);
        var text = M.names[i] + " \u00d7 " + M.names[j] + ": r " + (s === "" ? "(no value: tolvar failed)" : s);
        info.textContent = text;
        info.dataset.i = String(i);
        info.dataset.j = String(j);
        info.dataset.shownAt = String(Math.round(performance.now()));
        cv.title = text;
      });
    }
    function cellAt(e) {
      var r = cv.getBoundingClientRect();
      var j = view.j0 + Math.floor((e.clientX - r.left) / r.width * view.z);
      var i = view.i0 + Math.floor((e.clientY - r.top) / r.height * view.z);
      return i >= view.i0 && i < view.i0 + view.z && j >= view.j0 && j < view.j0 + view.z ? [i, j] : null;
    }
    cv.addEventListener("mousemove", function (e) {
      if (drag) {
        var r = cv.getBoundingClientRect(), s = view.z / r.width;
        pan(Math.round((drag.y - e.clientY) * s), Math.round((drag.x - e.clientX) * s), drag.v);
        return;
      }
      var c = cellAt(e);
      if (c) show(c[0], c[1]);
    });
    var drag = null;
    cv.addEventListener("mousedown", function (e) { drag = {x: e.clientX, y: e.clientY, v: view}; });
    window.addEventListener("mouseup", function () { drag = null; });
    function clampView(i0, j0, z) {
      z = Math.max(1, Math.min(n, z));
      return {i0: Math.max(0, Math.min(n - z, i0)), j0: Math.max(0, Math.min(n - z, j0)), z: z};
    }
    function pan(di, dj, from) {
      var v = clampView(from.i0 + di, from.j0 + dj, from.z);
      if (v.i0 !== view.i0 || v.j0 !== view.j0) { view = v; draw(); }
    }
    // Zoom by a factor about cell (i, j), which stays under the pointer.
    function zoom(f, i, j) {
      var z = Math.max(1, Math.min(n, Math.round(view.z * f)));
      if (z === view.z) return;
      var fi = (i - view.i0 + 0.5) / view.z, fj = (j - view.j0 + 0.5) / view.z;
      view = clampView(Math.round(i + 0.5 - fi * z), Math.round(j + 0.5 - fj * z), z);
      draw();
    }
    cv.addEventListener("wheel", function (e) {
      var c = cellAt(e);
      if (!c) return;
      e.preventDefault();
      zoom(e.deltaY < 0 ? 0.5 : 2, c[0], c[1]);
    }, {passive: false});
    cv.addEventListener("focus", function () { show(cur.i, cur.j); });
    cv.addEventListener("keydown", function (e) {
      if (e.key === "+" || e.key === "=") { e.preventDefault(); zoom(0.5, cur.i, cur.j); return; }
      if (e.key === "-") { e.preventDefault(); zoom(2, cur.i, cur.j); return; }
      var d = {ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1]}[e.key];
      if (!d) return;
      e.preventDefault();
      var i = Math.max(0, Math.min(n - 1, cur.i + d[0])), j = Math.max(0, Math.min(n - 1, cur.j + d[1]));
      if (i < view.i0 || i >= view.i0 + view.z || j < view.j0 || j >= view.j0 + view.z) {
        view = clampView(i < view.i0 ? i : i >= view.i0 + view.z ? i - view.z + 1 : view.i0,
          j < view.j0 ? j : j >= view.j0 + view.z ? j - view.z + 1 : view.j0, view.z);
        draw();
      }
      show(i, j);
    });
    // For the tests and for a link: zoom to the cells i0.. and j0.., z a side.
    QR.heatView = function (i0, j0, z) { view = clampView(i0, j0, z); return draw(); };

    key();
    var ol = $("order");
    M.ids.forEach(function (id, p) {
      if (p >= 5000) return;
      var li = document.createElement("li");
      li.appendChild(QR.link("rec.html#" + Number(id), M.names[p]));
      ol.appendChild(li);
    });
    if (n > 5000) ol.parentNode.appendChild(QR.el("p", "The list shows the first 5000 of the order; point at a row for its name.", "note"));
    draw();
  }

  // key: -1 ... 1, then NaN and no value
  function key() {
    var k = $("heatkey").getContext("2d");
    k.fillStyle = "#fff"; k.fillRect(0, 0, 560, 72);
    for (var x = 0; x < 240; x++) {
      k.fillStyle = QR.css(QR.diverge(-1 + 2 * x / 239));
      k.fillRect(10 + x, 28, 1, 20);
    }
    k.strokeStyle = "#000"; k.strokeRect(10.5, 28.5, 240, 20);
    k.fillStyle = "#000"; k.font = "13px sans-serif"; k.textAlign = "center"; k.textBaseline = "top";
    k.textAlign = "left";
    k.fillText("r of the peak tracks: -1 blue, 0 white, +1 red", 10, 6);
    k.textAlign = "center";
    [-1, -0.5, 0, 0.5, 1].forEach(function (v) { k.fillText(String(v), 10 + (v + 1) / 2 * 239, 52); });
    var sw = function (colour, y, text) {
      k.fillStyle = QR.css(colour); k.fillRect(275, y, 16, 16);
      k.strokeRect(275.5, y + 0.5, 16, 16);
      k.fillStyle = "#000"; k.textAlign = "left"; k.fillText(text, 297, y + 1);
    };
    sw(K.rNan, 28, "NaN (or infinite)");
    sw(K.rEmpty, 52, "no value (tolvar failed)");
  }
})();
