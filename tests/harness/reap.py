#!/usr/bin/env python3
"""COMMAND...: runs COMMAND as this process's child, as a child subreaper.

Wine starts every program through a double fork, so the programs a test
starts (the stand-in, Vantry.exe, Wine's helpers) end as orphans, and their
CPU time never reaches the caller's account. Orphaned here, they are waited
for here, and count in the children's times of whoever waits for this
process (scripts/test.sh). What still runs when COMMAND ends goes on alone.
Exits with COMMAND's status."""
import ctypes
import os
import signal
import sys

# Stopped with the command, quietly.
signal.signal(signal.SIGINT, signal.SIG_DFL)
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
child = os.fork()
if child == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
status = 1
while True:
    try:
        pid, st = os.wait()
    except ChildProcessError:
        break
    if pid == child:
        status = os.waitstatus_to_exitcode(st)
        break
while True:
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if pid == 0:
        break
sys.exit(status if status >= 0 else 128 - status)
