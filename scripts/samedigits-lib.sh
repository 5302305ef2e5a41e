# shellcheck shell=bash
# What samedigits.sh and samedigits-arm64.sh share, sourced by both: the
# inputs, the runs of the four tools over them, and the comparison of two
# builds' outputs. Functions only; the caller sets -euo pipefail.

# make_inputs DIR MKREC [nans]: the recordings a.r1 to d.r4 in DIR, made by
# the recording maker MKREC. With "nans" also e.r5, whose second block holds
# a NaN, and the texts flat.txt, three.txt and empty.txt, for which tolvar's
# r is 0/0.
make_inputs() {
    local dir=$1 mk=$2 set=${3:-}
    (
        cd "$dir" || exit 1
        "$mk" a.r1 1 && "$mk" b.r2 7 && "$mk" -r c.r3 3 && head -c 20000 a.r1 >d.r4
        if [ "$set" = nans ]; then
            { head -c 2048 a.r1; printf '\0\0\xc0\x7f'; head -c 2044 b.r2; } >e.r5
            printf '1 5\n2 5\n3 5\n' >flat.txt
            printf '1 2\n2 3\n3 1\n' >three.txt
            : >empty.txt
        fi
    )
}

# run_tools OUT IN BINPATH [nans]: copies the inputs of IN to OUT and runs
# there, with BINPATH ahead of PATH, quenlor -f, pairdump and realdump on
# each recording and tolvar on pairs of the peak files (with "nans", on the
# inputs make_inputs adds too and once with one file only). Each run's
# output and errors go to files named after it; the recordings are removed
# after, so that OUT holds outputs only.
run_tools() {
    local out=$1 in=$2 binpath=$3 set=${4:-}
    local recordings=(a.r1 b.r2 c.r3 d.r4)
    [ "$set" = nans ] && recordings+=(e.r5)
    mkdir -p "$out"
    cp "$in"/* "$out"/
    (
        cd "$out" || exit 1
        PATH=$binpath:$PATH
        local r tool
        for r in "${recordings[@]}"; do
            for tool in "quenlor -f" pairdump realdump; do
                # shellcheck disable=SC2086 # "quenlor -f" is a command and its option
                $tool "$r" >"$r.${tool% -f}" 2>"$r.${tool% -f}.err" || true
            done
        done
        tolvar t.r1 t.r2 >tolvar.a-b 2>&1 || true
        tolvar t.r1 t.r3 >tolvar.a-c 2>&1 || true
        tolvar t.r4 t.r1 >tolvar.d-a 2>&1 || true
        if [ "$set" = nans ]; then
            tolvar t.r5 t.r1 >tolvar.e-a 2>&1 || true
            tolvar flat.txt three.txt >tolvar.flat 2>&1 || true
            tolvar empty.txt three.txt >tolvar.empty 2>&1 || true
            tolvar three.txt >tolvar.usage 2>&1 || true
        fi
        rm -f "${recordings[@]}"
    )
}

# nan_spelling_only FILE OTHER: the two texts agree line by line and word
# by word, except that a word "-nan" in FILE may be "nan" in OTHER (a NaN
# made by 0/0, whose sign is the processor's). Prints the number of lines
# that differ so; describes the first other difference and fails.
nan_spelling_only() {
    awk -v other="$2" '
        {
            if ((getline a < other) <= 0) { print "the other output ends early"; bad = 1; exit }
            if ($0 == a) next
            x = $0; sx = x; sa = a
            gsub(/[^ \t]/, "", sx); gsub(/[^ \t]/, "", sa)
            n = split(x, fx, /[ \t]/); m = split(a, fa, /[ \t]/)
            ok = sx == sa && n == m
            for (i = 1; ok && i <= n; i++)
                if (fx[i] != fa[i] && !(fx[i] == "-nan" && fa[i] == "nan")) ok = 0
            if (!ok) { print "line " NR ": [" x "] and [" a "]"; bad = 1; exit }
            nans++
        }
        END {
            if (!bad && (getline a < other) > 0) { print "the other output is longer"; bad = 1 }
            if (!bad) print nans + 0
            exit bad
        }' "$1"
}

# same_outputs REF OTHER [nans]: REF and OTHER hold outputs of the same
# names, each the same bytes in both; with "nans", a line may also differ
# by the spelling of a 0/0 NaN (nan_spelling_only). Prints the number of
# lines that differ so; describes each difference on standard error and
# fails if there is any.
same_outputs() {
    local ref=$1 other=$2 set=${3:-} f name n nans=0 status=0
    for f in "$ref"/*; do
        name=${f##*/}
        if [ ! -f "$other/$name" ]; then
            echo "$name: only in $ref" >&2
            status=1
        elif cmp -s "$f" "$other/$name"; then
            :
        elif [ "$set" != nans ]; then
            echo "$name differs:" >&2
            diff "$f" "$other/$name" | head -20 >&2 || true
            status=1
        elif n=$(nan_spelling_only "$f" "$other/$name"); then
            nans=$((nans + n))
        else
            echo "$name: $n" >&2
            status=1
        fi
    done
    for f in "$other"/*; do
        [ -f "$ref/${f##*/}" ] || { echo "${f##*/}: only in $other" >&2; status=1; }
    done
    echo "$nans"
    return "$status"
}

# output_count DIR: how many outputs DIR holds.
output_count() {
    find "$1" -mindepth 1 -maxdepth 1 | wc -l
}
