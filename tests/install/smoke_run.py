#!/usr/bin/env python3
"""One whole run of an installed okquill in a pseudo-terminal of 80x25.

Usage: smoke_run.py BINDIR

BINDIR holds the installed okquill and PKZIP; it goes first on PATH, so the
archiver the run finds is the installed one. In a fresh directory holding a
zip made with Info-ZIP zip, the run types the archive's name in lower case
(the program upper-cases it and the archiver finds the file all the same),
one line of description and Tab. It passes when the program exits with 0,
the archive holds FILE_ID.DIZ with exactly that line and CR LF, the member
that was there before is unchanged, and no FILE_ID.DIZ is left behind.
"""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

RUN_SECONDS = 45
PROMPT = "Path & Name of FILE to Modify"
# Escape sequences and the glyphs curses draws are no part of the texts
# looked for; a cursor move may also stand where a run of blanks was.
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()*+][0-~]|[@-Z\\-_=>78])")


def squeezed(data: bytes) -> str:
    text = ESCAPES.sub(b"", data).decode("utf-8", "replace")
    return re.sub(r"\s+", "", text)


class Session:
    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.output = b""
        self.status = None
        self.deadline = time.monotonic() + RUN_SECONDS

    def pump(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # EIO: the program has closed the terminal
            chunk = b""
        self.output += chunk
        return bool(chunk)

    def wait_for(self, text):
        needle = re.sub(r"\s+", "", text)
        while needle not in squeezed(self.output):
            if time.monotonic() > self.deadline or not self.pump(0.2) and self.exited():
                raise SystemExit(f"FAIL: {text!r} never showed; output ends with "
                                 f"{squeezed(self.output)[-300:]!r}")

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = status
        return self.status is not None

    def wait_for_exit(self):
        while not self.exited():
            if time.monotonic() > self.deadline:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
                raise SystemExit("FAIL: the run did not end in time")
            self.pump(0.2)
        while self.pump(0):
            pass
        os.close(self.fd)
        return os.waitstatus_to_exitcode(self.status)


def main():
    bindir = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="okq-smoke-") as work:
        with open(os.path.join(work, "readme.txt"), "wb") as f:
            f.write(b"tools for every disk\n")
        subprocess.run(["zip", "-q", "tools.zip", "readme.txt"], cwd=work, check=True)
        os.remove(os.path.join(work, "readme.txt"))

        env = {
            "PATH": bindir + ":/usr/bin:/bin",
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "HOME": work,
        }
        session = Session([os.path.join(bindir, "okquill")], env, work)
        session.wait_for(PROMPT)
        session.type("tools.zip\r")
        session.wait_for("TOOLS.ZIP")
        session.type("HELLO\t")
        status = session.wait_for_exit()

        failures = []
        if status != 0:
            failures.append(f"exit status {status}, not 0")
        diz = subprocess.run(["unzip", "-p", "tools.zip", "FILE_ID.DIZ"], cwd=work,
                             capture_output=True)
        if diz.returncode != 0 or diz.stdout != b"HELLO\r\n":
            failures.append(f"FILE_ID.DIZ in the archive is {diz.stdout!r} "
                            f"(unzip status {diz.returncode}), not b'HELLO\\r\\n'")
        kept = subprocess.run(["unzip", "-p", "tools.zip", "readme.txt"], cwd=work,
                              capture_output=True)
        if kept.stdout != b"tools for every disk\n":
            failures.append(f"readme.txt in the archive is now {kept.stdout!r}")
        if os.path.exists(os.path.join(work, "FILE_ID.DIZ")):
            failures.append("FILE_ID.DIZ was left in the directory")
        if failures:
            tail = squeezed(session.output)[-300:]
            raise SystemExit("FAIL: " + "; ".join(failures) + f"; output ends with {tail!r}")
    print("smoke run: okquill went from the banner to the end, archive updated")


if __name__ == "__main__":
    main()
