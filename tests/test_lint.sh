#!/usr/bin/env bash
# The tree's scripts stay lint-clean: "shell" runs shellcheck -S warning over
# every shell script (*.sh and files whose first line names bash or sh),
# "python" runs pyflakes3 over every Python file (*.py and files whose first
# line names python). A pyflakes report on a line marked "# noqa" is taken
# as meant. Build folders, .git and the demo's outputs are left out; a tool
# that is missing skips the test (test.sh installs both).
# Usage: test_lint.sh SOURCEDIR shell|python
set -euo pipefail

# scripts KIND: the files of KIND under the current directory, one a line.
scripts() {
    local f first
    find . \( -path ./.git -o -path './build*' -o -path ./demo \) -prune -o -type f -print | LC_ALL=C sort |
        while IFS= read -r f; do
            case $f in
                *.sh) [ "$1" = shell ] && echo "$f"; continue ;;
                *.py) [ "$1" = python ] && echo "$f"; continue ;;
            esac
            first=
            IFS= read -r first < "$f" 2>/dev/null || true
            case $1:$first in
                shell:'#!'*bash* | shell:'#!'*/sh | shell:'#!'*/sh\ *) echo "$f" ;;
                python:'#!'*python*) echo "$f" ;;
            esac
        done
}

main() {
    cd "$1"
    local kind=${2:-} files
    case $kind in
        shell) command -v shellcheck >/dev/null || { echo "shellcheck is not installed"; exit 77; } ;;
        python) command -v pyflakes3 >/dev/null || { echo "pyflakes3 is not installed"; exit 77; } ;;
        *) echo "usage: test_lint.sh SOURCEDIR shell|python"; exit 1 ;;
    esac
    mapfile -t files < <(scripts "$kind")
    [ ${#files[@]} -gt 0 ] || { echo "no $kind scripts found in $PWD"; exit 1; }
    if [ "$kind" = shell ]; then
        shellcheck -S warning "${files[@]}" || { echo "shellcheck -S warning: findings above"; exit 1; }
        echo "shellcheck -S warning: ${#files[@]} shell scripts clean"
        return
    fi
    local out line file num bad=0
    out=$(pyflakes3 "${files[@]}" 2>&1) || true
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        file=${line%%:*}
        num=${line#*:}
        num=${num%%:*}
        if [[ $num =~ ^[0-9]+$ ]] && [ -f "$file" ] && sed -n "${num}p" "$file" | grep -q '# noqa'; then
            continue
        fi
        echo "$line"
        bad=1
    done <<<"$out"
    [ "$bad" -eq 0 ] || { echo "pyflakes3: findings above"; exit 1; }
    echo "pyflakes3: ${#files[@]} Python files clean"
}

main "$@"
