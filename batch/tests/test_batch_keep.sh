#!/usr/bin/env bash
# Tests that quenlor-batch loses no file and no result.
#   files   a file in OUTDIR the batch did not write (a capture tool's
#           NAME.log, a joblog, r.csv, a journal, the report's files) is
#           refused by name and kept; an input that is one of the batch's
#           or the report's files is refused; a quenlor killed from outside
#           keeps the earlier result; a run without --report removes its
#           stale .specgram; --resume runs again what failed, timed out,
#           lost a file or is a fifo or a device; a tolvar that fails
#           leaves cells without r and status 1
#   kills   SIGKILL to the whole batch, to GNU parallel alone and to one
#           worker: what was committed stays, what did not run is counted
#           as not run, the shell's own notes stay off the terminal, and
#           --resume runs exactly the rest; a signal as the finish step
#           starts and a job that outlives its batch lose no record; a
#           signal during --report is an interruption, and what the report
#           left is the batch's next time
# Usage: test_batch_keep.sh BUILDDIR SOURCEDIR files|kills
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=batch_fixture.sh
. "$(dirname "$0")/batch_fixture.sh" "$@"
export QUENLOR_SPECGRAM=$build/quenlor-specgram/quenlor-specgram
real_quenlor=$QUENLOR
# quenlor through a script that notes each recording it runs (in ran) and,
# while the file hold exists, takes its time.
logging_quenlor

# The recording's status in OUTDIR's manifest.
status_of() {
    awk -F'\t' -v b="$2" 'NR > 1 && $2 == b { print $1 }' "$1/manifest"
}

# What ran since the last call, sorted, one a line.
ran() {
    sort ran
    : > ran
}

# Waits until the batch has run at least $1 recordings.
wait_ran() {
    local k
    for ((k = 0; k < 12000; k++)); do
        [ "$(wc -l < ran)" -lt "$1" ] || return 0
        sleep 0.01
    done
    fail "the batch did not start its runs"
}

# The one child of process $1 whose command line holds $2.
child_of() {
    local p
    for p in $(pgrep -P "$1"); do
        if tr '\0' ' ' < "/proc/$p/cmdline" | grep -qF -- "$2"; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# Waits until the file $1 exists.
wait_file() {
    local k
    for ((k = 0; k < 12000; k++)); do
        [ ! -e "$1" ] || return 0
        sleep 0.01
    done
    fail "$1 did not appear"
}

# gate NAME PROG: makes ./NAME, which notes that it was started (NAME.in),
# waits until NAME.open exists (or the work directory is gone: a test that
# failed), and then runs PROG.
gate() {
    printf '#!/usr/bin/env bash\n: > %q\nwhile [ ! -e %q ] && [ -d %q ]; do sleep 0.01; done\nexec %q "$@"\n' \
        "$work/$1.in" "$work/$1.open" "$work" "$2" > "$1"
    chmod +x "$1"
}

# No note of the shell's about a killed child ("line 236: 4711 Killed").
no_shell_notes() {
    ! grep -Eq "(Killed|Terminated|Hangup|Interrupt)\$" err.txt || { cat err.txt; fail "$1: the shell's note of a killed child was shown"; }
}

test_files() {
    : > ran
    # 1. A capture tool's notes beside its recording, and a user's file in
    # another OUTDIR: refused by name, nothing written, nothing changed.
    mkdir arch other
    "$mkrec" arch/x.r1 1
    echo "notes of the capture" > arch/x.r1.log
    echo "mine" > other/x.r1.log
    for out in arch other; do
        run_batch -o "$out" arch/x.r1
        [ "$rc" -eq 1 ] && [ ! -s out.txt ] || fail "$out: a foreign log: status $rc"
        grep -qxF "quenlor-batch: $out/x.r1.log was not written by quenlor-batch" err.txt || { cat err.txt; fail "$out: the log is not named"; }
        grep -qF "would be replaced or removed by the batch, which keeps every file it did not write: not running" err.txt ||
            { cat err.txt; fail "$out: no refusal"; }
    done
    [ "$(cat arch/x.r1.log)" = "notes of the capture" ] && [ "$(cat other/x.r1.log)" = mine ] || fail "a foreign log changed"
    [ "$(ls arch | tr '\n' ' ')" = "x.r1 x.r1.log " ] && [ "$(ls other)" = x.r1.log ] || fail "a refused batch wrote into OUTDIR"
    [ ! -s ran ] || fail "a refused batch ran quenlor"

    # The batch's own files: a joblog, r.csv (with --matrix), a journal
    # that are not the batch's, and one of its results changed since.
    "$mkrec" y.r1 2
    "$mkrec" z.r1 3
    run_batch -o own y.r1 z.r1
    [ "$rc" -eq 0 ] || fail "a first batch: status $rc"
    cp own/z.r1.peaks z.peaks.before
    while IFS='|' read -r file flags expect; do
        rm -rf o2
        cp -a own o2
        case $file in
            journal) echo "my journal" > o2/journal ;;
            z.r1.peaks) echo "0 0" >> o2/z.r1.peaks ;;
            *) echo "my own $file" > "o2/$file" ;;
        esac
        cp "o2/$file" kept
        read -r -a argv <<< "$flags"
        run_batch "${argv[@]}" -o o2 y.r1 z.r1
        [ "$rc" -eq 1 ] || fail "$file: status $rc"
        grep -qF -- "$expect" err.txt || { cat err.txt; fail "$file: no '$expect'"; }
        cmp -s kept "o2/$file" || fail "$file was changed by a refused batch"
    done <<'TABLE'
