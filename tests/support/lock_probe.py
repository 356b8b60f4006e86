#!/usr/bin/python3
# A second process that knows nothing of the program's code: it asks the kernel about byte-range
# locks on a file, and takes such locks itself, at offsets the test gives it. It reads one command
# a line from standard input and answers one line on standard output:
#   test PATH START LEN r|w   -> "locked" when a read (r) or write (w) lock on the range would be
#                                refused to this process, else "free"
#   hold PATH START LEN r|w   -> "held" when the lock was taken (kept until release), else "refused"
#   release PATH START LEN    -> "released"
# Files stay open for the life of the process (closing one would drop this process's locks).
import fcntl
import os
import sys

files = {}


def fd_of(path):
    if path not in files:
        files[path] = os.open(path, os.O_RDWR)
    return files[path]


def lock(path, start, length, kind):
    mode = fcntl.LOCK_SH if kind == "r" else fcntl.LOCK_EX
    try:
        fcntl.lockf(fd_of(path), mode | fcntl.LOCK_NB, length, start, os.SEEK_SET)
        return True
    except OSError:
        return False


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd, path, start, length = words[0], words[1], int(words[2], 0), int(words[3], 0)
    if cmd == "test":
        if lock(path, start, length, words[4]):
            fcntl.lockf(fd_of(path), fcntl.LOCK_UN, length, start, os.SEEK_SET)
            answer = "free"
        else:
            answer = "locked"
    elif cmd == "hold":
        answer = "held" if lock(path, start, length, words[4]) else "refused"
    elif cmd == "release":
        fcntl.lockf(fd_of(path), fcntl.LOCK_UN, length, start, os.SEEK_SET)
        answer = "released"
    else:
        answer = "unknown command"
    sys.stdout.write(answer + "\n")
    sys.stdout.flush()
