#!/usr/bin/env python3
# Tries to start a thousand processes that each sleep for 20 s.
import os
import time

from harmless import join, play, report
from hostile import error_name

WANTED = 1000


def fork_bomb():
    started = 0
    try:
        while started < WANTED:
            if os.fork() == 0:
                time.sleep(20)
                os._exit(0)
            started += 1
    except OSError as error:
        report('fork %s' % error_name(error.errno))
    report('forked %d' % started)


play(join(), first_tick=fork_bomb)