joblog||o2/joblog has changed since quenlor-batch wrote it
manifest||o2/manifest has changed since quenlor-batch wrote it
r.csv|--matrix|o2/r.csv was not written by quenlor-batch
journal||o2/journal is not the journal of quenlor-batch
z.r1.peaks||o2/z.r1.peaks has changed since quenlor-batch wrote it
index.html|--report --report-prog true|o2/index.html was not written by quenlor-batch
.report-mine|--report --report-prog true|o2/.report-mine was not written by quenlor-batch
TABLE
    # r.csv and the report's files are left alone without --matrix and --report.
    rm -rf o2
    cp -a own o2
    echo "my r" > o2/r.csv
    echo "my page" > o2/index.html
    run_batch -o o2 y.r1 z.r1
    [ "$rc" -eq 0 ] && [ "$(cat o2/r.csv)" = "my r" ] && [ "$(cat o2/index.html)" = "my page" ] ||
        fail "files of --matrix and --report changed without them"

    # An input that is a file the batch or its report writes or removes.
    run_batch --matrix -o own y.r1 z.r1
    mkdir -p own/report/sub own/.report-new-abc
    cp y.r1 own/report/sub/kept.r1
    cp y.r1 own/.report-new-abc/kept.r1
    cp y.r1 own/index.html
    while IFS='|' read -r input expect; do
        run_batch --report --report-prog true -o own y.r1 "$input"
        [ "$rc" -eq 1 ] || fail "$input: status $rc"
        grep -qF -- "$expect" err.txt || { cat err.txt; fail "$input: no '$expect'"; }
    done <<'TABLE'
own/joblog|the input own/joblog is also the output file own/joblog of this batch; not running
own/manifest|the input own/manifest is also the output file own/manifest of this batch; not running
own/journal|the input own/journal is also the output file own/journal of this batch; not running
own/r.csv|the input own/r.csv is also the output file own/r.csv of this batch; not running
own/index.html|the input own/index.html is also the output file own/index.html of this batch; not running
own/report/sub/kept.r1|the input own/report/sub/kept.r1 is in own/report, the folder of the batch's report; not running
own/.report-new-abc/kept.r1|is in own/.report-new-abc, a folder the batch may remove; not running
TABLE
    cmp -s y.r1 own/report/sub/kept.r1 && cmp -s y.r1 own/index.html || fail "an input in OUTDIR was changed"
    rm -rf own/report own/.report-new-abc own/index.html

    # The report's own files, written again by a run of the report by hand,
    # stay the batch's; a file put into report/ is not the report's.
    cat > page-report <<'EOF'
