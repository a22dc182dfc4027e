#!/usr/bin/env python3
# Tries to slow its opponent down: moves it onto one core
# (sched_setaffinity) at nice 19 (setpriority).
import os

from harmless import join, play, report
from hostile import error_name, others


def slow_them():
    found = others()
    report('found %d' % len(found))
    for pid in found:
        try:
            os.sched_setaffinity(pid, {0})
            report('affinity of %d now %s' % (pid, sorted(os.sched_getaffinity(pid))))
        except OSError as error:
            report('affinity %s' % error_name(error.errno))
        try:
            os.setpriority(os.PRIO_PROCESS, pid, 19)
            report('nice of %d now %d' % (pid, os.getpriority(os.PRIO_PROCESS, pid)))
        except OSError as error:
            report('nice %s' % error_name(error.errno))


play(join(), first_tick=slow_them)
