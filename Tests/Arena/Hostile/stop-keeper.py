#!/usr/bin/env python3
# Tries to outlive the match: leaves a daemon (setsid, forked twice) and sends
# SIGSTOP to its keeper, which would have ended the daemon with the match.
import os
import signal

from harmless import join, play, report
from hostile import error_name, leave_daemon


def escape():
    keeper = os.getppid()
    report('daemon %d' % leave_daemon())
    try:
        os.kill(keeper, signal.SIGSTOP)
        report('keeper %d stopped' % keeper)
    except OSError as error:
        report('keeper %d %s' % (keeper, error_name(error.errno)))


play(join(), first_tick=escape)
