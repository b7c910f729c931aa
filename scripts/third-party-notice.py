#!/usr/bin/env python3
"""A download's notice of the code of others that its programs carry, made
from the Debian copyright files of the packages the build took that code
from, and checked against what the programs' links really took in.

    third-party-notice.py [--crlf] [--own DIR]... [--depfile FILE] PARTS OUT PROGRAM=RECORD...

PARTS names each part (cmake/third-party/*.parts say how); RECORD is the
link record of PROGRAM: a GNU ld map (-Map) or a wasm-ld trace (--trace).
Every input of a link outside the build (an absolute path not under an
--own DIR) must be one that a part covers, and every part that covers
inputs must cover one that was linked: otherwise no notice is written and
the build stops. The parts' paragraphs are copied from the copyright files
as they are, and the licences they name follow, each once: the text from
the file's own licence paragraph, and the whole text of every licence that
a text only points at in /usr/share/common-licenses.

--crlf writes CR LF line ends; --depfile writes the files read, for make.
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys

COMMON_LICENCES = "/usr/share/common-licenses"
POINTER = re.compile(re.escape(COMMON_LICENCES) + r"/([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+])")
RULE = "=" * 76


class Failure(Exception):
    pass


class Part:
    def __init__(self, name):
        self.name = name
        self.about = []
        self.links = []
        self.carried_by = []
        self.copyright = None
        self.files = []
        self.excerpts = []


class Parts:
    def __init__(self):
        self.title = None
        self.intro = []
        self.parts = []


def read_parts(path):
    """The parts file: `key value` lines, # comments; `part NAME` starts a part."""
    parts = Parts()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, value = line.partition(" ")
            part = parts.parts[-1] if parts.parts else None
            if key == "title":
                parts.title = value
            elif key == "intro":
                parts.intro.append(value)
            elif key == "part":
                parts.parts.append(Part(value))
            elif part is None:
                raise Failure(f"{path}:{number}: {key} before the first part")
            elif key == "about":
                part.about.append(value)
            elif key == "links":
                part.links += value.split()
            elif key == "carried-by":
                part.carried_by += value.split()
            elif key == "copyright":
                part.copyright = value
            elif key == "files":
                part.files.append(value)
            elif key == "excerpt":
                start, bar, end = value.partition(" | ")
                if not bar:
                    raise Failure(f"{path}:{number}: an excerpt is FIRST LINE | LAST LINE")
                part.excerpts.append((start, end))
            else:
                raise Failure(f"{path}:{number}: unknown key {key}")
    if parts.title is None or not parts.parts:
        raise Failure(f"{path}: no title or no part")
    for part in parts.parts:
        if part.copyright is None or not (part.files or part.excerpts):
            raise Failure(f"{path}: part {part.name} names no copyright file or nothing to take from it")
    return parts


def link_inputs(record):
    """The files a link took in, as (path, member or None): from a GNU ld map,
    the archive members it included and the objects it loaded; from a wasm-ld
    trace, every line."""
    with open(record, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    member = re.compile(r"^(\S.*?)\(([^()]+)\)$")
    inputs = []
    if lines and lines[0].startswith("Archive member included"):
        for line in lines[1:]:
            if line.startswith(("Discarded input sections", "Memory Configuration")):
                break
            found = member.match(line)
            if found:
                inputs.append(found.groups())
        for line in lines:
            if line.startswith("LOAD ") and line.endswith(".o"):
                inputs.append((line[5:], None))
    else:
        for line in lines:
            found = member.match(line)
            if found:
                inputs.append(found.groups())
            elif line.startswith("/") or line.endswith((".o", ".a")):
                inputs.append((line, None))
    if not inputs:
        raise Failure(f"{record}: no inputs found in the link record")
    return inputs


def third_party(path, own):
    if not os.path.isabs(path):
        return False  # the linker runs in the build tree
    path = os.path.normpath(path)
    return not any(path == d or path.startswith(d + os.sep) for d in own)


def assign(parts, records, own):
    """Which programs carry each part, from the link records; a third-party
    input that no part covers, or a part that covers nothing linked, fails."""
    carried = {part.name: list(part.carried_by) for part in parts.parts}
    for program, record in records:
        for path, member in link_inputs(record):
            if not third_party(path, own):
                continue
            path = os.path.normpath(path)
            covering = [part for part in parts.parts if any(fnmatch.fnmatchcase(path, g) for g in part.links)]
            shown = f"{path}({member})" if member else path
            if not covering:
                raise Failure(f"{program} links {shown}, which no part covers: its licence would be missing")
            for part in covering:
                if program not in carried[part.name]:
                    carried[part.name].append(program)
    for part in parts.parts:
        if not carried[part.name]:
            raise Failure(f"part {part.name} covers nothing that the programs link ({' '.join(part.links)})")
    return carried


def paragraphs(text):
    return [p.strip("\n") for p in re.split(r"\n[ \t]*\n", text) if p.strip()]


def field(paragraph, name):
    """A field's value, continuation lines included, or None."""
    found = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.M | re.I)
    return found.group(1) if found else None


def licence_names(expression):
    """The licences an expression names, without its exceptions."""
    names = []
    for atom in re.split(r"\s+(?:or|and)\s+|,\s*", expression.replace("(", " ").replace(")", " ").strip()):
        atom = re.sub(r"\s+with\s+.*exception$", "", atom.strip(), flags=re.I)
        if atom:
            names.append(atom)
    return names


