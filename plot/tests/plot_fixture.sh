# The set-up the quenlor-plot tests (test_plot.sh, test_specgram_plot.sh)
# share, sourced with their arguments BUILDDIR SOURCEDIR: skipped (status 77)
# without gnuplot or python3; build, src, the plot script in plot, and a work
# directory of the test's own as the current directory (removed on exit). The
# caller sets -euo pipefail.
# shellcheck shell=bash
# shellcheck disable=SC2034 # build and plot are the caller's to use
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "python3 is not installed"; exit 77; }
build=$1
src=$2
plot=$src/plot/quenlor-plot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
