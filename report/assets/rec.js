// One recording's page, rec.html#N: its data from the chunk file that
// holds recording N (report/data/rd-*), its status and message in full,
// the warnings, SigMF fields, links to the batch's files, the block-1
// spectrum, peak track and spectrogram with labelled axes, and its most
// and least similar recordings (report/data/sim-*).
"use strict";
(function () {
  var R = QR.root, K = QR.K;
  var $ = function (id) { return document.getElementById(id); };
  QR.batchInfo($("batch"), $("stale"));

  function none(id, why) {
    var c = $(id);
    if (c.tagName !== "CANVAS") { c.textContent = why; return; }
    var p = QR.el("p", why, "note");
    p.id = id;
    c.parentNode.replaceChild(p, c);
  }
  function reset() {
    ["spectrum", "peaks", "specgram"].forEach(function (id) {
      var c = $(id);
      if (c.tagName !== "CANVAS") {
        var cv = document.createElement("canvas");
        cv.id = id; cv.width = 900; cv.height = id === "specgram" ? 460 : 360;
        c.parentNode.replaceChild(cv, c);
      }
    });
    ["warnings", "sigmf", "files", "similar"].forEach(function (id) { $(id).replaceChildren(); });
  }

  function show(D, S) {
    reset();
    document.title = "Recording " + D.idx + ": " + D.name;
    $("title").textContent = D.name;
    $("status").textContent = "Recording " + D.idx + " of " + R.n + ": " + QR.statusText(D.status);
    $("message").textContent = D.msg;
    $("message").hidden = !D.msg;
    D.warn.forEach(function (w) { $("warnings").appendChild(QR.el("p", "Warning: " + w, "warn")); });

    var sig = $("sigmf");
    if (D.sigmf !== null) {
      sig.appendChild(QR.el("h3", "SigMF metadata"));
      var dl = document.createElement("dl");
      Object.keys(D.sigmf).forEach(function (k) {
        dl.appendChild(QR.el("dt", k));
        dl.appendChild(QR.el("dd", D.sigmf[k]));
      });
      sig.appendChild(dl);
    }
    var files = $("files");
    [["listing", "spectrum listing (quenlor's output)"], ["peaks", "peak file"], ["log", "log (quenlor's standard error)"],
     ["specgram", "spectrogram matrix"]].forEach(function (f) {
      if (!D.links[f[0]]) return;
      if (files.childNodes.length) files.appendChild(document.createTextNode(" \u00b7 "));
      files.appendChild(QR.link(D.links[f[0]], f[1]));
    });
    var ran = D.qstatus === "analysed" || D.qstatus === "warning";

    // Block 1's spectrum: dBFS against frequency, negative frequencies left.
    if (D.spectrum) {
      var pw = new Float32Array(QR.bytes(D.spectrum).buffer);
      var dbs = Array.prototype.map.call(pw, QR.dbfs);
      var fin = dbs.filter(isFinite);
      if (!fin.length) {
        none("spectrum", "Block 1's spectrum is not a number: quenlor listed NaN" + (dbs.some(function (d) { return d === Infinity; }) ? " and infinite" : "") + " powers.");
      } else {
        var hi = Math.ceil((Math.max.apply(null, fin.concat([-80])) + 5) / 10) * 10;
        var lo = Math.floor((Math.min.apply(null, fin.concat([hi - 20])) - 5) / 10) * 10;
        var ctx = $("spectrum").getContext("2d");
        var ax = QR.axes(ctx, {x0: -16000, x1: 16000, y0: lo, y1: hi, xfmt: QR.khz,
          title: "Block 1 power spectrum (0 dBFS = unit complex tone in its bin, power 65536)",
          xlabel: "frequency (kHz)", ylabel: "power (dBFS)"});
        ctx.strokeStyle = "#a02020";
        ctx.beginPath();
        for (var i = 0; i < 256; i++) {
          var f = (i - 128) * 125, d = dbs[i];
          var y = ax.fy(Math.max(lo, Math.min(hi, isFinite(d) ? d : d === Infinity ? hi : lo)));
          if (i) ctx.lineTo(ax.fx(f), y); else ctx.moveTo(ax.fx(f), y);
        }
        ctx.stroke();
        ax.frame();
      }
    } else if (ran && D.links.listing) {
      none("spectrum", "No spectrum: the listing holds no spectrum of block 1.");
    } else if (ran) {
      none("spectrum", "No spectrum: the batch's listing of this recording is missing.");
    } else {
      none("spectrum", D.qstatus === "notrun" ? "No spectrum: the batch was interrupted before it ran this recording."
        : "No spectrum: quenlor failed on this recording.");
    }

    // Peak track: frequency of the strongest bin of each block against time.
    if (D.track) {
      var n = D.track.length / 2;
      var c2 = $("peaks").getContext("2d");
      var ax2 = QR.axes(c2, {x0: 0, x1: Math.max(0.008, n * 0.008), y0: -16000, y1: 16000, yfmt: QR.khz,
        title: "Peak track (" + QR.plural(n, "block") + " of 256 samples, 8 ms each)",
        xlabel: "time (s)", ylabel: "peak frequency (kHz)"});
      c2.fillStyle = "#1f4fa0";
      for (var b = 0; b < n; b++) {
        var bin = parseInt(D.track.substr(2 * b, 2), 16) - 128;
        c2.fillRect(ax2.fx(b * 0.008) - 2, ax2.fy(bin * 125) - 2, 4, 4);
      }
      ax2.frame();
    } else {
      none("peaks", ran ? "No peak track: the batch's peak file of this recording is missing."
        : "No peak track: quenlor did not analyse this recording.");
    }

    // Spectrogram: frequency across, time upward, colour dBFS with its key.
    if (D.sg) {
      QR.inflateText(D.sg.levels).then(function (lv) { drawSpecgram(D.sg, lv); });
    } else {
      none("specgram", ran ? "No spectrogram: the batch kept none for this recording (quenlor-batch --report makes it)."
        : "No spectrogram: quenlor did not analyse this recording.");
    }
    similar(D, S);
    document.body.dataset.ready = "1";
  }

  function drawSpecgram(sg, lv) {
    var rows = sg.rows, step = sg.step ? Number(sg.step) : 0.008;
    var c3 = $("specgram").getContext("2d");
    var ax3 = QR.axes(c3, {x0: -16000, x1: 16000, y0: 0, y1: rows * step, xfmt: QR.khz, right: 130,
      title: "Spectrogram (" + QR.plural(rows, "row") + ", mean power of the blocks of each row)",
      xlabel: "frequency (kHz)", ylabel: "time (s)"});
    var tmp = document.createElement("canvas");
    tmp.width = 256; tmp.height = rows;
    var tc = tmp.getContext("2d");
    tc.putImageData(QR.specgramImage(tc, lv, 256, rows), 0, 0);
    c3.imageSmoothingEnabled = false;
    c3.drawImage(tmp, ax3.box.x, ax3.box.y, ax3.box.w, ax3.box.h);
    ax3.frame();
    var kx = ax3.box.x + ax3.box.w + 20, ky = ax3.box.y, kh = ax3.box.h - 50;
    for (var i = 0; i < kh; i++) {
      c3.fillStyle = QR.css(QR.heat(1 - i / kh));
      c3.fillRect(kx, ky + i, 18, 1);
    }
    c3.strokeStyle = "#000";
    c3.strokeRect(kx + 0.5, ky + 0.5, 18, kh);
    c3.fillStyle = "#000";
    c3.textAlign = "left";
    c3.textBaseline = "middle";
    c3.font = "13px sans-serif";
    for (var v = K.dbLo; v <= K.dbHi; v += 20) c3.fillText(String(v), kx + 22, ky + kh - (v - K.dbLo) / (K.dbHi - K.dbLo) * kh);
    [[K.pNan, "NaN"], [K.pInf, "inf"]].forEach(function (e, k) {
      var y = ky + kh + 12 + k * 20;
      c3.fillStyle = QR.css(e[0]); c3.fillRect(kx, y, 18, 14);
      c3.fillStyle = "#000"; c3.fillText(e[1], kx + 22, y + 7);
    });
    c3.save();
    c3.translate(kx + 70, ky + kh / 2);
    c3.rotate(-Math.PI / 2);
    c3.textAlign = "center";
    c3.fillText("mean power (dBFS), " + K.dbLo + " to +" + K.dbHi, 0, 0);
    c3.restore();
  }

  function similar(D, S) {
    var box = $("similar");
    var ran = D.qstatus === "analysed" || D.qstatus === "warning";
    if (!ran || !D.track) { box.appendChild(QR.el("p", "No r: this recording has no peak track.", "note")); return; }
    if (!R.matrix.key) { box.appendChild(QR.el("p", "No r: " + R.matrix.reason + ".", "note")); return; }
    if (!S) { box.appendChild(QR.el("p", "No r: the matrix holds no row of this recording.", "note")); return; }
    [["Most similar (r > 0, the highest first)", S.most, S.npos], ["Least similar (r < 0, the lowest first)", S.least, S.nneg],
     ["Neither (r = 0)", S.neither, S.nzero]].forEach(function (part) {
      if (!part[1].length) return;
      box.appendChild(QR.el("h3", part[0] + (part[2] > part[1].length ? ": " + part[1].length + " of " + part[2] : "")));
      var ol = document.createElement("ol");
      part[1].forEach(function (e) {
        var li = document.createElement("li");
        li.appendChild(QR.el("span", "r " + e[2] + " ", "num"));
        li.appendChild(QR.link("rec.html#" + Number(e[0]), e[1]));
        ol.appendChild(li);
      });
      box.appendChild(ol);
    });
    box.appendChild(QR.el("p", "Of " + QR.plural(S.of, "other recording") + " in the matrix: " + S.npos + " with r > 0, " +
      S.nneg + " with r < 0, " + S.nzero + " with r = 0, and " + S.nan +
      " with r NaN or missing (a constant peak track, or tolvar failed).", "note"));
  }

  function open() {
    var idx = parseInt(location.hash.slice(1), 10);
    if (!(idx >= 1 && idx <= R.n)) {
      $("title").textContent = "No recording " + location.hash.slice(1) + " in this report (it has " + R.n + ").";
      document.body.dataset.ready = "1";
      return;
    }
    document.body.dataset.ready = "";
    var c = Math.floor((idx - 1) / R.chunk), k = idx - 1 - c * R.chunk;
    var sims = R.matrix.sims || {};
    Promise.all([QR.load(QR.chunkKey(c, 1)), sims[c] ? QR.load(sims[c]) : Promise.resolve(null)]).then(function (d) {
      show(d[0][k], d[1] ? d[1][k] : null);
    });
  }
  window.addEventListener("hashchange", open);
  open();
})();
