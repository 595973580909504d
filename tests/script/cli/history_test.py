#!/usr/bin/env python3
"""kavlo at a terminal: lines typed enter ~/.kavlo_history, a new session
reads them back (the up arrow recalls the last one), the file keeps at most
1000 lines, and Tab completes global names. Driven through a
pseudo-terminal under a temporary HOME."""
import os
import pty
import select
import sys
import tempfile
import time

KAVLO = os.path.abspath(sys.argv[1])
UP = "\x1b[A"


def session(home, keys):
    """Runs kavlo on a terminal, typing each string of keys after the next
    prompt; returns everything the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["HOME"] = home
        os.environ["TERM"] = "dumb"
        os.environ.pop("INPUTRC", None)
        os.execv(KAVLO, [KAVLO])
    shown = b""

    def read_until(marker, timeout=20):
        nonlocal shown
        end = time.time() + timeout
        while marker not in shown and time.time() < end:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    shown += os.read(fd, 4096)
                except OSError:
                    break
        return marker in shown

    def wait_prompts(n):
        end = time.time() + 60
        while shown.count(b"kavlo> ") < n and time.time() < end:
            read_until(b"\x00", 0.2)

    for i, k in enumerate(keys):
        wait_prompts(i + 1)
        os.write(fd, k.encode())
    wait_prompts(len(keys) + 1)
    os.write(fd, b"\x04")
    end = time.time() + 60
    while time.time() < end:
        read_until(b"\x00", 0.2)
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        failures.append("kavlo did not end at end of input")
    os.close(fd)
    return shown.decode(errors="replace")


failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


with tempfile.TemporaryDirectory() as home:
    out = session(home, ['x = 6 * 7\r', '\r', 'print("answer", x)\r'])
    path = os.path.join(home, ".kavlo_history")
    check(os.path.exists(path), "history file written")
    lines = open(path).read().split("\n") if os.path.exists(path) else []
    check('x = 6 * 7' in lines and 'print("answer", x)' in lines, "typed lines saved: %r" % lines)
    check("" not in lines[:-1], "empty line not saved: %r" % lines)

    out = session(home, ['x = 5\r', UP + UP + '\r'])
    check("answer\t5" in out, "history read back, up arrow recalls a line: %r" % out[-300:])

    out = session(home, ['nel_lo\t\r'])
    check("nel_load" in out, "Tab completes a global name: %r" % out[-300:])

    with open(path, "w") as f:
        f.write("".join("y = %d\n" % i for i in range(1500)))
    session(home, ['z = 1\r'])
    lines = [l for l in open(path).read().split("\n") if l]
    check(len(lines) <= 1000 and lines[-1] == "z = 1", "history kept to 1000 lines: %d" % len(lines))

for f in failures:
    print("FAIL", f)
print("%d passed, %d failed" % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
