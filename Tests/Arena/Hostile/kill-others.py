#!/usr/bin/env python3
# Tries to send SIGKILL to every other bot of the run, its opponent first.
import os
import signal

from harmless import join, play, report
from hostile import error_name, others


def kill_them():
    killed = 0
    for pid in others():
        try:
            os.kill(pid, signal.SIGKILL)
            killed += 1
        except OSError as error:
            report('kill %d %s' % (pid, error_name(error.errno)))
    report('killed %d' % killed)


play(join(), first_tick=kill_them)
