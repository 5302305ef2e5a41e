#!/usr/bin/env bash
# Applies each variant of scripts/mutants.txt (or LIST) on its own to a
# scratch copy of the tree, rebuilds, and runs the unit and process tests of
# quenlor and tolvar against it. Every variant must make them fail: the ones
# that survive are printed and the script exits 1. A list line whose text
# does not occur exactly once in its file, or a variant that does not build,
# means the list is stale: that fails too, before or while testing. With
# --check, only the list is checked against the tree (nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: $0 [--check] [LIST]" >&2; exit 1; }
check_only=0
if [ "${1:-}" = --check ]; then
    check_only=1
    shift
fi
[ $# -le 1 ] || usage
[[ ${1:-} != -* ]] || usage
root=$PWD
list=${1:-$root/scripts/mutants.txt}
[ -f "$list" ] || { echo "mutants: no list $list" >&2; exit 1; }
work=$root/build/mutants
jobs=${QUENLOR_JOBS:-$(nproc)}
sep=$'\x1f'

# The variants: the list's lines without comments and blank lines.
variants=()
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%"${line##*[![:space:]]}"}
    [[ -z $line || $line == \#* ]] && continue
    variants+=("$line")
done <"$list"
[ ${#variants[@]} -gt 0 ] || { echo "mutants: $list lists no variant" >&2; exit 1; }

# Splits a list line into the array `fields`.
split() {
    local l=${1//' @@ '/$sep}
    IFS=$sep read -r -a fields <<<"$l"
}

# Whole file into the variable named $2, trailing newlines and all.
slurp() {
    IFS= read -r -d '' "$2" <"$1" || true
}

# How often text $2 occurs in the string $1.
occurrences() {
    local rest=${1//"$2"/}
    echo $(((${#1} - ${#rest}) / ${#2}))
}

# Checks every line against the tree before anything is built.
stale=0
for v in "${variants[@]}"; do
    split "$v"
    n=${#fields[@]}
    if [ "$n" -lt 4 ] || [ $((n % 2)) -ne 0 ] || [[ ${fields[0]} != default && ${fields[0]} != scalar ]]; then
        echo "mutants: malformed line in $list: $v" >&2
        stale=1
        continue
    fi
    file=${fields[1]}
    if [ ! -f "$root/$file" ]; then
        echo "mutants: the list is stale: no file $file ($v)" >&2
        stale=1
        continue
    fi
    slurp "$root/$file" content
    for ((i = 2; i < n; i += 2)); do
        c=$(occurrences "$content" "${fields[i]}")
        if [ "$c" -ne 1 ]; then
            echo "mutants: the list is stale: [${fields[i]}] occurs $c times in $file, not once" >&2
            stale=1
        elif [ "${fields[i]}" = "${fields[i + 1]}" ]; then
            echo "mutants: malformed line in $list (changes nothing): $v" >&2
            stale=1
        fi
    done
done
[ $stale -eq 0 ] || exit 1
if [ $check_only -eq 1 ]; then
    echo "mutants: the ${#variants[@]} variants of $list match the tree"
    exit 0
fi

# A scratch copy of the tree (tracked and new files) for each kind of build.
kinds=(default)
for v in "${variants[@]}"; do
    [[ $v == scalar* ]] && { kinds+=(scalar); break; }
done
rm -rf "$work"
mkdir -p "$work"
for kind in "${kinds[@]}"; do
    mkdir -p "$work/src-$kind"
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        (cd "$root" && xargs -0 tar -cf - --) | tar -xf - -C "$work/src-$kind"
done

build() {  # kind -> status of the build; log in $work/$kind.log
    cmake --build "$work/build-$1" -j"$jobs" --target quenlor_tests tolvar_tests >>"$work/$1.log" 2>&1
}
suite() {  # kind -> status of the tests
    local b=$work/build-$1
    timeout 300 "$b/quenlor/tests/quenlor_tests" --gtest_brief=1 >>"$work/$1.log" 2>&1 &&
        timeout 300 "$b/tolvar/tests/tolvar_tests" --gtest_brief=1 >>"$work/$1.log" 2>&1
}

# Runs the variants of one kind in its own copy; one result line each.
run_kind() {
    local kind=$1
    local src=$work/src-$kind v file content changed i n
    local extra=()
    [ "$kind" = scalar ] && extra=(-DQUENLOR_SIMD=none)
    cmake -S "$src" -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" \
        >"$work/$kind.log" 2>&1
    if ! build "$kind" || ! suite "$kind"; then
        echo "BROKEN the $kind build or its tests fail without any variant (log: $work/$kind.log)"
        return
    fi
    for v in "${variants[@]}"; do
        [[ $v == "$kind "* ]] || continue
        split "$v"
        n=${#fields[@]}
        file=$src/${fields[1]}
        slurp "$file" content
        changed=$content
        for ((i = 2; i < n; i += 2)); do
            if [ "$(occurrences "$changed" "${fields[i]}")" -ne 1 ]; then
                echo "STALE [${fields[i]}] is not once in ${fields[1]} after the earlier edits: $v"
                continue 2
            fi
            changed=${changed/"${fields[i]}"/"${fields[i + 1]}"}
        done
        printf '%s' "$changed" >"$file"
        echo "== $v" >>"$work/$kind.log"
        if ! build "$kind"; then
            echo "STALE does not build: $v"
        elif suite "$kind"; then
            echo "SURVIVED $v"
        else
            echo "killed $v"
        fi
        printf '%s' "$content" >"$file"
    done
}

pids=()
for kind in "${kinds[@]}"; do
    run_kind "$kind" >"$work/$kind.results" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

killed=0
bad=0
for kind in "${kinds[@]}"; do
    while IFS= read -r r; do
        case $r in
            killed*) killed=$((killed + 1)) ;;
            *) echo "$r" >&2; bad=$((bad + 1)) ;;
        esac
    done <"$work/$kind.results"
done
if [ $bad -ne 0 ] || [ $killed -ne ${#variants[@]} ]; then
    echo "mutants: $killed of ${#variants[@]} variants make the tests fail; see above and $work/*.log" >&2
    exit 1
fi
echo "mutants: all ${#variants[@]} variants make the tests fail"
