#!/bin/sh
# `readme-for.sh linux|windows README.md`: the README as one host's users
# read it. README.md holds both in one text, with HTML comments that GitHub
# does not show:
#   <!-- linux-only -->      a line of its own: what follows, up to the line
#   ...                      <!-- /linux-only -->, is for Linux and the source
#   <!-- /linux-only -->     tree only (left out of the Windows download);
#   <!-- windows-only        a comment of its own lines: what it holds is the
#   ...                      Windows download's text (GitHub and Linux readers
#   -->                      never see it);
# and the same two inline, within one line:
#   <!-- linux-only -->TEXT<!-- /linux-only -->   and   <!-- windows-only TEXT -->
# The markers are removed, and a run of blank lines left where a part was
# taken out becomes one.
set -eu
case ${1-} in
  linux | windows) host=$1 ;;
  *) echo "usage: readme-for.sh linux|windows README.md" >&2; exit 2 ;;
esac
awk -v host="$host" '
  # Cuts out each span from op to cl; keep says whether its inside stays.
  function spans(s, op, cl, keep,    out, i, j) {
    out = ""
    while ((i = index(s, op)) > 0) {
      j = index(substr(s, i + length(op)), cl)
      if (j == 0) { print "readme-for: unended " op " at line " NR > "/dev/stderr"; exit 1 }
      out = out substr(s, 1, i - 1) (keep ? substr(s, i + length(op), j - 1) : "")
      s = substr(s, i + length(op) + j - 1 + length(cl))
    }
    return out s
  }
  function inline(s) {
    s = spans(s, "<!-- linux-only -->", "<!-- /linux-only -->", host == "linux")
    return spans(s, "<!-- windows-only ", " -->", host == "windows")
  }
  function emit(s) {
    if (s == "" && blank) return
    blank = (s == "")
    print s
  }
  /^ *<!-- linux-only -->$/ { if (part != "") { print "readme-for: nested part at line " NR > "/dev/stderr"; exit 1 } part = "linux"; next }
  /^ *<!-- \/linux-only -->$/ { if (part != "linux") { print "readme-for: stray end of a part at line " NR > "/dev/stderr"; exit 1 } part = ""; next }
  /^ *<!-- windows-only$/ { if (part != "") { print "readme-for: nested part at line " NR > "/dev/stderr"; exit 1 } part = "windows"; next }
  /^ *-->$/ && part == "windows" { part = ""; next }
  part == "" || part == host { emit(part == "" ? inline($0) : $0) }
  END { if (part != "") { print "readme-for: part not ended" > "/dev/stderr"; exit 1 } }
' "$2"
