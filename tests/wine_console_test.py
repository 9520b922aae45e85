#!/usr/bin/env python3
"""The Windows programs on a console, under wine, read back from the screen.

wine gives a program started on a terminal a console of its own and draws
that console's screen on the terminal, in the terminal's codeset (UTF-8
here). The programs run on a pseudo-terminal; what the terminal shows, its
control sequences taken out, must read as the sysop is to read it: the
Japanese texts and handles as characters, whatever MBZAP_CONSOLE says, not
one glyph per byte.

Run: wine_console_test.py WINE_RUN MBZAP.EXE MBLIST.EXE MAKE_SAMPLE_HOST.EXE
"""
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time


def on_terminal(command, env, until=None, seconds=60):
    """What the terminal shows of `command`, until `until` is shown or it ends."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(env)
        os.execvp(command[0], command)
    shown = b""
    deadline = time.time() + seconds
    ended = False
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            ended = True
            break
        if not data:
            ended = True
            break
        shown += data
        if until is not None and until in screen(shown):
            break
    if not ended:
        os.killpg(pid, signal.SIGKILL)  # the program waits for an answer no one gives
    os.waitpid(pid, 0)
    os.close(fd)
    return screen(shown)


def screen(raw):
    """The terminal's text: control sequences and carriage returns taken out."""
    text = raw.decode("utf-8", errors="replace")
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[()][A-Z0-9]", "", text)
    return text.replace("\r", "")


def main():
    wine_run, mbzap, mblist, make_host = sys.argv[1:5]
    failures = []
    base = tempfile.mkdtemp(prefix="kx-console-")
    try:
        host = os.path.join(base, "host")
        # The sample host: SYSOP システム, AB000001 やまだ, ...
        if os.spawnv(os.P_WAIT, wine_run, [wine_run, make_host, "Z:" + host.replace("/", "\\")]):
            print("cannot make the sample host")
            return 1
        for program in (mbzap, mblist):
            shutil.copy(program, host)
        zap = os.path.join(host, os.path.basename(mbzap))
        lister = os.path.join(host, os.path.basename(mblist))
        question = "AB000001 やまだ のＩＤデータを抹消していいですか (y/[n])>"
        for setting in ("", "sjis", "utf-8"):
            env = {"MBZAP_CONSOLE": setting, "TZ": "JST-9"}
            table = on_terminal([wine_run, lister], env)
            for row in ("SYSOP", "システム", "AB000001", "やまだ"):
                if row not in table:
                    failures.append("MBZAP_CONSOLE=%s: the table shows no %s:\n%s" % (setting, row, table))
            asked = on_terminal([wine_run, zap, "AB000001"], env, until=question)
            if question not in asked:
                failures.append("MBZAP_CONSOLE=%s: the question reads:\n%s" % (setting, asked))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
