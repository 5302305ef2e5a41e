// One recording's page, from data/rec/N.js: status and message in full,
// SigMF fields, links to the batch's files, the block-1 spectrum, peak track
// and spectrogram with labelled axes, and its most and least similar
// recordings.
"use strict";
(function () {
  var D = window.QRD.rec;
  var $ = function (id) { return document.getElementById(id); };
  document.title = "Recording " + D.idx + ": " + D.name;
  $("title").textContent = D.name;
  if (D.hex) $("hexname").textContent = "The name is not valid UTF-8 (shown with \uFFFD); its bytes: " + D.hex;
  $("status").textContent = "Recording " + D.idx + " of " + D.n + ": " + (QR.statusText[D.status] || D.status);
  $("message").textContent = D.msg;
  if (!D.msg) $("message").hidden = true;

  var sig = $("sigmf");
  if (D.sigmf !== null) {
    sig.appendChild(QR.el("h3", "SigMF metadata"));
    var dl = document.createElement("dl");
    Object.keys(D.sigmf).forEach(function (k) {
      dl.appendChild(QR.el("dt", k));
      dl.appendChild(QR.el("dd", D.sigmf[k]));
    });
    sig.appendChild(dl);
    D.sigmfwarn.forEach(function (w) { sig.appendChild(QR.el("p", "Warning: " + w, "sigwarn")); });
  }

  var files = $("files");
  [["listing", "spectrum listing (quenlor's output)"], ["peaks", "peak file"], ["log", "log (quenlor's standard error)"],
   ["specgram", "spectrogram matrix"]].forEach(function (f) {
    if (!D.links[f[0]]) return;
    if (files.childNodes.length) files.appendChild(document.createTextNode(" \u00b7 "));
    files.appendChild(QR.link(D.links[f[0]], f[1]));
  });

  function nums(text) {
    return text.split("\n").map(function (l) { return l.split(" ").map(Number); });
  }

  function none(id, why) {
    var c = $(id);
    var p = QR.el("p", why, "note");
    c.parentNode.replaceChild(p, c);
  }

  // Block 1's spectrum: dBFS against frequency, negative frequencies left.
  if (D.spectrum) {
    var pts = nums(D.spectrum);
    pts = pts.slice(128).concat(pts.slice(0, 128));
    var dbs = pts.map(function (p) { return QR.dbfs(p[1]); });
    var fin = dbs.filter(isFinite);
    var hi = Math.ceil((Math.max.apply(null, fin.concat([-80])) + 5) / 10) * 10;
    var lo = Math.floor((Math.min.apply(null, fin.concat([hi - 20])) - 5) / 10) * 10;
    var ctx = $("spectrum").getContext("2d");
    var ax = QR.axes(ctx, {x0: -16000, x1: 16000, y0: lo, y1: hi, xfmt: QR.khz, title: "Block 1 power spectrum (0 dBFS = unit complex tone in its bin, power 65536)",
      xlabel: "frequency (kHz)", ylabel: "power (dBFS)"});
    ctx.strokeStyle = "#a02020";
    ctx.beginPath();
    pts.forEach(function (p, i) {
      var y = ax.fy(Math.max(lo, Math.min(hi, isFinite(dbs[i]) ? dbs[i] : lo)));
      if (i) ctx.lineTo(ax.fx(p[0]), y); else ctx.moveTo(ax.fx(p[0]), y);
    });
    ctx.stroke();
    ax.frame();
  } else {
    none("spectrum", "No spectrum: quenlor listed none for this recording (it failed, or has no block 1).");
  }

  // Peak track: frequency of the strongest bin of each block against time.
  if (D.peaks) {
    var pk = nums(D.peaks);
    var tmax = Math.max(0.008, pk[pk.length - 1][0] + 0.008);
    var c2 = $("peaks").getContext("2d");
    var ax2 = QR.axes(c2, {x0: 0, x1: tmax, y0: -16000, y1: 16000, yfmt: QR.khz, title: "Peak track (" + pk.length + " blocks of 256 samples, 8 ms each)",
      xlabel: "time (s)", ylabel: "peak frequency (kHz)"});
    c2.fillStyle = "#1f4fa0";
    pk.forEach(function (p) { c2.fillRect(ax2.fx(p[0]) - 2, ax2.fy(p[1]) - 2, 4, 4); });
    ax2.frame();
  } else {
    none("peaks", "No peak track: quenlor did not analyse this recording.");
  }

  // Spectrogram: time down, frequency across, colour dBFS with its key.
  if (D.specgram) {
    var lines = D.specgram.split("\n");
    var rows = lines.slice(1).map(function (l) { return l.split(" ").map(Number); });
    var t0 = rows[0][0], step = rows.length > 1 ? rows[1][0] - rows[0][0] : 0.008;
    var t1 = rows[rows.length - 1][0] + step;
    var c3 = $("specgram").getContext("2d");
    var ax3 = QR.axes(c3, {x0: -16000, x1: 16000, y0: t0, y1: t1, xfmt: QR.khz, right: 110,
      title: "Spectrogram (" + rows.length + " rows, mean power of the blocks of each row)",
      xlabel: "frequency (kHz)", ylabel: "time (s), from the top", yfmt: function (v) { return (t1 + t0 - v).toFixed(2); }});
    var img = c3.createImageData(256, rows.length);
    rows.forEach(function (r, y) {
      for (var x = 0; x < 256; x++) {
        var col = QR.heat((QR.dbfs(r[x + 1]) - QR.DB_LO) / (QR.DB_HI - QR.DB_LO)), o = 4 * (y * 256 + x);
        img.data[o] = col[0]; img.data[o + 1] = col[1]; img.data[o + 2] = col[2]; img.data[o + 3] = 255;
      }
    });
    var tmp = document.createElement("canvas");
    tmp.width = 256; tmp.height = rows.length;
    tmp.getContext("2d").putImageData(img, 0, 0);
    c3.imageSmoothingEnabled = false;
    c3.drawImage(tmp, ax3.box.x, ax3.box.y, ax3.box.w, ax3.box.h);
    ax3.frame();
    // key
    var kx = ax3.box.x + ax3.box.w + 20, ky = ax3.box.y, kh = ax3.box.h;
    for (var i = 0; i < kh; i++) {
      c3.fillStyle = QR.heatCss(1 - i / kh);
      c3.fillRect(kx, ky + i, 18, 1);
    }
    c3.strokeStyle = "#000";
    c3.strokeRect(kx + 0.5, ky + 0.5, 18, kh);
    c3.fillStyle = "#000";
    c3.textAlign = "left";
    c3.textBaseline = "middle";
    c3.font = "13px sans-serif";
    for (var v = QR.DB_LO; v <= QR.DB_HI; v += 20) c3.fillText(String(v), kx + 22, ky + kh - (v - QR.DB_LO) / (QR.DB_HI - QR.DB_LO) * kh);
    c3.save();
    c3.translate(kx + 62, ky + kh / 2);
    c3.rotate(-Math.PI / 2);
    c3.textAlign = "center";
    c3.fillText("mean power (dBFS)", 0, 0);
    c3.restore();
  } else {
    none("specgram", "No spectrogram: the batch kept none for this recording (quenlor-batch --report makes it).");
  }

  // Most and least similar recordings, by r of the peak tracks.
  var S = D.similar, box = $("similar");
  if (!S) {
    box.appendChild(QR.el("p", "No r: this recording has no peak track.", "note"));
  } else if (S.reason) {
    box.appendChild(QR.el("p", "No r: " + S.reason + ".", "note"));
  } else {
    [["Most similar", S.most], ["Least similar", S.least]].forEach(function (part) {
      if (!part[1].length) return;
      box.appendChild(QR.el("h3", part[0]));
      var ol = document.createElement("ol");
      part[1].forEach(function (e) {
        var li = document.createElement("li");
        li.appendChild(QR.el("span", "r " + e[2] + " ", "num"));
        li.appendChild(QR.link(String(Number(e[0])) + ".html", e[1]));
        ol.appendChild(li);
      });
      box.appendChild(ol);
    });
    box.appendChild(QR.el("p", "Of " + S.of + " other recordings in the matrix; " + S.nan +
      " with r NaN or missing (a constant peak track, or tolvar failed) are not listed.", "note"));
  }
  document.body.dataset.ready = "1";
})();