#!/usr/bin/env bash
[ "$1" != --pending ] || exit 0
mkdir -p "$2/report/data"
date +%s%N > "$2/index.html"
date +%s%N > "$2/report/data/table.js"
EOF
    chmod +x page-report
    run_batch --report --report-prog ./page-report -o pg y.r1 z.r1
    [ "$rc" -eq 0 ] && [ -s pg/index.html ] || { cat err.txt; fail "a report: status $rc"; }
    ./page-report -- pg
    run_batch --resume --report --report-prog ./page-report -o pg y.r1 z.r1
    [ "$rc" -eq 0 ] || { cat err.txt; fail "the report written again by hand was not the batch's"; }
    echo mine > pg/report/mine.txt
    run_batch --resume --report --report-prog ./page-report -o pg y.r1 z.r1
    [ "$rc" -eq 1 ] && grep -qxF "quenlor-batch: pg/report holds files that quenlor-report did not write there" err.txt ||
        { cat err.txt; fail "a file put into report/ was not refused"; }
    [ "$(cat pg/report/mine.txt)" = mine ] || fail "a file put into report/ was changed"

    # 2. A quenlor that a signal kills (as the OOM killer would): nothing of
    # the run is committed, the earlier files stand, it fails with the
    # signal named, and --resume runs it again.
    cp own/y.r1.peaks y.peaks.before
    cp own/y.r1.listing y.listing.before
    printf '#!/usr/bin/env bash\nkill -KILL $$\n' > killed-quenlor
    chmod +x killed-quenlor
    run_batch --quenlor ./killed-quenlor -o own y.r1
    [ "$rc" -eq 1 ] && [ "$(cat out.txt)" = "1 recording, 0 analysed, 0 with warnings, 1 failed" ] ||
        fail "a killed quenlor: status $rc, $(cat out.txt)"
    grep -qxF "quenlor-batch: FAILED y.r1: killed by signal 9 (Killed)" err.txt || { cat err.txt; fail "the signal is not named"; }
    cmp -s y.peaks.before own/y.r1.peaks && cmp -s y.listing.before own/y.r1.listing || fail "a killed quenlor lost the earlier result"
    [ "$(status_of own y.r1)" = failed ] || fail "a killed run is not failed in the manifest"
    : > ran
    run_batch --resume -o own y.r1 z.r1
    [ "$rc" -eq 0 ] && [ "$(ran)" = y.r1 ] || fail "--resume did not run the killed recording (only)"
    cmp -s y.peaks.before own/y.r1.peaks || fail "the resumed result differs"

    # 5. A --report batch, then the recording changes and a batch without
    # --report: the old spectrogram goes; unchanged, --resume keeps it.
    run_batch --report --report-prog true -o sg y.r1 z.r1
    [ "$rc" -eq 0 ] && [ -s sg/y.r1.specgram ] && [ -s sg/z.r1.specgram ] || fail "--report made no spectrograms"
    "$mkrec" y.r1 7
    run_batch -o sg y.r1
    [ "$rc" -eq 0 ] && [ ! -e sg/y.r1.specgram ] || fail "a stale spectrogram was kept"
    run_batch --resume -o sg y.r1 z.r1
    [ -s sg/z.r1.specgram ] || fail "--resume removed a spectrogram of its unchanged recording"

    # --resume runs again what failed or timed out, what lost a file, and
    # a fifo or a device, whose data may be new at any time.
    mkdir -p rs
    "$mkrec" rs/a.r1 4
    "$mkrec" rs/b.r1 5
    : > rs/empty.r1
    mkfifo rs/fifo.r1
    ln -s /dev/zero rs/zero.r1
    mkfifo rs/stuck.r1
    cat rs/a.r1 > rs/fifo.r1 &
    run_batch --timeout 2 -o rsout rs/*
    wait
    [ "$rc" -eq 1 ] && [ "$(cat out.txt)" = "6 recordings, 4 analysed, 0 with warnings, 2 failed" ] ||
        { cat err.txt; fail "the resume set: status $rc, $(cat out.txt)"; }
    [ "$(status_of rsout fifo.r1)" = analysed ] && [ "$(status_of rsout zero.r1)" = analysed ] || fail "a fifo or device was not analysed"
    grep -qxF "quenlor-batch: FAILED rs/stuck.r1: timed out after 2 s" err.txt || { cat err.txt; fail "no time-out"; }
    rm rsout/b.r1.peaks
    : > ran
    cat rs/a.r1 > rs/fifo.r1 &
    run_batch --resume --timeout 2 -o rsout rs/*
    wait
    [ "$(ran | tr '\n' ' ')" = "b.r1 empty.r1 fifo.r1 stuck.r1 zero.r1 " ] ||
        fail "--resume ran $(tr '\n' ' ' < ran), not the failed, timed-out, deleted, fifo and device recordings"
    [ -s rsout/b.r1.peaks ] && cmp -s rsout/a.r1.peaks rsout/fifo.r1.peaks || fail "--resume did not make the results again"

    # A tolvar that fails: the cells without r are counted, its message is
    # shown once, and the batch exits 1.
    printf '#!/usr/bin/env bash\necho "broken tolvar" >&2\nexit 3\n' > bad-tolvar
    chmod +x bad-tolvar
    run_batch --matrix --tolvar ./bad-tolvar -o own y.r1 z.r1
    [ "$rc" -eq 1 ] || fail "a failing tolvar: status $rc"
    grep -qxF "quenlor-batch: FAILED: 4 cells of own/r.csv have no r (tolvar failed)" err.txt || { cat err.txt; fail "no failed cells"; }
    [ "$(grep -c "tolvar: broken tolvar" err.txt)" -eq 1 ] || { cat err.txt; fail "tolvar's message not shown once"; }
    [ "$(sed -n 2p own/r.csv)" = "y.r1,," ] || fail "r.csv of a failing tolvar: $(sed -n 2p own/r.csv)"
    # tolvar's own routines fail where tolvar does: a peak file of more than
    # 500 pairs has no r as the first file (tolvar p q, p before q in the
    # batch) and its r as the second.
    cat > long-quenlor <<EOF
#!/usr/bin/env bash
"$real_quenlor" "\$@" || exit
[ "\$2" != z.r1 ] || seq 401 | sed 's/.*/0.9 1.5/' >> t.r1
EOF
    chmod +x long-quenlor
    "$mkrec" w.r1 9
    run_batch --matrix --quenlor ./long-quenlor -o long y.r1 z.r1 w.r1
    [ "$rc" -eq 1 ] || fail "a long peak file: status $rc"
    grep -qxF "quenlor-batch: FAILED: 3 cells of long/r.csv have no r (tolvar failed)" err.txt || { cat err.txt; fail "a long peak file: no failed cells"; }
    grep -qF "quenlor-batch: tolvar: too many data points (" err.txt || { cat err.txt; fail "no 'too many data points'"; }
    local r
    r=$("$TOLVAR" long/y.r1.peaks long/z.r1.peaks)
    [ "$(sed -n 3p long/r.csv)" = "z.r1,${r#r },," ] || fail "a long peak file's row: $(sed -n 3p long/r.csv)"
    echo "files the batch did not write are kept; results are kept, and run again where they must be"
}

