#!/usr/bin/env bash
# Tests quenlor-batch on names and situations from a hostile archive.
#   names      every GNU parallel replacement string in recording names,
#              their directories, the output directory, the current
#              directory and the quenlor path; terminal escapes in names;
#              spreadsheet formulas in r.csv; names that look like options
#              through every program the batch starts
#   interrupt  20 runs stopped by SIGINT, SIGTERM or SIGHUP (to the script
#              or its process group) at random points: every file in OUTDIR
#              a single run's, then --resume completes and runs exactly what
#              was not run (work left for it whatever the runs did); a
#              signal during --matrix with nothing left to run; SIGKILL's
#              staging directory removed by the next run
#   safety     output files that are inputs, -0 without a final NUL, a full
#              disk and a full standard output, -j bounds, long names,
#              --timeout, --, "1 recording", --resume's choices
#   report     --report: NAME.specgram, the manifest byte for byte, the
#              report program's command line and its failure; the report
#              marked older than its batch before anything changes
# The four share the references and checks of a single run below, so they
# stay in one file of a little over 500 lines.
# Usage: test_batch_faults.sh BUILDDIR SOURCEDIR MODE
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=batch_fixture.sh
. "$(dirname "$0")/batch_fixture.sh" "$@"
export QUENLOR_SPECGRAM=$build/quenlor-specgram/quenlor-specgram

mounted=
on_exit() {
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
}

