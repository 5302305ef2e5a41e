// The r matrix as a heatmap, from data/matrix.js: one cell per pair, in the
// clustered order, with a key; the pair and r of a cell show on hover and,
// with the heatmap focused, as the arrow keys move a cursor over it.
"use strict";
(function () {
  var M = window.QRD.matrix;
  var n = M.n;
  var cell = Math.max(1, Math.min(24, Math.floor(720 / Math.max(n, 1))));
  var rows = M.rows.map(function (s) { return s.split(","); });
  var cv = document.getElementById("heatmap");
  cv.width = n * cell;
  cv.height = n * cell;
  cv.dataset.n = String(n);
  cv.dataset.cell = String(cell);
  var ctx = cv.getContext("2d");
  var img = ctx.createImageData(n * cell, n * cell);
  for (var i = 0; i < n; i++) {
    for (var j = 0; j < n; j++) {
      var s = rows[i][j], col;
      if (s === "") col = QR.EMPTY_COLOUR;
      else if (s === "NaN") col = QR.NAN_COLOUR;
      else col = QR.diverge(Number(s));
      for (var y = 0; y < cell; y++) {
        var o = 4 * ((i * cell + y) * n * cell + j * cell);
        for (var x = 0; x < cell; x++, o += 4) {
          img.data[o] = col[0]; img.data[o + 1] = col[1]; img.data[o + 2] = col[2]; img.data[o + 3] = 255;
        }
      }
    }
  }
  ctx.putImageData(img, 0, 0);

  // key: -1 ... 1, then NaN and no value
  var k = document.getElementById("heatkey").getContext("2d");
  k.fillStyle = "#fff"; k.fillRect(0, 0, 420, 72);
  for (var x = 0; x < 240; x++) {
    var c = QR.diverge(-1 + 2 * x / 239);
    k.fillStyle = "rgb(" + Math.round(c[0]) + "," + Math.round(c[1]) + "," + Math.round(c[2]) + ")";
    k.fillRect(10 + x, 28, 1, 20);
  }
  k.strokeStyle = "#000"; k.strokeRect(10.5, 28.5, 240, 20);
  k.fillStyle = "#000"; k.font = "13px sans-serif"; k.textAlign = "center"; k.textBaseline = "top";
  k.fillText("r of the peak tracks", 130, 6);
  [-1, -0.5, 0, 0.5, 1].forEach(function (v) { k.fillText(String(v), 10 + (v + 1) / 2 * 239, 52); });
  var sw = function (colour, y, text) {
    k.fillStyle = "rgb(" + colour.join(",") + ")"; k.fillRect(275, y, 16, 16);
    k.strokeRect(275.5, y + 0.5, 16, 16);
    k.fillStyle = "#000"; k.textAlign = "left"; k.fillText(text, 297, y + 1);
  };
  sw(QR.NAN_COLOUR, 28, "NaN");
  sw(QR.EMPTY_COLOUR, 52, "no value");

  var info = document.getElementById("cellinfo");
  var cur = {i: 0, j: 0};
  function describe(i, j) {
    var s = rows[i][j];
    return M.names[i] + " \u00d7 " + M.names[j] + ": r " + (s === "" ? "(no value: tolvar failed)" : s);
  }
  function show(i, j) {
    info.textContent = describe(i, j);
    info.dataset.i = String(i);
    info.dataset.j = String(j);
  }
  cv.addEventListener("mousemove", function (e) {
    var r = cv.getBoundingClientRect();
    var j = Math.floor((e.clientX - r.left) / r.width * n), i = Math.floor((e.clientY - r.top) / r.height * n);
    if (i >= 0 && i < n && j >= 0 && j < n) { cur = {i: i, j: j}; show(i, j); cv.title = describe(i, j); }
  });
  cv.addEventListener("focus", function () { show(cur.i, cur.j); });
  cv.addEventListener("keydown", function (e) {
    var d = {ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1]}[e.key];
    if (!d) return;
    e.preventDefault();
    cur.i = Math.max(0, Math.min(n - 1, cur.i + d[0]));
    cur.j = Math.max(0, Math.min(n - 1, cur.j + d[1]));
    show(cur.i, cur.j);
  });

  // Row labels beside a heatmap whose cells are tall enough to read them:
  // the numbers of the list below and the names, drawn as canvas text.
  if (cell >= 10) {
    var lab = document.getElementById("heatlabels");
    lab.width = 260;
    lab.height = n * cell;
    var lc = lab.getContext("2d");
    lc.fillStyle = "#000";
    lc.font = Math.min(14, cell - 2) + "px sans-serif";
    lc.textAlign = "right";
    lc.textBaseline = "middle";
    for (var r = 0; r < n; r++) {
      var nm = M.names[r];
      if (nm.length > 32) nm = "\u2026" + nm.slice(nm.length - 31);
      lc.fillText((r + 1) + ". " + nm, 254, (r + 0.5) * cell);
    }
    lab.hidden = false;
  }
  var ol = document.getElementById("order");
  M.ids.forEach(function (id, p) {
    var li = document.createElement("li");
    li.appendChild(QR.link("rec/" + Number(id) + ".html", M.names[p]));
    ol.appendChild(li);
  });
  document.body.dataset.ready = "1";
})();
