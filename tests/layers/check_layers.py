#!/usr/bin/env python3
"""The layers hold: every include of src/ points down the layers, and the
console, screens and flow libraries need nothing from outside themselves but
the C and C++ runtime's portable memory, string, stdio and arithmetic calls.

The layers, from the bottom (each folder's CMakeLists.txt links them so):
  plain_text/             the plain text rules both programs link: nothing of either
  safe_replace/           the safe replace both programs' hosts write through: nothing of either
  console/                the console core: no system calls
  sound/                  the tones made audible, on the core
  hosts/posix/            the POSIX host, on the core and the safe replace
  hosts/windows/          the Windows host, on the core, the tones and the safe replace
  hosts/web/              the page's host, on the core, the tones' square wave, the archiver and
                          the safe replace
  devices/terminal_input/ the key decoder, on the core
  devices/headless/       the test device and its host, on the core
  devices/terminal/       the terminal device, on the core and the key decoder
  devices/windows_console/ the Windows console device, on the core
  (a device reaches its host only through console/host.hh and console/run_events.hh)
  devices/web_page/       the page's device, on the core
  screens/                the screens: of the console, only its operations (ops.hh, ticks.hh and
                          what ops.hh itself includes)
  flow/                   the run, on the screens and the console core; only the entry points
                          (main*.cc) put hosts and devices together
  pkzip/                  the archiver, a program of its own: nothing of okquill but plain_text/
                          and safe_replace/

  check_layers.py SRC [--nm NM] [NAME=LIBRARY ...]
                                            checks the tree and the libraries (plain_text,
                                            console, screens and flow, each on the ones
                                            before it);
                                            77 when a library is not built or NM is
                                            not installed
  check_layers.py --self-test CXX           shows that a violation of each kind is found
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DEVICES_AND_HOSTS = ["sound", "hosts/posix", "hosts/windows", "hosts/web", "devices/terminal_input",
                     "devices/headless", "devices/terminal", "devices/windows_console", "devices/web_page"]

# What each folder may include besides itself.
MAY_INCLUDE = {
    "plain_text": [],
    "safe_replace": [],
    "console": ["plain_text"],
    "sound": ["console", "plain_text"],
    "hosts/posix": ["console", "plain_text", "safe_replace"],
    "hosts/windows": ["console", "sound", "plain_text", "safe_replace"],
    "hosts/web": ["console", "sound", "pkzip", "plain_text", "safe_replace"],
    "devices/terminal_input": ["console", "plain_text"],
    "devices/headless": ["console", "plain_text"],
    "devices/terminal": ["console", "devices/terminal_input", "plain_text"],
    "devices/windows_console": ["console", "plain_text"],
    "devices/web_page": ["console", "plain_text"],
    "screens": ["console"],
    "screens/title": ["console", "screens"],
    "screens/entry": ["console", "screens"],
    "screens/output": ["console", "screens"],
    "flow": ["console", "screens", "screens/title", "screens/entry", "screens/output"],
    "pkzip": ["plain_text", "safe_replace"],
}
# The entry points compose the program: they may include any host and device.
ENTRY_POINT = re.compile(r"^flow/main[^/]*\.cc$")
# What a screen sees of the console.
SCREEN_VIEW = {"console/ops.hh", "console/ticks.hh"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes_of(path):
    with open(path, encoding="utf-8") as source:
        return INCLUDE.findall(source.read())


def screen_view(src):
    """ops.hh, ticks.hh and the console headers ops.hh itself includes."""
    view = set(SCREEN_VIEW)
    for header in SCREEN_VIEW:
        view.update(i for i in includes_of(os.path.join(src, header)) if i.startswith("console/"))
    return view


def include_violations(src):
    found = []
    view = screen_view(src)
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cc", ".hh")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            folder = os.path.dirname(relative)
            if folder not in MAY_INCLUDE:
                found.append(f"{relative}: its folder {folder}/ belongs to no layer")
                continue
            for included in includes_of(path):
                target = os.path.dirname(included)
                if target == folder:
                    continue
                if ENTRY_POINT.match(relative) and target in DEVICES_AND_HOSTS:
                    continue
                if target not in MAY_INCLUDE[folder]:
                    found.append(f"{relative}: includes {included}, which is not below {folder}/")
                elif folder.startswith("screens") and target == "console" and included not in view:
                    found.append(f"{relative}: includes {included}; a screen sees only the console's operations")
    return found


# The runtime's portable calls, by symbol: memory and strings, stdio, the
# arithmetic of <cmath>, the C++ runtime's own (allocation, exceptions,
# unwinding, type information, static destruction), what the compilers call
# on their own (the stack probe and guard, MinGW's stdio), and the
# sanitizers' entry points in an instrumented build.
PORTABLE = re.compile(
    r"^(mem(chr|cmp|cpy|move|set)|str(len|n?cmp|r?chr|str|n?cpy|spn|cspn|pbrk)"
    r"|(v?(f|s|sn)?printf)|f(puts|putc|write|flush)|puts|putchar|stdout|stderr"
    r"|l?l?round|floor|ceil|trunc|fmod|sqrt"
    r"|_Zn[wa]\w*|_Zd[la]\w*|__cxa_\w+|__gxx_personality_\w+|_Unwind_\w+|__dso_handle|atexit"
    r"|_GLOBAL_OFFSET_TABLE_|__stack_chk_fail|_{2,3}chkstk_ms|__imp___acrt_iob_func|__mingw_\w*printf"
    r"|_ZTVN10__cxxabiv1\w+|__(asan|ubsan|sanitizer|lsan)_\w+)$")
# The C++ standard library is portable too, but for the parts that reach the
# host: clocks, files and directories, threads and their locks, the entropy source.
STANDARD = re.compile(r"^(typeinfo for |typeinfo name for |vtable for |VTT for |construction vtable for )?std::")
STANDARD_BUT_HOST = re.compile(
    r"std::(chrono::|filesystem::|__fs::|thread\b|this_thread::|jthread|random_device|mutex|recursive_mutex"
    r"|timed_mutex|condition_variable|shared_mutex|__cxx11::basic_[io]?fstream|basic_[io]?fstream|basic_filebuf"
    r"|__basic_file)")


def symbols(nm, library, which):
    out = subprocess.run([nm, which, library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if which == "--undefined-only" and len(fields) == 2 and fields[0] in ("U", "w"):
            names.add(fields[1])
        elif which == "--defined-only" and len(fields) == 3 and fields[1] not in ("U",):
            names.add(fields[2])
    return names


def demangled(names):
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def from_host(symbol, shown):
    if PORTABLE.match(symbol):
        return False
    return not STANDARD.match(shown) or bool(STANDARD_BUT_HOST.search(shown))


def symbol_violations(libraries, nm="nm"):
    """libraries: (name, path) from the bottom up; each may use those before it."""
    found = []
    defined = set()
    for name, path in libraries:
        defined |= symbols(nm, path, "--defined-only")
        outside = sorted(symbols(nm, path, "--undefined-only") - defined)
        shown = demangled(outside) if outside else {}
        for symbol in outside:
            if from_host(symbol, shown[symbol]):
                found.append(f"{name}: needs {shown[symbol]} from outside the libraries")
    return found


def self_test(compiler):
    """Each kind of violation, planted in a scratch tree, is found; a clean one is not."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="okquill-layers-") as scratch:
        src = os.path.join(scratch, "src")
        for folder in ("console", "hosts/posix", "devices/terminal", "screens", "screens/output", "flow", "tools"):
            os.makedirs(os.path.join(src, folder))

        def write(relative, text):
            with open(os.path.join(src, relative), "w", encoding="utf-8") as out:
                out.write(text)

        write("console/ops.hh", '#include "console/run_end.hh"\n')
        write("console/ticks.hh", "")
        write("console/run_end.hh", "")
        write("console/console.hh", "")
        write("screens/output/report.cc", '#include "console/ops.hh"\n#include "console/run_end.hh"\n')
        write("flow/main.cc", '#include "hosts/posix/posix_host.hh"\n')
        write("devices/terminal/terminal_device.cc", '#include "console/console.hh"\n')
        if include_violations(src):
            failures.append("a clean tree was found at fault: " + "; ".join(include_violations(src)))
        write("console/console.cc", '#include "screens/run_state.hh"\n')
        write("screens/output/model.cc", '#include "console/console.hh"\n')
        write("flow/sequence.cc", '#include "hosts/posix/posix_host.hh"\n')
        write("hosts/posix/posix_host.cc", '#include "devices/terminal/terminal_device.hh"\n')
        write("devices/terminal/terminal_modes.cc", '#include "hosts/posix/run_signals.hh"\n')
        write("tools/x.cc", "")
        found = "\n".join(include_violations(src))
        for expected in ("console/console.cc: includes screens/run_state.hh",
                         "screens/output/model.cc: includes console/console.hh",
                         "flow/sequence.cc: includes hosts/posix/posix_host.hh",
                         "hosts/posix/posix_host.cc: includes devices/terminal/terminal_device.hh",
                         "devices/terminal/terminal_modes.cc: includes hosts/posix/run_signals.hh",
                         "its folder tools/ belongs to no layer"):
            if expected not in found:
                failures.append("not found: " + expected)

        source = os.path.join(scratch, "host.cc")
        with open(source, "w", encoding="utf-8") as out:
            out.write('#include <chrono>\n#include <cstdlib>\n#include <cstring>\n#include <string>\n'
                      'int fromOutside(const char* name) { return std::getenv(name) != nullptr; }\n'
                      'long clock() { return std::chrono::steady_clock::now().time_since_epoch().count(); }\n'
                      'unsigned long portable(const char* text) { return std::string(text).size() + std::strlen(text); }\n')
        objects = os.path.join(scratch, "host.o")
        library = os.path.join(scratch, "libhost.a")
        for optimise in ("-O0", "-O2"):
            subprocess.run([compiler, "-std=c++20", "-c", optimise, source, "-o", objects], check=True)
            if os.path.exists(library):
                os.remove(library)
            subprocess.run(["ar", "rcs", library, objects], check=True)
            found = symbol_violations([("host", library)])
            if sorted(found) != ["host: needs getenv from outside the libraries",
                                 "host: needs std::chrono::_V2::steady_clock::now() from outside the libraries"]:
                failures.append(f"the planted getenv and clock at {optimise} gave {found}")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        failures = self_test(argv[2])
        for failure in failures:
            print("self-test:", failure)
        return 1 if failures else 0
    if len(argv) < 2:
        print(__doc__)
        return 2
    nm = "nm"
    arguments = argv[2:]
    if len(arguments) >= 2 and arguments[0] == "--nm":
        nm, arguments = arguments[1], arguments[2:]
    libraries = [tuple(arg.split("=", 1)) for arg in arguments]
    missing = [path for _, path in libraries if not os.path.exists(path)]
    if missing:
        print("not built:", " ".join(missing))
        return 77
    if os.sep not in nm and shutil.which(nm) is None:
        print(f"{nm} is not installed")
        return 77
    found = include_violations(argv[1]) + symbol_violations(libraries, nm)
    for violation in found:
        print(violation)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
