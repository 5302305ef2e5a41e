"""quenlor-report as a package: batch (reading the batch's files),
recording (one recording's row, thumbnails and page data), index (the
table's sorted indexes), cluster and matrix (the heatmap), build (writing
or updating the report), pages (the fixed files), text (names as text) and
cli (the command line). The constants all parts share are in consts."""
