#!/usr/bin/env python3
"""Sets the link time in a Windows program's header to the source's own date,
so that two builds of one commit give the same bytes.

`pe-timestamp.py SOURCE_DIR FILE...`: the time is SOURCE_DATE_EPOCH when it is
set, else the time of the commit checked out in SOURCE_DIR, else 0 (a tree
without git). The linker leaves the field 0 (--no-insert-timestamp); the
program's checksum field stays 0, as the linker leaves it, since nothing but
drivers needs one."""
import os
import struct
import subprocess
import sys


def source_time(source_dir):
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if epoch.isdigit():
        return int(epoch)
    try:
        out = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 0


def set_time(path, stamp):
    with open(path, "r+b") as f:
        header = f.read(0x40)
        if header[:2] != b"MZ":
            sys.exit(f"pe-timestamp: {path} is not a Windows program")
        (pe_offset,) = struct.unpack_from("<I", header, 0x3C)
        f.seek(pe_offset)
        if f.read(4) != b"PE\0\0":
            sys.exit(f"pe-timestamp: {path} has no PE header")
        # The COFF header: machine (2 bytes), number of sections (2), then the time.
        f.seek(pe_offset + 8)
        f.write(struct.pack("<I", stamp & 0xFFFFFFFF))


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: pe-timestamp.py SOURCE_DIR FILE...")
    stamp = source_time(sys.argv[1])
    for path in sys.argv[2:]:
        set_time(path, stamp)


main()