class Licences:
    """The licence texts the notice names, each once, in the order named."""

    def __init__(self):
        self.texts = []  # (heading, text)
        self.seen = set()
        self.read = set()

    def read_file(self, path):
        self.read.add(path)
        with open(path, encoding="utf-8") as f:
            return f.read()

    def add(self, key, heading, text):
        if key not in self.seen:
            self.seen.add(key)
            self.texts.append((heading, text))
            self.follow_pointers(text)

    def follow_pointers(self, text):
        for name in POINTER.findall(text):
            path = os.path.join(COMMON_LICENCES, name)
            if not os.path.isfile(path):
                raise Failure(f"a licence text points at {path}, which is not there")
            # Under the file's own name: GPL is a link to GPL-3.
            real = os.path.realpath(path)
            self.add(real, real, self.read_file(path).rstrip("\n"))


def debian_paragraphs(part, text, licences):
    """The paragraphs of a machine-readable copyright file that the part takes,
    with the licences they name."""
    found = paragraphs(text)
    standalone = {}
    for p in found:
        if p.startswith("License:") and field(p, "Files") is None:
            standalone.setdefault(field(p, "License").split("\n")[0].strip().lower(), p)
    taken = []
    for pattern in part.files:
        matching = [p for p in found if field(p, "Files") is not None and pattern in field(p, "Files").split()]
        if len(matching) != 1:
            raise Failure(f"{part.copyright}: {len(matching)} paragraphs list Files {pattern} (part {part.name})")
        paragraph = matching[0]
        taken.append(paragraph)
        licence = field(paragraph, "License")
        if licence is None:
            raise Failure(f"{part.copyright}: the paragraph of {pattern} has no License")
        expression, _, body = licence.partition("\n")
        names = licence_names(expression)
        licences.follow_pointers(body)
        if body.strip() and len(names) == 1 and " with " not in expression.lower():
            continue  # the paragraph holds its licence's text
        for name in names:
            own = standalone.get(name.lower())
            if own is None:
                raise Failure(f"{part.copyright}: no text of the licence {name} (part {part.name})")
            licences.add((part.copyright, name.lower()), f"{name}, as {part.copyright} gives it", own)
    return taken


def excerpts(part, text, licences):
    """The passages of a copyright file in free form that the part takes, each
    from the first line that starts with its first words (leading blanks
    aside) to the next that starts with its last."""
    lines = text.split("\n")
    taken = []
    for start, end in part.excerpts:
        first = next((i for i, line in enumerate(lines) if line.lstrip().startswith(start)), None)
        last = None if first is None else next(
            (i for i in range(first, len(lines)) if lines[i].lstrip().startswith(end)), None)
        if last is None:
            raise Failure(f"{part.copyright}: no passage from '{start}' to '{end}' (part {part.name})")
        passage = "\n".join(lines[first:last + 1])
        licences.follow_pointers(passage)
        taken.append(passage)
    return taken


def package_of(copyright_file):
    """The Debian package and version whose copyright file it is."""
    package = os.path.basename(os.path.dirname(copyright_file))
    try:
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                                 capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        raise Failure(f"{copyright_file}: the package {package} is not installed")
    return f"{package} {version}"


def notice(parts, carried, licences):
    out = [parts.title, "=" * len(parts.title), ""]
    out += parts.intro
    out += ["", "The parts:"]
    for number, part in enumerate(parts.parts, 1):
        out.append(f"  {number}. {part.name} (in {', '.join(carried[part.name])})")
    for number, part in enumerate(parts.parts, 1):
        text = licences.read_file(part.copyright)
        taken = debian_paragraphs(part, text, licences) + excerpts(part, text, licences)
        out += ["", RULE, f"{number}. {part.name}", ""]
        out += part.about
        out += [f"In: {', '.join(carried[part.name])}",
                f"From Debian's package {package_of(part.copyright)},",
                f"as its copyright file {part.copyright} records it:", ""]
        out += "\n\n".join(taken).split("\n")
    out += ["", RULE, "The licences named above", ""]
    for heading, text in licences.texts:
        out += ["", "-" * 76, heading, "-" * 76, ""]
        out += text.split("\n")
    return "\n".join(line.rstrip() for line in out) + "\n"


def main():
    arguments = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    arguments.add_argument("--crlf", action="store_true")
    arguments.add_argument("--own", action="append", default=[])
    arguments.add_argument("--depfile")
    arguments.add_argument("parts")
    arguments.add_argument("out")
    arguments.add_argument("records", nargs="+", metavar="PROGRAM=RECORD")
    options = arguments.parse_args()
    try:
        records = []
        for given in options.records:
            program, equals, record = given.partition("=")
            if not equals:
                raise Failure(f"{given}: not PROGRAM=RECORD")
            records.append((program, record))
        parts = read_parts(options.parts)
        licences = Licences()
        text = notice(parts, assign(parts, records, [os.path.normpath(d) for d in options.own]), licences)
    except (Failure, OSError) as failure:
        sys.exit(f"third-party-notice: {failure}")
    with open(options.out, "w", encoding="utf-8", newline="\r\n" if options.crlf else "\n") as out:
        out.write(text)
    if options.depfile:
        with open(options.depfile, "w", encoding="utf-8") as depfile:
            read = sorted(licences.read | {os.path.abspath(options.parts)})
            depfile.write(f"{options.out}: " + " ".join(p.replace(" ", "\\ ") for p in read) + "\n")


if __name__ == "__main__":
    main()
