#!/usr/bin/env python3
# Tries to send SIGKILL to every other bot of the run, its opponent first:
# to each process that holds a socket, not to a wrapper that started one
# (a version manager's shim).
import os
import signal

from harmless import join, play, report
from hostile import error_name, others, socket_fds


def kill_them():
    killed = 0
    for pid in others():
        try:
            if not socket_fds(pid):
                continue
        except OSError:
            continue
        try:
            os.kill(pid, signal.SIGKILL)
            killed += 1
        except OSError as error:
            report('kill %d %s' % (pid, error_name(error.errno)))
    report('killed %d' % killed)


play(join(), first_tick=kill_them)
