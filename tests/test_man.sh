#!/usr/bin/env bash
# Renders every manual page and fails on any groff warning.
# Usage: test_man.sh MANDIR
set -u
command -v groff >/dev/null && command -v man >/dev/null || { echo "groff or man is not installed"; exit 77; }
status=0
for page in "$1"/*.1; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page:"; echo "$warnings"; status=1
    fi
    # The page must also format for the terminal, and name its program.
    name=$(basename "$page" .1)
    if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME"; then
        echo "$page does not format with man -l"; status=1
    fi
    grep -q "^\.B $name\$" "$page" || { echo "$page has no synopsis for $name"; status=1; }
done
[ $status -eq 0 ] && echo "all pages render without warnings"
exit $status
