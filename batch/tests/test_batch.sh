#!/usr/bin/env bash
# Tests quenlor-batch. "local": 200 generated recordings and two bad ones
# against single runs, the r matrix against tolvar run by hand, awkward
# names, names from standard input, duplicate base names, an existing output
# directory, bad arguments and the usage. "ssh": the same batch over ssh to
# an sshd of the test's own on 127.0.0.1 (its sessions in a home of the
# test's own), against the local run; names with ./, /./ and ..; three hosts,
# one of them dead, named by an ssh whose path holds parallel's replacement
# strings. test_batch_faults.sh tests the rest.
# Usage: test_batch.sh BUILDDIR SOURCEDIR local|ssh
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=own_sshd.sh
. "$(dirname "$0")/own_sshd.sh"
# shellcheck source-path=SCRIPTDIR source=batch_fixture.sh
. "$(dirname "$0")/batch_fixture.sh" "$@"

sshd_pid=
on_exit() {
    [ -z "$sshd_pid" ] || stop_sshd
}

# parallel's citation notice is never shown.
after_batch() {
    if grep -qi "cite" err.txt; then
        cat err.txt
        fail "parallel's citation notice was shown"
    fi
}

# The reference: one quenlor run in a directory of its own, on a copy of
# the recording under its own base name. Leaves ref/NAME/{listing,log} and
# the peak file t.r1 there (every name here has one ".", before r1).
reference() {
    local path=$1 name
    name=$(basename "$path")
    mkdir -p "ref/$name"
    if [ -d "$path" ]; then
        mkdir "ref/$name/$name"
    else
        cp "$path" "ref/$name/$name"
    fi
    (cd "ref/$name" && "$QUENLOR" -f "$name" > listing 2> log) || return 0
}

# Recordings: mkrec with 200 seeds; every 40th cut short (a warning each);
# a few awkward names; then a directory and an empty file.
make_recordings() {
    local dir=$1 k name
    mkdir -p "$dir"
    for ((k = 1; k <= 200; k++)); do
        case $k in
            7) name="with space 7.r1" ;;
            8) name=$'new\nline 8.r1' ;;
            9) name="-dash 9.r1" ;;
            *) name=$(printf 'rec%03d.r1' "$k") ;;
        esac
        if ((k % 40 == 0)); then
            cut_recording "$dir" "$name" "$k" $((k * 8 + 5))
        else
            "$mkrec" "$dir/$name" "$k"
        fi
    done
    mkdir "$dir/dir.r1"
    : > "$dir/empty.r1"
}

# Every good recording of $1: .peaks and .listing byte for byte the
# reference's, .log the reference's standard error when it has one and
# absent otherwise.
check_outputs() {
    local out=$1 path name
    shift
    for path in "$@"; do
        name=$(basename "$path")
        case $name in
            *dir.r1 | *empty.r1) continue ;;
        esac
        cmp -s "ref/$name/t.r1" "$out/$name.peaks" || fail "$name.peaks differs from a single run's"
        cmp -s "ref/$name/listing" "$out/$name.listing" || fail "$name.listing differs from a single run's"
        if [ -s "ref/$name/log" ]; then
            cmp -s "ref/$name/log" "$out/$name.log" || fail "$name.log differs from a single run's"
        else
            [ ! -e "$out/$name.log" ] || fail "$name.log written for a run that printed nothing on standard error"
        fi
    done
}

# The two bad recordings: each named as a failure with quenlor's message,
# the message and listing stored as a single run gives them, no peak file.
check_failures() {
    local out=$1 name message
    [ "$(grep -c "FAILED" err.txt)" -eq 2 ] || { cat err.txt; fail "not exactly two failures listed"; }
    for name in dir.r1 empty.r1; do
        message=$(cat "ref/$name/log")
        [ -n "$message" ] || fail "a single run on $name printed no message"
        grep -qxF "quenlor-batch: FAILED recs/$name: exit status 1; $message" err.txt ||
            { cat err.txt; fail "$name is not named as a failure with its message"; }
        cmp -s "ref/$name/log" "$out/$name.log" || fail "$name.log differs from a single run's"
        cmp -s "ref/$name/listing" "$out/$name.listing" || fail "$name.listing differs from a single run's"
        [ ! -e "$out/$name.peaks" ] || fail "the failed run's $name.peaks was stored"
    done
}

