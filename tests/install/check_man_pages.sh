#!/bin/sh
# The two manual pages as groff and man render them: no warning from either,
# a date in .TH, a NAME section that whatis and apropos can read, the
# sections a manual page is expected to have, and the command line and exit
# statuses that users look them up for.
#
# Usage: check_man_pages.sh SOURCE_DIR
set -eu

src=$1
. "$(dirname "$0")/test_lib.sh"

for page in okquill.1 PKZIP.1; do
  source=$src/man/$page
  groff -man -ww -z "$source" 2>"$scratch/$page.groff" ||
    { show_log "$scratch/$page.groff"; fail "groff fails on $page"; }
  [ ! -s "$scratch/$page.groff" ] || { show_log "$scratch/$page.groff"; fail "groff -ww warns on $page"; }

  LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat \
    man --warnings -l "$source" >"$scratch/$page.txt" 2>"$scratch/$page.err" ||
    { show_log "$scratch/$page.err"; fail "man -l $page failed"; }
  [ ! -s "$scratch/$page.err" ] || { show_log "$scratch/$page.err"; fail "man warns on $page"; }

  # .TH title section date: the date is the third field, a real day.
  date=$(sed -n 's/^\.TH [^ ]* [^ ]* "\{0,1\}\([^ "]*\).*/\1/p' "$source")
  case $date in
    [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ;;
    *) fail "$page has no date (YYYY-MM-DD) in .TH: '$date'" ;;
  esac
  [ "$(date -u -d "$date" +%F 2>/dev/null)" = "$date" ] || fail "$page: .TH date $date is no day"
  # man puts the date in the middle of the last line.
  tail -n 1 "$scratch/$page.txt" | grep -q " $date " || fail "$page renders without its date"

  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" BUGS AUTHORS COPYRIGHT "SEE ALSO"; do
    grep -qx "$section" "$scratch/$page.txt" || fail "$page has no $section section"
  done
  grep -q 'PKZIP -M' "$scratch/$page.txt" || fail "$page renders without its command line"
  lexgrog "$source" >"$scratch/$page.whatis" 2>&1 ||
    { show_log "$scratch/$page.whatis"; fail "no NAME section that whatis can read in $page"; }
done
grep -q '^ *130 ' "$scratch/okquill.1.txt" || fail "okquill.1 has no exit status 130"

echo "man pages: both render without warnings, dated, with every section"
