#!/usr/bin/env bash
# The README's path from the demo to one's own recordings, as a newcomer
# pastes it: in a scratch project root whose build/demo is this build tree
# and whose demo/archive holds the demo's recordings, with HOME a scratch
# folder, the "own-recordings" recipe installs the tools into ~/.local, runs
# one batch with a report, and the report opens in headless Chromium; then
# the "uninstall" recipe removes every file installed. Around it: the build
# tree's bin/, libexec/ and share/ hold what the installation holds, and
# quenlor-batch and quenlor-plot --specgram (where gnuplot is installed),
# run from the build tree and from the installation with stand-ins that
# fail first on PATH and no variable set, run their own neighbours. Needs GNU parallel (skipped without); without chromium,
# chromium-driver or python3-selenium the report is made but not opened, and
# the test is skipped with that reason.
# Usage: test_own_recordings.sh BUILDDIR SOURCEDIR [PYTHON]
# (PYTHON: a Python 3 with selenium, as the report's browser tests take.)
set -euo pipefail

fail() { echo "$*"; exit 1; }

# recipe NAME: the command block after "<!-- recipe: NAME -->" in the README.
recipe() {
    awk -v name="$1" '$0 == "<!-- recipe: " name " -->" { want = 1; next }
        want && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$src/README.md"
}

# The programs the tools run, each a stand-in that says it was run and fails.
make_decoys() {
    mkdir "$work/decoys"
    local p
    for p in quenlor quenlor-specgram tolvar quenlor-report quenlor-batch-worker quenlor-report-scan quenlor-report-matrix; do
        printf '#!/bin/sh\necho "the %s on PATH was run" >&2\nexit 3\n' "$p" > "$work/decoys/$p"
        chmod +x "$work/decoys/$p"
    done
}

# clean_env COMMAND...: COMMAND with no variable of the tools set.
clean_env() {
    env -u QUENLOR -u TOLVAR -u QUENLOR_SPECGRAM -u QUENLOR_REPORT -u QUENLOR_BATCH_WORKER \
        -u QUENLOR_REPORT_SCAN -u QUENLOR_REPORT_MATRIX "$@"
}

# names DIR: the names below DIR, one a line, sorted (links and files alike).
names() {
    (cd "$1" && find . \( -type f -o -type l \) | sort)
}