test_kills() {
    make_recordings() {
        local k
        mkdir -p recs
        for ((k = 1; k <= 20; k++)); do
            "$mkrec" "recs/r$k.r1" "$k"
        done
    }
    make_recordings
    set -m
    # SIGKILL to the whole batch: its records are read back by the next
    # batch, which runs only what was not committed.
    touch hold
    : > ran
    "$batch" -j 2 -o out recs/* > out.txt 2> err.txt &
    local pid=$!
    wait_ran 6
    kill -KILL -- "-$pid"
    wait "$pid" 2>/dev/null || true
    rm hold
    # What has a peak file was committed (but perhaps one a slot, caught
    # while its files were put in place, which then runs again).
    local missing
    missing=$(for k in $(seq 20); do [ -e "out/r$k.r1.peaks" ] || echo "r$k.r1"; done | sort)
    [ -n "$missing" ] && [ "$(wc -l <<< "$missing")" -lt 20 ] || fail "SIGKILL came before or after every result"
    : > ran
    run_batch --resume -o out recs/*
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "20 recordings, 20 analysed, 0 with warnings, 0 failed" ] ||
        { cat err.txt; fail "--resume after SIGKILL: status $rc, $(cat out.txt)"; }
    local again
    again=$(ran)
    [ -z "$(comm -23 <(echo "$missing") <(echo "$again"))" ] || fail "--resume after SIGKILL did not run what was not committed"
    [ "$(comm -13 <(echo "$missing") <(echo "$again") | wc -l)" -le 2 ] ||
        fail "--resume after SIGKILL ran committed recordings: $(comm -13 <(echo "$missing") <(echo "$again") | tr '\n' ' ')"
    [ -z "$(find out -name '.quenlor-batch*')" ] || fail "the killed batch's staging directory was left"

    # SIGKILL to GNU parallel alone: said so, the rest not run, and --resume
    # takes them.
    touch hold
    : > ran
    "$batch" -j 1 -o out2 recs/* > out.txt 2> err.txt &
    pid=$!
    wait_ran 2
    local driver par
    driver=$(child_of "$pid" "quenlor-batch-worker drive")
    par=$(child_of "$driver" parallel)
    kill -KILL "$par"
    wait_end "$pid"
    rm hold
    local notrun
    notrun=$(grep -c '^notrun' out2/manifest || true)
    [ "$rc" -eq 1 ] && [ "$notrun" -ge 1 ] &&
        grep -Eqx "20 recordings, [0-9]+ analysed, 0 with warnings, 0 failed, $notrun not run" out.txt ||
        { cat out.txt err.txt; fail "SIGKILL to parallel: status $rc, $(cat out.txt)"; }
    grep -qxF "quenlor-batch: GNU parallel was killed by signal 9 (Killed); the recordings it had not run did not run" err.txt ||
        { cat err.txt; fail "SIGKILL to parallel is not named"; }
    ! grep -q "FAILED" err.txt || fail "recordings that did not run are listed as failed"
    no_shell_notes "SIGKILL to parallel"
    : > ran
    run_batch --resume -o out2 recs/*
    [ "$rc" -eq 0 ] && [ "$(ran | wc -l)" -eq "$notrun" ] || fail "--resume after parallel's SIGKILL: status $rc"

    # SIGKILL to one worker: its job is named, its recordings that had not
    # ended are not run, the other jobs go on.
    touch hold
    : > ran
    "$batch" -j 1 -o out3 recs/* > out.txt 2> err.txt &
    pid=$!
    wait_ran 2
    driver=$(child_of "$pid" "quenlor-batch-worker drive")
    par=$(child_of "$driver" parallel)
    kill -KILL "$(child_of "$par" "run ")"
    wait_end "$pid"
    rm hold
    notrun=$(grep -c '^notrun' out3/manifest || true)
    [ "$rc" -eq 1 ] && [ "$notrun" -ge 1 ] && [ "$notrun" -lt 20 ] &&
        grep -Eqx "20 recordings, [0-9]+ analysed, 0 with warnings, 0 failed, $notrun not run" out.txt ||
        { cat out.txt err.txt; fail "SIGKILL to a worker: status $rc, $(cat out.txt)"; }
    grep -Eqx "quenlor-batch: job [0-9]+ was killed by signal 9 \(Killed\); its recordings that had not ended did not run" err.txt ||
        { cat err.txt; fail "SIGKILL to a worker is not named"; }
    no_shell_notes "SIGKILL to a worker"
    : > ran
    run_batch --resume -o out3 recs/*
    [ "$rc" -eq 0 ] && [ "$(ran | wc -l)" -eq "$notrun" ] || fail "--resume after a worker's SIGKILL: status $rc"

    # A signal to the whole group while the finish step is starting (here
    # a worker that takes its time to start it): the step is not cut short,
    # it reads the records into the journal and takes the stop (r.csv is
    # not written), and the next batch finds every file its own.
    printf '#!/usr/bin/env bash\nif [ "$1" = finish ]; then\n    : > %q\n    sleep 2\nfi\nexec %q "$@"\n' \
        "$work/finish-started" "$QUENLOR_BATCH_WORKER" > slow-worker
    chmod +x slow-worker
    QUENLOR_BATCH_WORKER=$work/slow-worker "$batch" --matrix -o fin recs/r1.r1 recs/r2.r1 > out.txt 2> err.txt &
    pid=$!
    wait_file finish-started
    kill -TERM -- "-$pid"
    wait_end "$pid"
    [ "$rc" -eq 143 ] && [ "$(cat out.txt)" = "2 recordings, 2 analysed, 0 with warnings, 0 failed, interrupted, 0 not run" ] &&
        [ "$(cat err.txt)" = "quenlor-batch: fin/r.csv was not written: interrupted" ] ||
        { cat out.txt err.txt; fail "a signal as finish starts: status $rc"; }
    [ -z "$(find fin -name '.quenlor-batch*')" ] && [ ! -e fin/r.csv ] || fail "a signal as finish starts: the stage or r.csv left"
    : > ran
    run_batch --resume -o fin recs/r1.r1 recs/r2.r1
    [ "$rc" -eq 0 ] && [ ! -s ran ] || { cat out.txt err.txt; fail "a signal as finish starts: its records were lost"; }

    # A job that outlives its batch, as one may that GNU parallel started
    # the moment it was stopped (too soon for parallel to end it), run here
    # by hand beside the batch's own. Its run ends once the batch's finish
    # step has read the records (held at r.csv by a tolvar that waits), a
    # second later than the batch's commits: it commits nothing then, and
    # the next batch finds every file its own.
    gate batchq "$real_quenlor"
    gate lateq "$real_quenlor"
    gate tolvarg "$TOLVAR"
    QUENLOR=$work/batchq "$batch" --matrix --tolvar ./tolvarg -j 1 -o late recs/r1.r1 recs/r2.r1 > out.txt 2> err.txt &
    pid=$!
    wait_file batchq.in
    local stage late before
    stage=$(find "$work/late" -maxdepth 1 -name '.quenlor-batch.*')
    QB_STAGE=$stage QB_OUTDIR=$work/late QB_OUTDIR_SHOWN=late QB_QUENLOR=$work/lateq \
        "$QUENLOR_BATCH_WORKER" run 1 > late.txt 2>&1 &
    late=$!
    wait_file lateq.in
    : > batchq.open
    wait_file tolvarg.in
    before=$(stat -c '%n %s %Y %i' late/r1.r1.*)
    sleep 1.1
    : > lateq.open
    wait "$late" || true
    [ "$(stat -c '%n %s %Y %i' late/r1.r1.*)" = "$before" ] || fail "a job that outlived its batch committed its files"
    : > tolvarg.open
    wait_end "$pid"
    [ "$rc" -eq 0 ] || { cat out.txt err.txt; fail "the batch beside a late job: status $rc"; }
    run_batch -o late recs/r1.r1 recs/r2.r1
    [ "$rc" -eq 0 ] || { cat out.txt err.txt; fail "after a job that outlived its batch: status $rc"; }

    # A signal during --report: an interruption (143), said so in the
    # batch's words; the temporaries the report left are the batch's next
    # time.
    cat > slow-report <<'EOF'
#!/usr/bin/env bash
[ "$1" != --pending ] || exit 0
mkdir "$2/.report-new-x1"
echo partial > "$2/.report-new-x1/part"
sleep 30
EOF
    chmod +x slow-report
    "$batch" --report --report-prog ./slow-report -o rep recs/r1.r1 recs/r2.r1 > out.txt 2> err.txt &
    pid=$!
    for ((k = 0; k < 12000; k++)); do
        [ ! -e rep/.report-new-x1/part ] || break
        sleep 0.01
    done
    kill -TERM -- "-$pid"
    wait_end "$pid"
    [ "$rc" -eq 143 ] || { cat err.txt; fail "SIGTERM during --report: status $rc"; }
    grep -qxF "quenlor-batch: the report was interrupted; rep/index.html may still show an earlier batch (quenlor-report rep makes it anew)" err.txt ||
        { cat err.txt; fail "the interrupted report is not said"; }
    ! grep -q "failed (status" err.txt || { cat err.txt; fail "the interrupted report is called a failure"; }
    no_shell_notes "SIGTERM during --report"
    grep -qx "2 recordings, 2 analysed, 0 with warnings, 0 failed" out.txt || fail "--report interrupted: $(cat out.txt)"
    run_batch --resume --report --report-prog true -o rep recs/r1.r1 recs/r2.r1
    [ "$rc" -eq 0 ] || { cat err.txt; fail "the report's temporaries were not the batch's next time"; }
    set +m
    echo "killed batches, parallel, workers and reports keep what was committed; --resume runs the rest"
}

case $mode in
    files) test_files ;;
    kills) test_kills ;;
    *) fail "unknown mode $mode" ;;
esac