if [ "$mode" = local ]; then
    make_recordings recs
    recordings=(recs/*)
    [ ${#recordings[@]} -eq 202 ] || fail "made ${#recordings[@]} recordings, not 202"
    for path in "${recordings[@]}"; do
        reference "$path"
    done

    # The whole batch, names from standard input separated by NULs.
    printf '%s\0' "${recordings[@]}" > list0
    run_batch -0 -o out - < list0
    [ "$rc" -eq 1 ] || { cat err.txt; fail "status $rc with two failed runs, not 1"; }
    [ "$(cat out.txt)" = "202 recordings, 200 analysed, 5 with warnings, 2 failed" ] ||
        fail "summary: $(cat out.txt)"
    check_outputs out "${recordings[@]}"
    check_failures out
    [ "$(grep -c "warning for .*holds .* complete samples" err.txt)" -eq 5 ] || { cat err.txt; fail "not five warnings"; }
    # The job log: one line for each job, 1 to N, and parallel's command
    # holds the job's number alone, never a name.
    njobs=$(grep -avc '^Seq' out/joblog)
    [ "$njobs" -ge 1 ] && [ "$(grep -av '^Seq' out/joblog | awk -F'\t' '{ n = split($NF, w, " "); print w[n] }' | sort -n | uniq |
        tr '\n' ' ')" = "$(seq -s ' ' "$njobs") " ] || fail "the job log does not list jobs 1 to $njobs"
    ! grep -aq 'rec[0-9]' out/joblog || fail "a name reached parallel's command"
    # A job succeeds when its worker kept the books of all its recordings,
    # failed or not.
    bad_jobs=$(grep -av '^Seq' out/joblog | cut -f7 | grep -vc '^0$' || true)
    [ "$bad_jobs" -eq 0 ] || fail "the job log shows $bad_jobs failed jobs"
    [ "$(find out -name '.quenlor-batch*' | wc -l)" -eq 0 ] || fail "the staging directory was left in out"
    [ "$(find out -type f -printf . | wc -c)" -eq $((200 * 2 + 5 + 2 * 2 + 3)) ] || fail "out holds other files than expected"

    # The same names on the command line, in an existing directory that holds
    # an unrelated file, four runs at a time.
    mkdir out2
    echo keep > out2/unrelated.txt
    run_batch -j 4 -o out2 "${recordings[@]}"
    [ "$rc" -eq 1 ] && [ "$(cat out.txt)" = "202 recordings, 200 analysed, 5 with warnings, 2 failed" ] ||
        fail "command-line names: status $rc, $(cat out.txt)"
    check_outputs out2 "${recordings[@]}"
    [ "$(cat out2/unrelated.txt)" = keep ] || fail "an unrelated file in the output directory was changed"

    # A log of the batch's own that the new run does not make is removed; a
    # file of the same name that the batch did not write is never touched:
    # the batch is refused, naming it, before anything runs.
    mkdir stale
    cut_recording stale s.r1 1 803
    run_batch -o staleout stale/s.r1
    [ "$rc" -eq 0 ] && [ -s staleout/s.r1.log ] || fail "a short recording left no log"
    "$mkrec" stale/s.r1 1
    run_batch -o staleout stale/s.r1
    [ "$rc" -eq 0 ] && [ ! -e staleout/s.r1.log ] || fail "the batch's stale log was left beside fresh outputs"
    cp staleout/s.r1.peaks peaks.before
    echo "notes of the capture" > staleout/s.r1.log
    run_batch -o staleout stale/s.r1
    [ "$rc" -eq 1 ] && [ ! -s out.txt ] || fail "a log the batch did not write: status $rc, $(cat out.txt)"
    grep -qxF "quenlor-batch: staleout/s.r1.log was not written by quenlor-batch" err.txt ||
        { cat err.txt; fail "the foreign log is not named"; }
    [ "$(cat staleout/s.r1.log)" = "notes of the capture" ] && cmp -s peaks.before staleout/s.r1.peaks ||
        fail "a refused batch changed the output directory"

    # Names one a line on standard input (as find prints them); all good: status 0.
    printf '%s\n' "recs/with space 7.r1" "recs/-dash 9.r1" recs/rec010.r1 > list1
    run_batch -o out3 - < list1
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "3 recordings, 3 analysed, 0 with warnings, 0 failed" ] ||
        fail "names one a line: status $rc, $(cat out.txt)"
    check_outputs out3 "recs/with space 7.r1" "recs/-dash 9.r1" recs/rec010.r1
    [ ! -s err.txt ] || { cat err.txt; fail "a clean batch printed on standard error"; }

    # r matrix: three recordings of random bytes, one of zeros (a constant
    # peak track: r is NaN against every other), the chirp, and a name with a
    # comma and a quote. Expected: tolvar run by hand for every ordered pair.
    mkdir mrecs
    for k in 2 3 4; do
        "$mkrec" -r "mrecs/rand$k.r1" "$k"
    done
    head -c 204800 /dev/zero > mrecs/zeros.r1
    "$mkrec" 'mrecs/a,"b.r1' 5
    mnames=(rand2.r1 rand3.r1 zeros.r1 'a,"b.r1' rand4.r1)
    run_batch --matrix -o mout "${mnames[@]/#/mrecs/}"
    [ "$rc" -eq 0 ] || { cat err.txt; fail "matrix batch: status $rc"; }
    quote() {
        case $1 in
            *[,\"]*) printf '"%s"' "${1//\"/\"\"}" ;;
            *) printf '%s' "$1" ;;
        esac
    }
    {
        for b in "${mnames[@]}"; do
            printf ',%s' "$(quote "$b")"
        done
        echo
        for a in "${mnames[@]}"; do
            quote "$a"
            for b in "${mnames[@]}"; do
                r=$("$TOLVAR" "mout/$a.peaks" "mout/$b.peaks")
                r=${r#r }
                [ "$r" != nan ] && [ "$r" != -nan ] || r=NaN
                printf ',%s' "$r"
            done
            echo
        done
    } > expected.csv
    cmp -s expected.csv mout/r.csv || { diff expected.csv mout/r.csv; fail "r.csv differs from tolvar run by hand"; }
    # The expectation must be worth something: NaN all along the zeros' row,
    # and r values other than 1 and NaN between the other recordings.
    [ "$(sed -n 4p expected.csv)" = "zeros.r1,NaN,NaN,NaN,NaN,NaN" ] || fail "expected NaN all along the zeros' row"
    [ "$(grep -Ec ',-?0\.[0-9]{6}' expected.csv)" -ge 3 ] || fail "expected r values other than 1 and NaN"

    # Two recordings with the same base name: refused before anything runs.
    mkdir -p a b
    cp recs/rec001.r1 a/x.r1
    cp recs/rec002.r1 b/x.r1
    run_batch -o dup a/x.r1 recs/rec003.r1 b/x.r1
    [ "$rc" -eq 1 ] || fail "duplicate base names: status $rc"
    grep -q "a/x.r1 and b/x.r1 have the same base name x.r1" err.txt || { cat err.txt; fail "duplicates not named"; }
    [ ! -e dup ] || fail "duplicate base names: the output directory was made"

    # Bad arguments: a usage line or a message, status 1, nothing run.
    : > plainfile
    refused <<'TABLE'
|usage: quenlor-batch
recs/rec001.r1|usage: quenlor-batch
-o|usage: quenlor-batch
-o outx|usage: quenlor-batch
-x -o outx recs/rec001.r1|unknown option -x
-j 0 -o outx recs/rec001.r1|-j needs a whole number from 1 to 1024
-j two -o outx recs/rec001.r1|-j needs a whole number from 1 to 1024
-o plainfile recs/rec001.r1|plainfile exists and is not a directory
--quenlor /nonexistent/quenlor -o outx recs/rec001.r1|cannot find quenlor
--matrix --tolvar /nonexistent/tolvar -o outx recs/rec001.r1|cannot find tolvar
-S a,,b -o outx recs/rec001.r1|-S needs a host, not a,,b
-S , -o outx recs/rec001.r1|-S needs a host, not ,
-S a, -o outx recs/rec001.r1|-S needs a host, not a,
--bogus -o outx recs/rec001.r1|unknown option --bogus
TABLE
    run_batch -S '' -o outx recs/rec001.r1 < /dev/null
    [ "$rc" -eq 1 ] && grep -qxF "quenlor-batch: -S needs a host, not " err.txt || { cat err.txt; fail "an empty -S was not refused"; }
    [ ! -e outx ] || fail "bad arguments: an output directory was made"
    run_batch --help
    [ "$rc" -eq 0 ] && grep -q "^usage: quenlor-batch" out.txt && [ ! -s err.txt ] || fail "--help"
    # The usage names every form: names as arguments, after --, from
    # standard input one a line and NUL-separated, and --help.
    for form in "-o OUTDIR \[--\] RECORDING\.\.\." " -o OUTDIR -  " "-0 -o OUTDIR -" "quenlor-batch --slurm \[--wait\]" "quenlor-batch --help"; do
        grep -q -- "$form" out.txt || { cat out.txt; fail "the usage does not name the form '$form'"; }
    done
    # Each option with what it does, and the manual page.
    for opt in -o -j -S --shared --slurm --wait --partition --account --time --sbatch-option --matrix --report --resume \
        --timeout -0 --quenlor --tolvar --specgram-prog --report-prog; do
        grep -Eq -- "^  $opt(,? [-A-Za-z]+)* {2,}[a-z(]+ [a-z]+" out.txt || { cat out.txt; fail "--help does not say what $opt does"; }
    done
    grep -A1 -- "^  --report " out.txt | grep -q "index.html" && grep -A1 -- "^  --report " out.txt | grep -q "quenlor-report" ||
        fail "--help does not say what --report makes"
    grep -qx "The manual page: man quenlor-batch." out.txt || fail "--help does not name the manual page"
    echo "batch of 202 recordings, matrix, names and arguments as expected"
    exit 0
fi

[ "$mode" = ssh ] || fail "unknown mode $mode"

# An sshd of our own on 127.0.0.1 (own_sshd.sh), its sessions in a home of
# the test's own, rhome.
status=0
start_sshd "$work" || status=$?
[ "$status" -eq 0 ] || exit "$status"

# A few recordings with awkward names, a short one and the two bad ones;
# a token in their names finds anything left behind on the remote side.
token=qbt$$x$RANDOM
make_recordings all
mkdir recs
for name in "with space 7.r1" $'new\nline 8.r1' "-dash 9.r1" rec011.r1 rec040.r1 rec012.r1 dir.r1 empty.r1; do
    mv "all/$name" "recs/$token $name"
done
ln -s "$token rec011.r1" "recs/$token link.r1"
recordings=(recs/*)
for path in "${recordings[@]}"; do
    reference "$path"
done
touch stamp
run_batch -o local "${recordings[@]}"
[ "$rc" -eq 1 ] && [ "$(cat out.txt)" = "9 recordings, 7 analysed, 1 with warnings, 2 failed" ] ||
    { cat err.txt; fail "local run: status $rc, $(cat out.txt)"; }
grep FAILED err.txt > local-failures

# Over ssh, quenlor must read the copy sent to the remote side, never the
# local file (which the remote side here could reach): a wrapper notes what
# each run read.
cat > seen-quenlor <<EOF
#!/usr/bin/env bash
readlink -f "\$2" >> "$work/seen-inputs"
exec "$QUENLOR" "\$@"
EOF
chmod +x seen-quenlor
run_batch -j 2 -S "$ssh_cmd $user@127.0.0.1" --quenlor "$work/seen-quenlor" -o remote "${recordings[@]}"
[ "$rc" -eq 1 ] && [ "$(cat out.txt)" = "9 recordings, 7 analysed, 1 with warnings, 2 failed" ] ||
    { cat err.txt; fail "over ssh: status $rc, $(cat out.txt)"; }
grep FAILED err.txt | cmp -s - local-failures || { cat err.txt; fail "over ssh, other failures than locally"; }
(cd local && find . -type f ! -name joblog ! -name manifest ! -name journal -print0 | sort -z) > local-files
(cd remote && find . -type f ! -name joblog ! -name manifest ! -name journal -print0 | sort -z) > remote-files
cmp -s local-files remote-files || fail "over ssh, other files than locally"
stored=0
while IFS= read -r -d '' f; do
    cmp -s "local/$f" "remote/$f" || fail "over ssh, $f differs from the local run's"
    stored=$((stored + 1))
done < local-files
[ "$stored" -eq 19 ] || fail "the local run stored $stored files, not 19"
check_outputs remote "${recordings[@]}"
# The manifests agree but for the resume data (which quenlor ran).
cmp -s <(cut -f1-4 local/manifest) <(cut -f1-4 remote/manifest) || fail "over ssh, another manifest than locally"
[ "$(grep -c "$token" seen-inputs)" -eq 9 ] || { cat seen-inputs; fail "the wrapper did not see nine runs"; }
! grep -q "^$work/recs/" seen-inputs || fail "a run over ssh read the local recording"
# Every job ran on the ssh host, and nothing of it is left there.
njobs=$(grep -avc "^Seq" remote/joblog)
[ "$njobs" -ge 2 ] || fail "$njobs job over ssh for nine recordings at -j 2"
[ "$(grep -av "^Seq" remote/joblog | cut -f2 | grep -c "127.0.0.1")" -eq "$njobs" ] || fail "jobs that did not run over ssh"
[ "$(grep -c "^$work/rhome/" seen-inputs)" -eq 9 ] || fail "the remote side did not work in the test's own home"
left=$(find rhome -mindepth 1 ! -path rhome/.parallel ! -path rhome/.parallel/tmp)
[ -z "$left" ] || fail "left behind on the remote side: $left"

# Names with ./ , /./ and .. run over ssh as they run locally.
mkdir -p mx/sub
for k in 1 2 3 4; do
    cp "all/rec02$k.r1" "mx/sub/m$k.r1"
done
printf '%s\n' ./mx/sub/m1.r1 mx/./sub/m2.r1 mx/sub/../sub/m3.r1 "$work/mx/./sub/./m4.r1" > dotlist
rc=0
"$batch" -o dotlocal - < dotlist > out.txt 2> err.txt || rc=$?
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "4 recordings, 4 analysed, 0 with warnings, 0 failed" ] || { cat err.txt; fail "dotted names locally: $(cat out.txt)"; }
rc=0
"$batch" -S "$ssh_cmd $user@127.0.0.1" -o dotremote - < dotlist > out.txt 2> err.txt || rc=$?
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "4 recordings, 4 analysed, 0 with warnings, 0 failed" ] || { cat err.txt; fail "dotted names over ssh: $(cat out.txt)"; }
for k in 1 2 3 4; do
    for f in peaks listing; do
        cmp -s "dotlocal/m$k.r1.$f" "dotremote/m$k.r1.$f" || fail "over ssh, m$k.r1.$f differs from the local run's"
    done
done

# --report over ssh marks the report older than its batch before anything
# in OUTDIR changes: the report program notes, at --pending, its arguments
# and the manifest and files there were then.
cat > pending-report <<EOF
#!/usr/bin/env bash
[ "\$1" = --pending ] || exit 0
printf '%s\\0' "\$@" > "$work/pending-args"
{ cat "\$3/manifest" 2>/dev/null; ls "\$3"; } > "$work/pending-seen"
EOF
chmod +x pending-report
for k in 1 2; do
    rc=0
    "$batch" -S "$ssh_cmd $user@127.0.0.1" --report --report-prog ./pending-report \
        --specgram-prog "$build/quenlor-specgram/quenlor-specgram" -o pendremote mx/sub/m1.r1 mx/sub/m2.r1 \
        > out.txt 2> err.txt < /dev/null || rc=$?
    [ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "2 recordings, 2 analysed, 0 with warnings, 0 failed" ] ||
        { cat err.txt; fail "--report over ssh, run $k: status $rc, $(cat out.txt)"; }
    [ "$(tr '\0' '|' < pending-args)" = "--pending|--|$work/pendremote|" ] ||
        fail "--report over ssh: --pending was given $(tr '\0' '|' < pending-args)"
    if [ "$k" -eq 1 ]; then
        ! grep -q 'manifest\|peaks\|listing' pending-seen ||
            fail "--report over ssh: the report was marked older after OUTDIR had changed: $(cat pending-seen)"
        { cat pendremote/manifest; ls pendremote; } > pending-expected
        touch mx/sub/m1.r1 mx/sub/m2.r1
    else
        cmp -s pending-expected pending-seen ||
            { diff pending-expected pending-seen || true; fail "--report over ssh: the report was marked older only after the batch had begun"; }
    fi
done

# One of three hosts refuses connections: its share runs on the others
# (and on this machine, ":", whose jobs work on the recordings in place).
# The host strings name an ssh in a directory whose name holds every
# replacement string of parallel: they are never expanded. (An ssh command
# given with -S is a command, run by the shell as typed: {= =} holds Perl
# here that the shell leaves alone.)
sshdir=$work/'s{}{.}{/}{//}{#}{%}{1}{=uc=}'
mkdir -p "$sshdir"
ln -s "$(command -v ssh)" "$sshdir/ssh"
dead=$((port == 65000 ? 65001 : 65000))
ssh_opts="-i $work/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR"
mkdir many
for k in $(seq 101 147); do
    cp "all/rec$k.r1" "many/rec$k.r1" 2>/dev/null || "$mkrec" "many/rec$k.r1" "$k"
done
rc=0
"$batch" -j 2 -S "$sshdir/ssh -p $port $ssh_opts $user@127.0.0.1" -S "$sshdir/ssh -p $dead $ssh_opts $user@127.0.0.1" \
    -S "$sshdir/ssh -p $port $ssh_opts -l $user localhost" -S : -o manyout many/* > out.txt 2> err.txt || rc=$?
[ "$rc" -eq 0 ] && [ "$(cat out.txt)" = "47 recordings, 47 analysed, 1 with warnings, 0 failed" ] ||
    { cat err.txt; fail "with a dead host: status $rc, $(cat out.txt)"; }
grep -qF "quenlor-batch: warning: cannot reach $sshdir/ssh -p $dead $ssh_opts $user@127.0.0.1 (" err.txt &&
    grep -qF "; its share goes to $sshdir/ssh -p $port $ssh_opts $user@127.0.0.1, $sshdir/ssh -p $port $ssh_opts -l $user localhost and this machine" err.txt ||
    { cat err.txt; fail "the dead host and where its share went are not named"; }
for k in $(seq 101 147); do
    reference "many/rec$k.r1"
done
check_outputs manyout many/*
[ "$(cut -f2 manyout/joblog | grep -cx :)" -ge 1 ] || fail "no job ran on this machine"
echo "batch over ssh gives the local run's outputs"