# batch_from BATCH OUT: BATCH over the three recordings with the stand-ins
# first on PATH; it must run its neighbours, not them.
batch_from() {
    clean_env PATH="$work/decoys:$base_path" "$1" --matrix --report -o "$2" \
        "$root"/demo/archive/*.r1 </dev/null >"$2.out" 2>"$2.err" ||
        fail "$1 failed: $(cat "$2.err")"
    ! grep -q "on PATH was run" "$2.err" "$2"/*.log 2>/dev/null || fail "$1 ran a program found on PATH: $(cat "$2.err")"
    check_out "$2"
}

# check_out OUT: three recordings analysed, each peak file as quenlor run
# directly writes it, and a report.
check_out() {
    [ "$(tail -n 1 "$1.out")" = "3 recordings, 3 analysed, 0 with warnings, 0 failed" ] ||
        fail "$1: the batch ended with: $(tail -n 1 "$1.out")"
    local r
    for r in demo seed2 mirror; do
        cmp -s "$1/$r.r1.peaks" "$work/direct/t.$r.r1" || fail "$1/$r.r1.peaks differs from quenlor's own peak track"
    done
    [ -s "$1/index.html" ] && [ -s "$1/report/index.js" ] || fail "$1: no report"
}

main() {
    build=$1 src=$2 python=${3:-python3}
    command -v parallel >/dev/null || { echo "GNU parallel is not installed: quenlor-batch cannot run"; exit 77; }
    [ -x "$build/bin/quenlor-batch" ] || fail "no $build/bin/quenlor-batch: the build tree has no bin/"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    base_path=/usr/local/bin:/usr/bin:/bin
    make_decoys

    # The project root as the README has it after ./demo.sh: build/demo and
    # the demo's archive (its recordings made by the demo's own maker).
    root=$work/root
    mkdir -p "$root/build" "$root/demo/archive" "$work/home" "$work/direct"
    ln -s "$build" "$root/build/demo"
    local seed=1 r
    for r in demo seed2 mirror; do
        "$build/demo/mkrec" "$root/demo/archive/$r.r1" "$seed" >/dev/null
        seed=$((seed + 1))
        # The expected peak tracks: quenlor run by hand, "t" + ".NAME.r1".
        cp "$root/demo/archive/$r.r1" "$work/direct/x.$r.r1"
        (cd "$work/direct" && "$build/quenlor/quenlor" -f "x.$r.r1" >/dev/null)
    done

    # From the build tree, with no variable set.
    batch_from "$build/bin/quenlor-batch" "$work/from-build"

    # The README's recipe, as pasted.
    recipe own-recordings > "$work/own.sh"
    grep -q 'cmake --install build/demo' "$work/own.sh" || fail "no own-recordings recipe in the README"
    (cd "$root" && clean_env HOME="$work/home" PATH="$base_path" bash -euo pipefail "$work/own.sh" \
        </dev/null >"$work/home/quenlor-out.out" 2>"$work/own.err") || fail "own-recordings recipe: $(cat "$work/own.err")"
    local prefix=$work/home/.local
    check_out "$work/home/quenlor-out"

    # The installation holds what the build tree holds, and its quenlor-batch
    # runs its own neighbours too.
    local d
    for d in bin libexec/quenlor-tools share/quenlor-tools; do
        [ "$(names "$build/$d")" = "$(names "$prefix/$d")" ] ||
            fail "$d differs between the build tree and the installation:
$(diff <(names "$build/$d") <(names "$prefix/$d"))"
    done
    batch_from "$prefix/bin/quenlor-batch" "$work/from-prefix"
    # quenlor-plot --specgram takes the quenlor-specgram beside it, too.
    local plot
    if command -v gnuplot >/dev/null; then
        for plot in "$build/bin/quenlor-plot" "$prefix/bin/quenlor-plot"; do
            rm -f "$work/plot-specgram.png"
            (cd "$work" && clean_env PATH="$work/decoys:$base_path" "$plot" --specgram \
                "$root/demo/archive/demo.r1" plot </dev/null >"$work/plot.out" 2>&1) ||
                fail "$plot --specgram: $(cat "$work/plot.out")"
            [ -s "$work/plot-specgram.png" ] || fail "$plot --specgram drew nothing: $(cat "$work/plot.out")"
        done
    fi
    [ -s "$prefix/share/man/man1/quenlor-batch.1.gz" ] || fail "no manual page installed"

    # The report, opened from disk in headless Chromium.
    local opened=0
    if PYTHONDONTWRITEBYTECODE=1 "$python" - "$src/report/tests" "$work/home/quenlor-out/index.html" \
        demo.r1 seed2.r1 mirror.r1 </dev/null >"$work/browser.out" 2>&1 <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import report_browser
if report_browser.find_tools() is None:
    print("chromium, chromium-driver or python3-selenium is missing")
    sys.exit(77)
b = report_browser.Browser()
try:
    b.open(sys.argv[2])
    text = b.d.execute_script("return document.body.innerText")
    missing = [n for n in sys.argv[3:] if n not in text]
    if missing:
        sys.exit("the page does not show " + ", ".join(missing))
    bad = [e["message"] for e in b.console() if e.get("level") == "SEVERE"]
    if bad:
        sys.exit("the page's console: " + "; ".join(bad))
finally:
    b.close()
EOF
    then
        opened=1
    else
        local status=$?
        [ "$status" -eq 77 ] || fail "the report in Chromium: $(cat "$work/browser.out")"
    fi

    # The README's uninstall recipe removes every file the install wrote.
    recipe uninstall > "$work/uninstall.sh"
    [ -s "$work/uninstall.sh" ] || fail "no uninstall recipe in the README"
    (cd "$root" && HOME="$work/home" PATH="$base_path" bash -euo pipefail "$work/uninstall.sh" </dev/null) ||
        fail "uninstall recipe failed"
    [ -z "$(find "$prefix" ! -type d)" ] || fail "left after the uninstall recipe: $(find "$prefix" ! -type d)"

    if [ "$opened" -eq 0 ]; then
        echo "the report was made, not opened: $(cat "$work/browser.out")"
        exit 77
    fi
    echo "the README's path installs, runs a batch with its report, opens it and uninstalls"
}

main "$@"