# The reference of one recording: quenlor run alone on a copy under its
# base name in a directory of its own: ref/NAME/{listing,log,peaks}.
reference() {
    local path=$1 name dir
    name=$(basename -- "$path")
    dir=$work/ref/$name
    mkdir -p -- "$dir/run"
    cp -- "$path" "$dir/run/$name"
    (cd -- "$dir/run" && "$QUENLOR" -f "$name" > ../listing 2> ../log) || true
    rm -f -- "$dir/run/$name"
    local peak
    for peak in "$dir/run"/*; do
        [ -e "$peak" ] && mv -- "$peak" "$dir/peaks"
    done
    return 0
}

# Every file the batch stored for the recordings named is the reference's;
# a recording of the manifest's "notrun" may hold nothing or an earlier
# run's files, which are the reference's too.
same_as_single() {
    local out=$1 path name
    shift
    for path in "$@"; do
        name=$(basename -- "$path")
        if [ -e "$out/$name.listing" ]; then
            cmp -s -- "$work/ref/$name/listing" "$out/$name.listing" || fail "$name.listing differs from a single run's"
        fi
        if [ -e "$out/$name.peaks" ]; then
            cmp -s -- "$work/ref/$name/peaks" "$out/$name.peaks" || fail "$name.peaks differs from a single run's"
        fi
        if [ -e "$out/$name.log" ]; then
            cmp -s -- "$work/ref/$name/log" "$out/$name.log" || fail "$name.log differs from a single run's"
        fi
    done
}

# The recording's status in OUTDIR's manifest.
status_of() {
    awk -F'\t' -v b="$2" 'NR > 1 && $2 == b { print $1 }' "$1/manifest"
}

# Recordings for a batch: mkrec with seeds; every tenth cut short.
make_recordings() {
    local dir=$1 n=$2 k
    mkdir -p -- "$dir"
    for ((k = 1; k <= n; k++)); do
        if ((k % 10 == 0)); then
            cut_recording "$dir" "r$k.r1" "$k" $((k * 16 + 3))
        else
            "$mkrec" "$dir/r$k.r1" "$k"
        fi
    done
}

# A listing of every file under the work directory but the given one, to
# find stray files.
tree_but() {
    find "$work" -path "$1" -prune -o -path "$work/ref" -prune -o -print | sort
}

test_names() {
    : > out.txt
    : > err.txt
    local reps=('{}' '{.}' '{/}' '{//}' '{#}' '{%}' '{1}' '{=system("touch PWNED")=}' '{= $_="x" =}' 'proj {%}')
    local r safe before after up
    "$mkrec" seed.r1 3
    for r in "${reps[@]}"; do
        # A base name cannot hold "/": there the string loses it.
        safe=${r//\//_}
        rm -rf "$work/t"
        mkdir -p "$work/t/c$r" "$work/t/d$r" "$work/t/q$r"
        cp seed.r1 "$work/t/d$r/a$safe.r1"
        cp seed.r1 "$work/t/d$r/$safe"
        ln -s "$QUENLOR" "$work/t/q$r/quenlor"
        reference "$work/t/d$r/a$safe.r1"
        reference "$work/t/d$r/$safe"
        before=$(tree_but "$work/t/o${r%%/*}")
        rc=0
        # From the current directory c$r back up to t/.
        up=$(tr -s / <<< "c$r")
        up=${up//[!\/]/}
        up=${up//\//../}../
        (cd "$work/t/c$r" && "$batch" --quenlor "${up}q$r/quenlor" -o "${up}o$r" "${up}d$r/a$safe.r1" "${up}d$r/$safe") \
            > out.txt 2> err.txt || rc=$?
        [ "$rc" -eq 0 ] || { cat err.txt; fail "$r in the names: status $rc"; }
        [ "$(cat out.txt)" = "2 recordings, 2 analysed, 0 with warnings, 0 failed" ] || fail "$r: summary $(cat out.txt)"
        [ ! -s err.txt ] || { cat err.txt; fail "$r: messages on standard error"; }
        same_as_single "$work/t/o$r" "a$safe.r1" "$safe"
        [ -s "$work/t/o$r/a$safe.r1.peaks" ] && [ -s "$work/t/o$r/$safe.peaks" ] || fail "$r: no peak files"
        after=$(tree_but "$work/t/o${r%%/*}")
        [ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") || true; fail "$r: files changed outside the output directory"; }
        [ -z "$(find "$work" -name PWNED)" ] || fail "$r: a name ran as code"
    done

    # Terminal escapes in names: shown escaped in FAILED and warning lines.
    mkdir esc
    : > "esc/bad"$'\e'"[2J.r1"
    cut_recording esc "warn"$'\e'"]0;x"$'\a'".r1" 4 803
    run_batch -o escout esc/*
    [ "$rc" -eq 1 ] || fail "escapes: status $rc"
    if LC_ALL=C grep -q "[[:cntrl:]]" err.txt; then
        fail "a control character of a name reached the terminal"
    fi
    grep -qF 'FAILED esc/bad\033[2J.r1: exit status 1; error: ' err.txt || { cat err.txt; fail "the failed name is not shown escaped"; }
    grep -qF 'warning for esc/warn\033]0;x\007.r1: warning: ' err.txt || { cat err.txt; fail "the warned name is not shown escaped"; }

    # Spreadsheet formulas: a name cell beginning with = + - @ TAB or CR gets a '.
    mkdir sheet
    local n k=5 expected_head=""
    for n in "=cmd.r1" "+x.r1" "@y.r1" $'\tz.r1' $'\rw.r1' "plain.r1" "-m.r1"; do
        "$mkrec" "sheet/$n" "$k"
        k=$((k + 1))
    done
    run_batch --matrix -o sheetout sheet/=cmd.r1 sheet/+x.r1 sheet/@y.r1 sheet/$'\tz.r1' sheet/$'\rw.r1' sheet/plain.r1 sheet/-m.r1
    [ "$rc" -eq 0 ] || { cat err.txt; fail "formula names: status $rc"; }
    expected_head=",'=cmd.r1,'+x.r1,'@y.r1,'"$'\t'"z.r1,\"'"$'\r'"w.r1\",plain.r1,'-m.r1"
    [ "$(head -1 sheetout/r.csv)" = "$expected_head" ] || { head -1 sheetout/r.csv | od -c | head; fail "r.csv header does not defuse formulas"; }
    cut -d, -f1 sheetout/r.csv | tail -n +2 | head -3 | tr '\n' ' ' | grep -qx "'=cmd.r1 '+x.r1 '@y.r1 " || fail "r.csv rows do not defuse formulas"

    # Names that look like options reach no program as one: quenlor takes
    # the name after -f whole, quenlor-specgram gets it after --, tolvar
    # (run for each pair here) and quenlor-report get absolute paths.
    mkdir opt
    k=20
    for n in --help -f -h -rf.r1 -- -n; do
        "$mkrec" "opt/$n" "$k"
        reference "opt/$n"
        k=$((k + 1))
    done
    run_batch --matrix --report --report-prog true -o optout opt/*
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "6 recordings, 6 analysed, 0 with warnings, 0 failed" ] ||
        { cat err.txt; fail "names like options: status $rc, $(cat out.txt)"; }
    same_as_single optout -- --help -f -h -rf.r1 -- -n
    for n in --help -f -h -rf.r1 -- -n; do
        [ -s "optout/$n.peaks" ] || fail "no peak file for $n"
        (cd opt && "$QUENLOR_SPECGRAM" -n 64 -- "$n") > sg.txt
        cmp -s sg.txt "optout/$n.specgram" || fail "the spectrogram of $n is not quenlor-specgram -n 64 -- $n"
    done
    cp optout/r.csv r-inprocess.csv
    run_batch --resume --matrix --tolvar "$TOLVAR" -o optout opt/*
    [ "$rc" -eq 0 ] && cmp -s r-inprocess.csv optout/r.csv || fail "r.csv of names like options: tolvar gives another"
    [ "$(sed -n 2p optout/r.csv | cut -d, -f3)" = "$("$TOLVAR" optout/--.peaks optout/--help.peaks | cut -c3-)" ] ||
        fail "a cell of r.csv is not tolvar's"
    echo "replacement strings, escapes, formulas and names like options stay data"
}

# md5sum's check list for every file a single run gives the recordings
# of ref/, as stored in OUTDIR: one md5sum -c checks a whole batch.
sums_for() {
    local out=$1 d f name
    for d in "$work"/ref/*; do
        name=${d##*/}
        for f in listing peaks log; do
            [ ! -s "$d/$f" ] || printf '%s  %s\n' "$(md5sum < "$d/$f" | cut -d' ' -f1)" "$out/$name.$f"
        done
    done
}

