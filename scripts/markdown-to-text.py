#!/usr/bin/env python3
"""`markdown-to-text.py < README > TEXT`: the README's Markdown as plain text,
as a text editor shows it: each heading as a line of its own underlined
(with = for the first level, - below it), no ** or backquotes, and each
table as columns aligned with blanks, its last column wrapped beside the
others. Only the Markdown the README uses is read."""
import re
import sys
import textwrap

WIDTH = 100


def inline(text):
    return text.replace("**", "").replace("`", "")


def table(rows):
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")] for row in rows
             if not re.fullmatch(r"\|?(\s*:?-+:?\s*\|)+\s*:?-*:?\s*\|?", row.strip())]
    count = max(len(r) for r in cells)
    cells = [r + [""] * (count - len(r)) for r in cells]
    widths = [max(len(r[i]) for r in cells) for i in range(count - 1)]
    indent = sum(w + 2 for w in widths)
    out = []
    for r in cells:
        lead = "".join(c.ljust(w + 2) for c, w in zip(r, widths))
        last = textwrap.wrap(r[-1], max(WIDTH - indent, 20)) or [""]
        out.append((lead + last[0]).rstrip())
        out.extend((" " * indent + more).rstrip() for more in last[1:])
    return out


def main():
    lines = sys.stdin.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            title = inline(heading.group(2)).strip()
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title)]
        elif line.lstrip().startswith("|"):
            rows = []
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(lines[i])
                i += 1
            out += table(rows)
            continue
        else:
            out.append(inline(line))
        i += 1
    sys.stdout.write("\n".join(out) + "\n")


main()
