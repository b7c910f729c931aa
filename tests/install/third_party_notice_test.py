#!/usr/bin/python3
"""scripts/third-party-notice.py on a small copyright file of its own: the
notice it makes from a GNU ld map and a wasm-ld trace, and the faults for
which it makes none (a linked library that no part covers, a part that
covers nothing linked, a licence without a text, a pointer at a licence
that is not there).

    third_party_notice_test.py [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "third-party-notice.py")

# The copyright file sits in a folder named after an installed package, as
# /usr/share/doc/PACKAGE/copyright does: the notice names its version.
COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2001 Ada Example
License: Expat

Files: lib/threads/*
Copyright: 2002 Bea Example
License: GPL-2+

Files: lib/other/*
Copyright: 2003 Cy Example
License: Unwritten

License: Expat
 Permission is hereby granted, free of charge, to the example.

License: GPL-2+
 On Debian systems, the full text is in /usr/share/common-licenses/GPL-2.

License: Missing
 Its text is in /usr/share/common-licenses/No-Such-Licence.
"""

MAP = """Archive member included to satisfy reference by file (symbol)

CMakeFiles/prog.dir/objects.a(main.cc.obj)
                              (--whole-archive)
/usr/lib/example/libthreads.a(mutex.o)
                              CMakeFiles/prog.dir/objects.a(main.cc.obj) (lock)

Discarded input sections

Memory Configuration

Linker script and memory map

LOAD /usr/lib/example/crt2.o
LOAD CMakeFiles/prog.dir/objects.a
LOAD /usr/lib/example/libthreads.a
LOAD /usr/lib/example/libunused.a
"""

TRACE = """CMakeFiles/page.dir/main.cc.o
libown.a(part.cc.o)
/usr/lib/example/libc.a(printf.o)
"""


class NoticeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        os.mkdir(self.path("base-files"))
        self.write("base-files/copyright", COPYRIGHT)
        self.write("prog.map", MAP)
        self.write("page.trace", TRACE)

    def path(self, name):
        return os.path.join(self.scratch.name, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def parts(self, *extra):
        copyright_line = f"copyright {self.path('base-files/copyright')}"
        return "\n".join([
            "title The example's notice",
            "intro Two parts.",
            "part runtime", "about The start-up code and the C library.",
            "links /usr/lib/example/crt2.o /usr/lib/example/libc.a", copyright_line, "files *",
            "part threads", "links /usr/lib/example/libthreads.a", copyright_line, "files lib/threads/*",
            *extra]) + "\n"

    def run_script(self, parts):
        self.write("parts", parts)
        return subprocess.run(
            [sys.executable, SCRIPT, "--crlf", self.path("parts"), self.path("notice"),
             f"prog.exe={self.path('prog.map')}", f"page.wasm={self.path('page.trace')}"],
            capture_output=True, text=True)

    def test_the_notice_has_each_part_its_programs_and_every_licence_text_whole(self):
        done = self.run_script(self.parts())
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("notice"), encoding="utf-8", newline="") as f:
            raw = f.read()
        self.assertNotRegex(raw, r"[^\r]\n")
        notice = raw.replace("\r\n", "\n")
        with open("/usr/share/common-licenses/GPL-2", encoding="utf-8") as f:
            gpl = f.read().rstrip("\n")
        for text in ["1. runtime\n\nThe start-up code and the C library.\nIn: prog.exe, page.wasm\n",
                     "2. threads\n\nIn: prog.exe\nFrom Debian's package base-files ",
                     "Files: *\nCopyright: 2001 Ada Example\nLicense: Expat\n",
                     "Files: lib/threads/*\nCopyright: 2002 Bea Example\nLicense: GPL-2+\n",
                     " Permission is hereby granted, free of charge, to the example.",
                     " On Debian systems, the full text is in /usr/share/common-licenses/GPL-2.",
                     "\n/usr/share/common-licenses/GPL-2\n", gpl]:
            self.assertIn(text, notice)
        self.assertNotIn("Cy Example", notice)
        self.assertEqual(notice.count(gpl), 1)

    def test_no_notice_is_made_for_a_fault_and_the_fault_is_named(self):
        copyright_line = f"copyright {self.path('base-files/copyright')}"
        for parts, trace, named in [
            (self.parts(), TRACE + "/usr/lib/example/libextra.a(extra.o)\n",
             "page.wasm links /usr/lib/example/libextra.a(extra.o), which no part covers"),
            (self.parts("part unlinked", "links /usr/lib/example/libunused.a", copyright_line, "files *"), TRACE,
             "part unlinked covers nothing that the programs link"),
            (self.parts("part other", "carried-by page.wasm", copyright_line, "files lib/other/*"), TRACE,
             "no text of the licence Unwritten (part other)"),
            (self.parts("part missing", "carried-by page.wasm", copyright_line, "files lib/nothing/*"), TRACE,
             "0 paragraphs list Files lib/nothing/*"),
        ]:
            with self.subTest(named):
                self.write("page.trace", trace)
                done = self.run_script(parts)
                self.assertEqual(done.returncode, 1)
                self.assertIn(named, done.stderr)
                self.assertFalse(os.path.exists(self.path("notice")))

    def test_a_pointer_at_a_licence_that_is_not_there_is_a_fault(self):
        self.write("base-files/copyright", COPYRIGHT.replace("License: GPL-2+\n\n", "License: Missing\n\n", 1))
        done = self.run_script(self.parts())
        self.assertEqual(done.returncode, 1)
        self.assertIn("/usr/share/common-licenses/No-Such-Licence, which is not there", done.stderr)


if __name__ == "__main__":
    unittest.main()
