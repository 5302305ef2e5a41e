#!/usr/bin/env bash
# An installed script's names on a terminal, held to the table every tool
# shares (shown_names.tsv beside this file): each name of the table is
# given as the unknown option -X<name>, and the script's first line on
# standard error must be "PROG: unknown option -X<the text shown>", in a
# UTF-8 locale and in the C locale.
# Usage: check_shown.sh SCRIPT
set -euo pipefail
script=$1
table=$(dirname -- "$0")/shown_names.tsv
prog=$(basename -- "$script")
cases=0
fails=0
while IFS=$'\t' read -r hex want what; do
    case $hex in '#'* | '') continue ;; esac
    esc=
    for byte in $hex; do
        esc+="\\x$byte"
    done
    printf -v name '%b' "$esc"
    for loc in C.UTF-8 C; do
        err=$(LC_ALL=$loc "$script" "-X$name" 2>&1 >/dev/null </dev/null || true)
        first=${err%%$'\n'*}
        if [ "$first" != "$prog: unknown option -X$want" ]; then
            printf 'FAIL (%s, LC_ALL=%s): %s\n  want: %s\n  got:  %s\n' "$what" "$loc" "$hex" "$want" "$first" >&2
            fails=$((fails + 1))
        fi
    done
    cases=$((cases + 1))
done < "$table"
[ "$cases" -gt 150 ] || { echo "FAIL: only $cases cases read from $table" >&2; exit 1; }
[ "$fails" -eq 0 ] || { echo "FAIL: $fails of $((cases * 2)) names shown wrongly by $prog" >&2; exit 1; }
echo "ok: $prog shows the $cases names of the table as written, in both locales"
