// The table of recordings: built from data/table.js, sorted by a click on a
// header (or Enter/Space on it), narrowed by the filter, and its thumbnails
// drawn only when a row comes into view, from data/thumbs-N.js.
"use strict";
(function () {
  var T = window.QRD.table;
  var rowsEl = document.getElementById("rows");
  var trs = [];
  var sortKey = "idx", sortDir = 1;
  var STATUS_RANK = {analysed: 0, warning: 1, failed: 2, notrun: 3};

  // Row fields: idx, name, hex, status, message, message cut, blocks,
  // peak [freq, power, time, source], sigmf [[key, value]], sigmf warnings.
  function peakCell(td, p) {
    if (!p) { td.textContent = "\u2014"; return; }
    var d = QR.dbfs(Number(p[1]));
    td.appendChild(QR.el("span", p[0] + " Hz", "num"));
    td.appendChild(QR.el("span", (isFinite(d) ? d.toFixed(1) : String(d)) + " dBFS (" + p[1] + ")", "sub"));
    td.appendChild(QR.el("span", "at " + p[2] + " s", "sub"));
  }

  function makeRow(r) {
    var tr = document.createElement("tr");
    tr.className = "st-" + r[3];
    tr.appendChild(QR.el("td", r[0], "num"));
    var tdn = document.createElement("td");
    tdn.className = "name";
    tdn.appendChild(QR.link("report/rec/" + Number(r[0]) + ".html", r[1]));
    if (r[2]) tdn.appendChild(QR.el("span", "not UTF-8; bytes " + r[2], "sub"));
    tr.appendChild(tdn);
    var tds = document.createElement("td");
    tds.appendChild(QR.el("span", QR.statusText[r[3]] || r[3], "status"));
    if (r[4]) tds.appendChild(QR.el("span", r[4] + (r[5] ? " \u2026" : ""), "msg"));
    (r[9] || []).forEach(function (w) { tds.appendChild(QR.el("span", "SigMF: " + w, "msg sigwarn")); });
    tr.appendChild(tds);
    tr.appendChild(QR.el("td", r[6] === null ? "\u2014" : r[6], "num"));
    var tdp = document.createElement("td");
    peakCell(tdp, r[7]);
    tr.appendChild(tdp);
    for (var k = 0; k < 3; k++) tr.appendChild(QR.el("td", null, "thumb"));
    var tdg = document.createElement("td");
    tdg.className = "sigmf";
    (r[8] || []).forEach(function (kv) { tdg.appendChild(QR.el("span", kv[0] + ": " + kv[1], "sub")); });
    tr.appendChild(tdg);
    tr.qr = r;
    return tr;
  }

  function canvas(w, h) {
    var c = document.createElement("canvas");
    c.width = w; c.height = h;
    return c;
  }

  function drawTrack(td, s) {
    var c = canvas(100, 40), ctx = c.getContext("2d"), n = s.length / 2;
    ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 100, 40);
    ctx.fillStyle = "#1f4fa0";
    for (var i = 0; i < n; i++) {
      var b = parseInt(s.substr(2 * i, 2), 16);
      ctx.fillRect(Math.floor(i * 100 / n), 39 - Math.floor(b * 39 / 255), Math.max(1, Math.ceil(100 / n)), 2);
    }
    c.setAttribute("role", "img");
    c.setAttribute("aria-label", "peak track");
    td.appendChild(c);
  }

  function drawSpectrum(td, s) {
    var c = canvas(128, 40), ctx = c.getContext("2d");
    ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, 128, 40);
    ctx.strokeStyle = "#a02020";
    ctx.beginPath();
    for (var i = 0; i < s.length; i++) {
      var y = 39 - QR.LEVELS.indexOf(s[i]) * 39 / 63, x = i / 2;
      if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y);
    }
    ctx.stroke();
    c.setAttribute("role", "img");
    c.setAttribute("aria-label", "block 1 spectrum");
    td.appendChild(c);
  }

  function drawSpecgram(td, rows) {
    var h = rows.length, c = canvas(64, h), ctx = c.getContext("2d");
    var img = ctx.createImageData(64, h);
    for (var y = 0; y < h; y++) {
      for (var x = 0; x < 64; x++) {
        var col = QR.heat(QR.LEVELS.indexOf(rows[y][x]) / 63), o = 4 * (y * 64 + x);
        img.data[o] = col[0]; img.data[o + 1] = col[1]; img.data[o + 2] = col[2]; img.data[o + 3] = 255;
      }
    }
    ctx.putImageData(img, 0, 0);
    c.className = "sg";
    c.setAttribute("role", "img");
    c.setAttribute("aria-label", "spectrogram");
    td.appendChild(c);
  }

  function drawThumbs(tr, th) {
    var tds = tr.querySelectorAll("td.thumb");
    tr.dataset.drawn = "1";
    if (!th) { tds.forEach(function (td) { td.textContent = "\u2014"; }); return; }
    if (th[0]) drawTrack(tds[0], th[0]); else tds[0].textContent = "\u2014";
    if (th[1]) drawSpectrum(tds[1], th[1]); else tds[1].textContent = "\u2014";
    if (th[2]) drawSpecgram(tds[2], th[2]); else tds[2].textContent = "\u2014";
  }

  var observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (e) {
      if (!e.isIntersecting) return;
      var tr = e.target;
      observer.unobserve(tr);
      var i = tr.qr[0] - 1, chunk = Math.floor(i / T.chunk);
      QR.load("report/data/thumbs-" + chunk + ".js", "thumbs-" + chunk, function (d) {
        drawThumbs(tr, d ? d[i - chunk * T.chunk] : null);
      });
    });
  }, {rootMargin: "300px 0px"});

  function sortValue(r, key) {
    switch (key) {
      case "name": return r[1];
      case "status": return STATUS_RANK[r[3]];
      case "blocks": return r[6] === null ? -1 : r[6];
      case "peak": return r[7] ? Number(r[7][1]) : -Infinity;
      case "sigmf": return r[8] ? r[8].map(function (kv) { return kv.join("="); }).join(" ") : "";
      default: return r[0];
    }
  }

  function applySort() {
    var coll = new Intl.Collator(undefined, {numeric: true});
    trs.sort(function (a, b) {
      var x = sortValue(a.qr, sortKey), y = sortValue(b.qr, sortKey), c;
      if (typeof x === "string") c = coll.compare(x, y);
      else c = x < y ? -1 : x > y ? 1 : 0;
      return c * sortDir || a.qr[0] - b.qr[0];
    });
    var frag = document.createDocumentFragment();
    trs.forEach(function (tr) { frag.appendChild(tr); });
    rowsEl.appendChild(frag);
    document.querySelectorAll("th[data-key]").forEach(function (th) {
      if (th.dataset.key === sortKey) th.setAttribute("aria-sort", sortDir > 0 ? "ascending" : "descending");
      else th.removeAttribute("aria-sort");
    });
  }

  function applyFilter() {
    var q = document.getElementById("filter").value.toLowerCase();
    var st = document.getElementById("statusfilter").value;
    var shown = 0;
    if (!q && !st && built < T.rows.length) return;
    trs.forEach(function (tr) {
      var r = tr.qr;
      var status = (QR.statusText[r[3]] || r[3]) + " " + r[3];
      var ok = (!st || r[3] === st) && (!q || r[1].toLowerCase().indexOf(q) >= 0 || status.indexOf(q) >= 0);
      tr.hidden = !ok;
      if (ok) shown++;
    });
    document.getElementById("shown").textContent = shown + " of " + trs.length + " shown";
  }

  document.getElementById("summary").textContent = T.summary;
  document.getElementById("outdir").textContent = "Batch output: " + T.outdir;
  var ml = document.getElementById("matrixlink");
  if (T.matrix.href) {
    ml.appendChild(QR.link(T.matrix.href, "r matrix of the " + T.matrix.n + " analysed recordings, as a heatmap"));
  } else {
    ml.textContent = "No r matrix: " + T.matrix.reason;
  }
  // The first rows go on screen at once; the rest are built in batches
  // between frames, so a table of 10,000 shows as fast as one of 200.
  // Sorting or filtering first finishes the table.
  var built = 0;
  function buildRows(count) {
    var frag = document.createDocumentFragment(), end = Math.min(T.rows.length, built + count), start = built;
    for (; built < end; built++) {
      var tr = makeRow(T.rows[built]);
      trs.push(tr);
      frag.appendChild(tr);
    }
    rowsEl.appendChild(frag);
    for (var k = start; k < end; k++) observer.observe(trs[k]);
  }
  function finish() {
    if (built < T.rows.length) buildRows(T.rows.length - built);
  }
  buildRows(200);
  requestAnimationFrame(function () {
    document.body.dataset.shownAt = String(Math.round(performance.now()));
  });
  function more() {
    if (built >= T.rows.length) {
      applyFilter();
      document.body.dataset.ready = "1";
      return;
    }
    buildRows(1000);
    setTimeout(more, 0);
  }
  document.querySelectorAll("th[data-key] button").forEach(function (b) {
    b.addEventListener("click", function () {
      var key = b.parentNode.dataset.key;
      finish();
      sortDir = key === sortKey ? -sortDir : 1;
      sortKey = key;
      applySort();
    });
  });
  var filtered = function () { finish(); applyFilter(); };
  document.getElementById("filter").addEventListener("input", filtered);
  document.getElementById("statusfilter").addEventListener("change", filtered);
  applyFilter();
  setTimeout(more, 0);
})();
