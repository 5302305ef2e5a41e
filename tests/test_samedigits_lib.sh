#!/usr/bin/env bash
# The comparison that samedigits.sh and samedigits-arm64.sh share: equal
# outputs pass, any other difference fails, and only with "nans" may a
# 0/0 NaN read "-nan" in the first output and "nan" in the second.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# outputs DIR NAME TEXT ...: files NAME holding TEXT in DIR.
outputs() {
    local dir=$1
    shift
    mkdir -p "$dir"
    while [ $# -gt 0 ]; do
        printf '%s' "$2" >"$dir/$1"
        shift 2
    done
}

# expect WANT-STATUS WANT-STDOUT REF OTHER [nans]
expect() {
    local want_status=$1 want_out=$2 got status=0
    shift 2
    got=$(same_outputs "$@" 2>"$tmp/err") || status=$?
    [ "$status" -eq "$want_status" ] || fail "same_outputs $* gave status $status, not $want_status ($(cat "$tmp/err"))"
    [ "$got" = "$want_out" ] || fail "same_outputs $* printed [$got], not [$want_out]"
}

main() {
    local src=$1
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # shellcheck source=scripts/samedigits-lib.sh
    . "$src/scripts/samedigits-lib.sh"
    local t=$tmp
    outputs "$t/ref" r $'r -nan\n' a $'1 2\n3 -nan 4\n'
    outputs "$t/same" r $'r -nan\n' a $'1 2\n3 -nan 4\n'
    outputs "$t/arm" r $'r nan\n' a $'1 2\n3 nan 4\n'
    outputs "$t/flipped" r $'r -nan\n' a $'1 2\n3 4 -nan\n'
    outputs "$t/digit" r $'r -nan\n' a $'1 2\n3 -nan 5\n'
    outputs "$t/plus" r $'r nan\n' a $'1 2\n3 -nan 4\n'
    outputs "$t/space" r $'r  nan\n' a $'1 2\n3 -nan 4\n'
    outputs "$t/short" r $'r -nan\n' a $'1 2\n'
    outputs "$t/long" r $'r -nan\n' a $'1 2\n3 -nan 4\n5\n'
    outputs "$t/fewer" r $'r -nan\n'
    outputs "$t/more" r $'r -nan\n' a $'1 2\n3 -nan 4\n' b ''
    outputs "$t/nanref" r $'r nan\n' a $'1 2\n3 nan 4\n'
    expect 0 0 "$t/ref" "$t/same"
    expect 0 0 "$t/ref" "$t/same" nans
    expect 1 0 "$t/ref" "$t/arm"
    expect 0 2 "$t/ref" "$t/arm" nans
    expect 1 0 "$t/nanref" "$t/ref" nans
    for other in flipped digit space short long fewer more; do
        expect 1 0 "$t/ref" "$t/$other" nans
        expect 1 0 "$t/ref" "$t/$other"
    done
    expect 0 1 "$t/ref" "$t/plus" nans
    grep -q 'line 2: \[3 -nan 4\] and \[3 -nan 5\]' < <(same_outputs "$t/ref" "$t/digit" nans 2>&1 || true) ||
        fail "the first differing line is not named"
    [ "$(output_count "$t/more")" -eq 3 ] || fail "output_count of three files"
    echo "samedigits comparison: equal outputs pass, differences fail, -nan/nan only where allowed"
}

main "$@"
