#!/usr/bin/env bash
# The variant list of scripts/mutants.sh matches the code, and the script
# refuses a stale list before building anything.
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bash "$src/scripts/mutants.sh" --check

printf '%s\n' '# a comment' \
    'default @@ tolvar/tolvar.cpp @@ this text is nowhere @@ x' >"$tmp/gone.txt"
printf '%s\n' 'default @@ tolvar/tolvar.cpp @@ static_cast @@ x' >"$tmp/many.txt"
printf '%s\n' 'default @@ no/such/file.cpp @@ a @@ b' >"$tmp/nofile.txt"
printf '%s\n' 'fast @@ tolvar/tolvar.cpp @@ a @@ b' >"$tmp/kind.txt"
: >"$tmp/empty.txt"
for c in "gone:occurs 0 times in tolvar/tolvar.cpp" "many:not once" "nofile:no file no/such/file.cpp" \
         "kind:malformed line" "empty:lists no variant"; do
    list=$tmp/${c%%:*}.txt
    want=${c#*:}
    if err=$(bash "$src/scripts/mutants.sh" "$list" 2>&1); then
        echo "FAIL: mutants.sh accepted $list" >&2
        exit 1
    fi
    if [[ $err != *"$want"* ]]; then
        echo "FAIL: mutants.sh on $list said: $err (wanted: $want)" >&2
        exit 1
    fi
done
if bash "$src/scripts/mutants.sh" --bogus >/dev/null 2>&1; then
    echo "FAIL: mutants.sh accepted --bogus" >&2
    exit 1
fi
[ ! -e "$src/build/mutants" ] || [ "$(find "$src/build/mutants" -newer "$tmp/gone.txt" | wc -l)" -eq 0 ] || {
    echo "FAIL: a stale list started a build" >&2
    exit 1
}
echo "mutant list: matches the tree; stale lists refused"
