#!/usr/bin/python3
"""The licences that travel with each download, held against what it holds:

    check_notices.py windows THIRD-PARTY.TXT   the Windows zip's notice (CR LF)
    check_notices.py web SITE_FOLDER           the page's folder (77: not built)

A notice of the code of others (scripts/third-party-notice.py) must have a
part for each library that the programs carry, saying which programs carry
it, with its copyright holders and licence, and the texts of those licences;
where a text points at /usr/share/common-licenses, the whole text of that file
must be in the notice. The page's folder must hold, beside each of its files,
the notices that cover it, all linked from index.html.
"""
import html.parser
import os
import re
import sys

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
COMMON = "/usr/share/common-licenses"
RULE = "=" * 76

# Licence texts, by a phrase of each (matched with the line breaks evened out).
EXPAT = "Permission is hereby granted, free of charge, to any person obtaining a copy"
APACHE = "Apache License Version 2.0, January 2004"
LLVM_EXCEPTION = "As an exception, if, as a result of your compiling your source code"

# part, the programs that carry it, what its part says, and the texts of the
# licences that the notice must hold for it.
WINDOWS = [
    ("winpthreads", "okquill.exe, PKZIP.exe",
     ["Copyright: 2011-2016 mingw-w64 project", "License: expat", "License: BSD-3-clause-Lockless"],
     [EXPAT, "Neither the name of Lockless Inc.", "This file has no copyright assigned and is placed in the Public"]),
    ("mingw-w64 runtime", "okquill.exe, PKZIP.exe",
     ["the mingw-w64 project", "License: ZPL-2.1", "1997-2001 Lucent Technologies", "License: Lucent"],
     ["Names of the copyright holders must not be used to endorse", "LUCENT DISCLAIMS ALL WARRANTIES"]),
    ("GCC runtime", "okquill.exe, PKZIP.exe",
     ["Free Software Foundation, Inc.", "GCC RUNTIME LIBRARY EXCEPTION", "- libstdc++-v3"],
     ["GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007", "1. Grant of Additional Permission."]),
    ("zlib", "PKZIP.exe",
     ["Jean-loup Gailly and Mark Adler", "License: Zlib"],
     ["This software is provided 'as-is', without any express or implied warranty."]),
]
WEB = [
    ("emscripten's JavaScript runtime", "okquill.js",
     ["The Emscripten Authors", "License: Expat"], [EXPAT]),
    ("emscripten's system library", "okquill.wasm",
     ["The Emscripten Authors", "License: Expat or NCSA~Mozilla"],
     [EXPAT, "Neither the names of Mozilla, nor the names of its contributors"]),
    ("musl", "okquill.wasm",
     ["Rich Felker", "License: Expat"], [EXPAT]),
    ("dlmalloc", "okquill.wasm",
     ["License: public-domain", "written by Doug Lea"], []),
    ("libc++", "okquill.wasm",
     ["Howard Hinnant", "License: Apache-2.0 with LLVM exception"], [APACHE, LLVM_EXCEPTION]),
    ("libc++abi", "okquill.wasm",
     ["Howard Hinnant", "License: Apache-2.0 with LLVM exception"], [APACHE, LLVM_EXCEPTION]),
    ("compiler-rt", "okquill.wasm",
     ["Edward O'Callaghan", "License: Apache-2.0 with LLVM exception", "License: Expat or NCSA~LLVM"],
     [APACHE, LLVM_EXCEPTION, EXPAT, "Neither the names of the LLVM Team, University of Illinois"]),
]

# The page's files, each with the notices that cover it.
SITE = {
    "index.html": ["LICENSE.txt"],
    "okquill.js": ["LICENSE.txt", "THIRD-PARTY.txt"],
    "okquill.wasm": ["LICENSE.txt", "THIRD-PARTY.txt"],
    "unifont-cp437.hex": ["unifont-cp437.LICENSE.txt", "unifont-cp437.GPL-2.txt"],
}