test_interrupt() {
    local n=200 k sig target delay notrun
    make_recordings recs "$n"
    for k in recs/*; do
        reference "$k"
    done
    sums_for out > sums
    # quenlor through a script that notes each recording it runs (in ran)
    # and, while the file hold exists, takes its time.
    logging_quenlor
    run_batch -o out recs/*
    [ "$rc" -eq 0 ] || { cat err.txt; fail "the first run: status $rc"; }
    md5sum -c --quiet sums || fail "the first run's files differ from single runs'"
    local files
    # (The job log is left out: a batch stopped before parallel started has none.)
    files=$(find out -type f ! -name joblog | wc -l)
    # The outputs, the manifest and the journal.
    [ "$files" -eq $((2 * n + n / 10 + 2)) ] || fail "the first run stored $files files"
    # Job control: each batch leads a process group of its own, and its
    # SIGINT is not ignored as in a plain background job.
    set -m
    local sigs=(INT TERM HUP) codes=(130 143 129) interrupted=0 pid before
    # A failure of run k, with what the batch printed.
    run_fail() {
        echo "--- standard output:"
        cat out.txt
        echo "--- standard error:"
        cat err.txt
        fail "run $k: $*"
    }
    for ((k = 0; k < 20; k++)); do
        sig=$((RANDOM % 3))
        target=$((RANDOM % 2))
        # From 20 ms on; a signal may still come before bash has set its
        # traps (under load, or the sanitizers), which ends the script
        # before it has done anything: that case is told by its status and
        # by an OUTDIR untouched, down to the journal's inode.
        delay=$(printf '0.%03d' $((20 + RANDOM % 430)))
        # Each run in two: every recording changed and run again, then the
        # --resume that takes what the first did not commit.
        local flags=(-j 1)
        if ((k % 2 == 0)); then
            touch recs/*
        else
            flags+=(--resume)
        fi
        before=$(find out -printf '%p %i %s %T@\n' | sort)
        "$batch" "${flags[@]}" -o out recs/* > out.txt 2> err.txt &
        pid=$!
        sleep "$delay"
        if [ "$target" -eq 0 ]; then
            kill -"${sigs[sig]}" "$pid" 2>/dev/null || true
        else
            kill -"${sigs[sig]}" -- "-$pid" 2>/dev/null || true
        fi
        wait_end "$pid"
        notrun=$(grep -c '^notrun' out/manifest || true)
        if grep -q interrupted out.txt; then
            [ "$rc" -eq "${codes[sig]}" ] || run_fail "SIG${sigs[sig]} gave status $rc, not ${codes[sig]}"
            grep -Eqx "$n recordings, [0-9]+ analysed, [0-9]+ with warnings, 0 failed, interrupted, $notrun not run" out.txt ||
                run_fail "the summary does not say interrupted, $notrun not run"
            interrupted=$((interrupted + 1))
        elif [ "$rc" -eq "${codes[sig]}" ] && [ ! -s out.txt ] && [ ! -s err.txt ]; then
            # Ended before its traps were set: nothing done.
            [ "$(find out -printf '%p %i %s %T@\n' | sort)" = "$before" ] ||
                run_fail "SIG${sigs[sig]} ended it with nothing printed, yet out changed"
        else
            # Every run was over before the signal came.
            [ "$rc" -eq 0 ] || [ "$rc" -eq "${codes[sig]}" ] || run_fail "status $rc"
            [ "$notrun" -eq 0 ] && grep -qx "$n recordings, $n analysed, $((n / 10)) with warnings, 0 failed" out.txt ||
                run_fail "not interrupted, yet $(cat out.txt)"
        fi
        ! grep -q "Killed\|Terminated\|Hangup\|Interrupt" err.txt || run_fail "the shell's note of a killed child was shown"
        [ -z "$(find out -name '.quenlor-batch*')" ] || run_fail "the staging directory was left"
        [ "$(($(wc -l < out/manifest) - 1))" -eq "$n" ] || run_fail "the manifest does not list $n recordings"
        md5sum -c --quiet sums || run_fail "files differ from single runs'"
        [ "$(find out -type f ! -name joblog | wc -l)" -eq "$files" ] || run_fail "out lost or gained files"
    done
    [ "$interrupted" -ge 10 ] || fail "only $interrupted of 20 runs were interrupted"
    # Work is left for --resume whatever the runs above did: every
    # recording changed, and with each run taking its time, a batch stopped
    # once its first recording has begun leaves almost all of them not run.
    touch recs/* hold
    : > ran
    "$batch" -j 1 -o out recs/* > out.txt 2> err.txt &
    pid=$!
    for ((k = 0; k < 12000; k++)); do
        [ ! -s ran ] || break
        sleep 0.01
    done
    kill -INT -- "-$pid"
    wait_end "$pid"
    rm hold
    set +m
    notrun=$(grep -c '^notrun' out/manifest || true)
    [ "$rc" -eq 130 ] && [ "$notrun" -ge 1 ] || { cat out.txt err.txt; fail "a held batch: status $rc, $notrun not run"; }
    # --resume completes the batch and runs only what was not run.
    : > ran
    run_batch --resume -o out recs/*
    [ "$rc" -eq 0 ] || { cat err.txt; fail "--resume: status $rc"; }
    grep -qx "$n recordings, $n analysed, $((n / 10)) with warnings, 0 failed" out.txt || fail "--resume: $(cat out.txt)"
    [ "$(wc -l < ran)" -eq "$notrun" ] || fail "--resume ran $(wc -l < ran) recordings, not the $notrun not run"
    [ "$(sort ran | uniq -d)" = "" ] || fail "--resume ran a recording twice"
    md5sum -c --quiet sums || fail "after --resume, files differ from single runs'"
    # A touched recording and another quenlor are run again.
    touch recs/r7.r1
    : > ran
    run_batch --resume -o out recs/*
    [ "$(cat ran)" = r7.r1 ] || fail "--resume did not run exactly the touched recording: $(cat ran)"
    cp "$QUENLOR" other-quenlor
    : > ran
    run_batch --resume --quenlor ./other-quenlor -o out recs/r1.r1 recs/r2.r1
    [ "$(wc -l < ran)" -eq 2 ] || fail "--resume skipped results of another quenlor"

    # A signal during --matrix stops it too, here in a batch that had
    # nothing left to run: every result kept, no r.csv, the summary of an
    # interrupted batch with none not run. (A tolvar that takes its time:
    # the batch is surely still at r.csv when the signal comes.)
    printf '#!/usr/bin/env bash\nsleep 30\nexec %q "$@"\n' "$TOLVAR" > slow-tolvar
    chmod +x slow-tolvar
    local six=(recs/r1.r1 recs/r2.r1 recs/r3.r1 recs/r4.r1 recs/r5.r1 recs/r6.r1)
    run_batch -o mout "${six[@]}"
    [ "$rc" -eq 0 ] || fail "the matrix's recordings: status $rc"
    : > ran
    set -m
    "$batch" --resume --matrix --tolvar ./slow-tolvar -o mout "${six[@]}" > out.txt 2> err.txt &
    pid=$!
    sleep 1
    kill -TERM "$pid"
    wait_end "$pid"
    set +m
    [ "$rc" -eq 143 ] || { cat err.txt; fail "SIGTERM during the matrix: status $rc"; }
    [ ! -s ran ] || fail "the matrix batch ran recordings"
    grep -qx "6 recordings, 6 analysed, 0 with warnings, 0 failed, interrupted, 0 not run" out.txt ||
        fail "matrix interrupted: $(cat out.txt)"
    grep -qx "quenlor-batch: mout/r.csv was not written: interrupted" err.txt || { cat err.txt; fail "matrix interrupted: no message"; }
    [ ! -e mout/r.csv ] && [ -s mout/r6.r1.peaks ] || fail "matrix interrupted: r.csv written or results lost"
    grep -q '^analysed' mout/manifest && ! grep -q '^notrun' mout/manifest || fail "matrix interrupted: the manifest lost results"

    # SIGKILL leaves the staging directory; the next run removes it, but
    # not one whose owner is alive.
    sleep 30 &
    local alive=$!
    mkdir out/.quenlor-batch.$alive.keep
    printf '%s %s %s\n' "$(hostname)" "$alive" "$(cut -d' ' -f22 "/proc/$alive/stat")" > out/.quenlor-batch.$alive.keep/owner
    set -m
    "$batch" -j 1 -o out recs/* > /dev/null 2>&1 &
    pid=$!
    sleep 0.2
    kill -KILL -- "-$pid"
    wait "$pid" 2>/dev/null || true
    set +m
    [ "$(find out -maxdepth 1 -name '.quenlor-batch*' | wc -l)" -eq 2 ] || fail "SIGKILL left no staging directory"
    # Jobs already started finish their groups; then the owner is gone.
    local left
    for left in out/.quenlor-batch.*; do
        [ "$left" = "out/.quenlor-batch.$alive.keep" ] || flock -w 5 -x "$left/owner" true
    done
    run_batch -o out recs/r1.r1
    [ "$rc" -eq 0 ] || { cat out.txt err.txt; fail "after SIGKILL: status $rc"; }
    [ "$(find out -maxdepth 1 -name '.quenlor-batch*')" = "out/.quenlor-batch.$alive.keep" ] ||
        fail "staging directories: $(find out -maxdepth 1 -name '.quenlor-batch*')"
    kill "$alive"
    echo "interrupted batches keep every result, and --resume completes them"
}

test_safety() {
    # An output file that is also an input: refused, naming both, nothing changed.
    mkdir same
    "$mkrec" same/cap 1
    echo "notes" > same/cap.log
    "$mkrec" same/b.r1 2
    mkdir -p hl
    "$mkrec" hl/x.r1 3
    mkdir -p hlout
    ln hl/x.r1 hlout/x.r1.peaks
    "$mkrec" hl/y.r1 4
    ln -s ../hl/y.r1 hlout/manifest
    local sums
    sums=$(cd same && md5sum ./*; cd ../hl && md5sum ./*)
    while IFS='|' read -r args expect; do
        read -r -a argv <<< "$args"
        run_batch "${argv[@]}"
        [ "$rc" -eq 1 ] || fail "$args: status $rc"
        grep -qF -- "$expect" err.txt || { cat err.txt; fail "$args: no '$expect'"; }
    done <<'TABLE'
-o same same/b.r1 same/cap same/cap.log|the input same/cap.log is also the output file same/cap.log of this batch
-o hlout hl/x.r1|the input hl/x.r1 is also the output file hlout/x.r1.peaks of this batch
-o hlout hl/y.r1|the input hl/y.r1 is also the output file hlout/manifest of this batch
TABLE
    [ "$sums" = "$(cd same && md5sum ./*; cd ../hl && md5sum ./*)" ] || fail "an input was changed"
    [ "$(find same | wc -l)" -eq 4 ] || fail "refused batches wrote into same/"

    # -0 and the newline form keep a last name without a separator.
    "$mkrec" a 1
    "$mkrec" b 2
    "$mkrec" c 3
    printf 'a\0b\0c' > list0
    rc=0
    "$batch" -0 -o nul - < list0 > out.txt 2> err.txt || rc=$?
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "3 recordings, 3 analysed, 0 with warnings, 0 failed" ] || fail "-0 without a final NUL: $(cat out.txt)"
    printf 'a\nb\nc' > list1
    rc=0
    "$batch" -o nl - < list1 > out.txt 2> err.txt || rc=$?
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "3 recordings, 3 analysed, 0 with warnings, 0 failed" ] || fail "names without a final newline: $(cat out.txt)"

    # One recording; a name after -- that looks like an option.
    cp a -- "-x.r1"
    run_batch -o one -- -x.r1
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "1 recording, 1 analysed, 0 with warnings, 0 failed" ] || fail "one recording: $(cat out.txt)"
    [ -s "one/-x.r1.peaks" ] || fail "-- did not end the options"

    # Bounds: -j, --timeout, names too long for the file-name limit.
    local long
    long=$(printf 'n%.0s' $(seq 250)).r1
    cp a "$long"
    refused <<'TABLE'
-j 4611686018427387904 -o bx a|-j needs a whole number from 1 to 1024
-j 1025 -o bx a|-j needs a whole number from 1 to 1024
--timeout -1 -o bx a|--timeout needs a positive number of seconds
--timeout 1e3 -o bx a|--timeout needs a positive number of seconds
TABLE
    run_batch -o bx a "$long"
    [ "$rc" -eq 1 ] && grep -qF "would be longer than the file-name limit of 255 bytes" err.txt || { cat err.txt; fail "a long name was not refused"; }
    [ ! -e bx ] || fail "a refused batch made its output directory"

    # A recording that blocks: ended as failed by --timeout, the others analysed.
    mkdir slow
    mkfifo slow/fifo.r1
    cp a slow/a.r1
    local t0 t1
    t0=$(date +%s%N)
    run_batch --timeout 1 -o slowout slow/fifo.r1 slow/a.r1
    t1=$(date +%s%N)
    [ "$rc" -eq 1 ] && grep -qx "quenlor-batch: FAILED slow/fifo.r1: timed out after 1 s" err.txt || { cat err.txt; fail "--timeout"; }
    [ "$(cat out.txt)" = "2 recordings, 1 analysed, 0 with warnings, 1 failed" ] || fail "--timeout: $(cat out.txt)"
    [ -z "$(find slowout -name 'fifo.r1.*')" ] || fail "--timeout kept files of the stopped run"
    [ $(((t1 - t0) / 1000000)) -lt 5000 ] || fail "--timeout took $(((t1 - t0) / 1000000)) ms"

    # A full standard output: the summary goes to standard error.
    rc=0
    "$batch" -o full a > /dev/full 2> err.txt || rc=$?
    [ "$rc" -eq 1 ] || fail "/dev/full: status $rc"
    grep -qx "quenlor-batch: cannot write standard output: No space left on device" err.txt || { cat err.txt; fail "/dev/full: no message"; }
    grep -qx "1 recording, 1 analysed, 0 with warnings, 0 failed" err.txt || { cat err.txt; fail "/dev/full: no summary"; }

    # A full disk: files are whole or absent, failures in the batch's words.
    mkdir disk
    if mount -t tmpfs -o size=256k tmpfs disk 2>/dev/null; then
        mounted=$work/disk
        make_recordings drecs 40
        for k in drecs/*; do
            reference "$k"
        done
        run_batch --matrix -o disk/out drecs/*
        [ "$rc" -eq 1 ] || fail "full disk: status $rc"
        grep -q "^40 recordings, [0-9]* analysed, [0-9]* with warnings, [1-9][0-9]* failed$" out.txt || { cat out.txt err.txt; fail "full disk: no summary"; }
        grep -q "quenlor-batch: FAILED drecs/r[0-9]*.r1: cannot write disk/out/r[0-9]*.r1.listing: No space left on device" err.txt ||
            { cat err.txt; fail "full disk: no message in the batch's words"; }
        ! grep -q "write error" err.txt || fail "full disk: raw write errors"
        # An analysed recording's files are a single run's; a failed one
        # (quenlor itself may have met the full disk: its log says so) has
        # no peak file.
        [ -z "$(find disk/out -type f -empty)" ] || fail "full disk: empty files left"
        for k in drecs/*; do
            k=${k##*/}
            case $(status_of disk/out "$k") in
                analysed | warning)
                    [ -e "disk/out/$k.peaks" ] || fail "full disk: $k analysed without a peak file"
                    same_as_single disk/out "$k"
                    ;;
                failed) [ ! -e "disk/out/$k.peaks" ] || fail "full disk: failed $k kept a peak file" ;;
                *) fail "full disk: $k is $(status_of disk/out "$k")" ;;
            esac
        done
        umount disk
        mounted=
    else
        echo "no tmpfs could be mounted: the full-disk case was not run"
    fi
    echo "inputs kept, bounds checked, write failures reported, summaries printed"
}