faults = []


def fault(text):
    faults.append(text)


def words(text):
    """The text with every run of blanks and line ends one space, and the
    DEP-5 form's lone dots of empty lines left out."""
    return " ".join(word for word in text.split() if word != ".")


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def sections(text):
    """Each part's section of a notice, by its name."""
    found = {}
    for chunk in text.split(RULE + "\n")[1:]:
        heading, _, rest = chunk.partition("\n")
        numbered = re.match(r"\d+\. (.*)$", heading)
        if numbered:
            found[numbered.group(1)] = rest
    return found


def check_notice(path, table, crlf):
    name = os.path.basename(path)
    raw = read(path)
    if crlf and re.search(r"(?<!\r)\n", raw):
        fault(f"{name}: a line does not end in CR LF")
    text = raw.replace("\r\n", "\n")
    found = sections(text)
    whole = words(text)
    for part, carried, says, licences in table:
        section = found.get(part)
        if section is None:
            fault(f"{name}: no part {part}")
            continue
        if f"\nIn: {carried}\n" not in "\n" + section:
            fault(f"{name}: the part {part} does not say it is in {carried}")
        for text_ in says:
            if words(text_) not in words(section):
                fault(f"{name}: the part {part} does not say {text_}")
        for text_ in licences:
            if words(text_) not in whole:
                fault(f"{name}: no licence text with '{text_}' (for {part})")
    extra = set(found) - {part for part, *_ in table}
    if extra:
        fault(f"{name}: parts that the check does not know: {', '.join(sorted(extra))}")
    for licence in sorted(set(re.findall(re.escape(COMMON) + r"/([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+])", text))):
        if words(read(os.path.join(COMMON, licence))) not in whole:
            fault(f"{name}: it points at {COMMON}/{licence}, whose text it does not hold")


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets = set()

    def handle_starttag(self, tag, attributes):
        if tag == "a":
            self.targets.update(value for key, value in attributes if key == "href")


def check_site(site):
    held = set(os.listdir(site))
    notices = {notice for covering in SITE.values() for notice in covering}
    for name in sorted(held - set(SITE) - notices):
        fault(f"the page's folder holds {name}, which no notice covers")
    for name in sorted((set(SITE) | notices) - held):
        fault(f"the page's folder has no {name}")
    links = Links()
    links.feed(read(os.path.join(site, "index.html")))
    for notice in sorted(notices - links.targets):
        fault(f"index.html does not link {notice}")
    if "LICENSE.txt" in held and read(os.path.join(site, "LICENSE.txt")) != read(os.path.join(SOURCE, "LICENSE")):
        fault("LICENSE.txt is not OKQUILL's LICENSE")
    if "unifont-cp437.LICENSE.txt" in held:
        font = read(os.path.join(site, "unifont-cp437.LICENSE.txt"))
        if read("/usr/share/doc/unifont/copyright") not in font or "License: GPL-2+" not in font:
            fault("unifont-cp437.LICENSE.txt is not Unifont's copyright file, GPL-2+")
    if "unifont-cp437.GPL-2.txt" in held and read(os.path.join(site, "unifont-cp437.GPL-2.txt")) != read(f"{COMMON}/GPL-2"):
        fault(f"unifont-cp437.GPL-2.txt is not the text of {COMMON}/GPL-2")
    if "THIRD-PARTY.txt" in held:
        check_notice(os.path.join(site, "THIRD-PARTY.txt"), WEB, crlf=False)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("windows", "web"):
        sys.exit(__doc__)
    kind, path = sys.argv[1:]
    if kind == "windows":
        check_notice(path, WINDOWS, crlf=True)
    elif not os.path.isfile(os.path.join(path, "okquill.wasm")):
        print(f"check_notices: {path} holds no page (make web); skipped")
        sys.exit(77)
    else:
        check_site(path)
    for text in faults:
        print(f"check_notices: {text}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