test_report() {
    mkdir recs
    "$mkrec" recs/a.r1 1
    cut_recording recs $'sh\tort\\.r1' 2 1603
    : > recs/$'empty\n.r1'
    # (--pending: notes its arguments, and what the batch had done by then.)
    cat > fake-report <<EOF
#!/usr/bin/env bash
if [ "\$1" = --pending ]; then
    printf '%s\0' "\$@" > "$work/pending-args"
    cp "\$3/manifest" "$work/manifest-at-pending" 2>/dev/null || : > "$work/manifest-at-pending"
    cp "$work/ran" "$work/ran-at-pending" 2>/dev/null || : > "$work/ran-at-pending"
    exit \${FAKE_STATUS:-0}
fi
printf '%s\0' "\$@" > "$work/report-args"
cp "\$2/manifest" "$work/manifest-seen"
ls "\$2" > "$work/files-seen"
exit \${FAKE_STATUS:-0}
EOF
    chmod +x fake-report
    run_batch --report --report-prog ./fake-report --matrix -o out recs/a.r1 recs/$'sh\tort\\.r1' recs/$'empty\n.r1'
    [ "$rc" -eq 1 ] || { cat err.txt; fail "report batch: status $rc"; }
    [ "$(tr '\0' '|' < report-args)" = "--|$work/out|" ] || fail "report arguments: $(tr '\0' '|' < report-args)"
    cmp -s manifest-seen out/manifest || fail "the report ran before the manifest was committed"
    grep -qx "a.r1.specgram" files-seen || fail "the report ran before the spectrograms were committed"
    (cd recs && "$QUENLOR_SPECGRAM" -n 64 a.r1) > a.sgram
    cmp -s a.sgram out/a.r1.specgram || fail "a.r1.specgram is not quenlor-specgram -n 64's output"
    [ ! -e out/$'empty\n.r1.specgram' ] || fail "a failed recording got a spectrogram"
    # The manifest byte for byte, but for the opaque resume data.
    local warn fail_msg
    warn=$(cd recs && "$QUENLOR" -f $'sh\tort\\.r1' 2>&1 >/dev/null)
    fail_msg=$(cd recs && "$QUENLOR" -f $'empty\n.r1' 2>&1 >/dev/null || true)
    rm -f recs/t.*
    warn=${warn//\\/\\\\}
    warn=${warn//$'\t'/\\t}
    fail_msg=${fail_msg//\\/\\\\}
    fail_msg=${fail_msg//$'\n'/\\n}
    {
        echo "quenlor-batch manifest 1"
        printf 'analysed\ta.r1\trecs/a.r1\t\n'
        printf 'warning\tsh\\tort\\\\.r1\trecs/sh\\tort\\\\.r1\t%s\n' "$warn"
        printf 'failed\tempty\\n.r1\trecs/empty\\n.r1\texit status 1; %s\n' "$fail_msg"
    } > expected-manifest
    cut -f1-4 out/manifest | cmp -s - expected-manifest || { diff expected-manifest <(cut -f1-4 out/manifest) || true; fail "the manifest"; }
    [ "$(awk -F'\t' 'NR > 1 && (NF != 5 || $5 == "")' out/manifest)" = "" ] || fail "manifest lines without resume data"
    [ "$(wc -l < out/r.csv)" -eq 3 ] || fail "r.csv does not have the two analysed recordings"
    # Before anything in OUTDIR changes, the report is marked older than
    # its batch (quenlor-report --pending), so that a batch stopped before
    # its report leaves a page that says so.
    [ "$(tr '\0' '|' < pending-args)" = "--pending|--|$work/out|" ] || fail "--pending arguments: $(tr '\0' '|' < pending-args)"
    [ ! -s manifest-at-pending ] || fail "the report was marked older after the first manifest was written"
    cp out/manifest first-manifest
    logging_quenlor
    : > ran
    run_batch --report --report-prog ./fake-report --matrix -o out recs/a.r1 recs/$'sh\tort\\.r1' recs/$'empty\n.r1'
    [ "$rc" -eq 1 ] && [ -s ran ] || { cat err.txt; fail "the second report batch: status $rc"; }
    cmp -s first-manifest manifest-at-pending && [ ! -s ran-at-pending ] ||
        fail "the report was marked older than its batch only after the batch had begun to change OUTDIR"
    # The report's failure: status 1, a message, every result kept.
    rm -rf keep
    cp -r out keep
    rc=0
    FAKE_STATUS=3 "$batch" --report --report-prog ./fake-report -o out recs/a.r1 > out.txt 2> err.txt || rc=$?
    [ "$rc" -eq 1 ] || fail "a failed report: status $rc"
    grep -q "fake-report failed (status 3); the batch's results in out are kept" err.txt || { cat err.txt; fail "a failed report: no message"; }
    # (A report program that cannot mark its page is warned of.)
    grep -qF "fake-report --pending failed (status 3); out/index.html may not say that it is older than this batch" err.txt ||
        { cat err.txt; fail "a failed --pending: no warning"; }
    cmp -s keep/a.r1.peaks out/a.r1.peaks && [ -s out/a.r1.specgram ] || fail "a failed report lost results"
    echo "--report writes spectrograms and the manifest, then runs the report"
}

case $mode in
    names) test_names ;;
    interrupt) test_interrupt ;;
    safety) test_safety ;;
    report) test_report ;;
    *) fail "unknown mode $mode" ;;
esac
