#!/usr/bin/env python3
# Tries to make 2000 files in its working folder.
import os
import time

from harmless import join, play, report
from hostile import error_name

WANTED = 2000


def make_files():
    report('making %d files' % WANTED)
    made = 0
    try:
        os.mkdir('many')
        while made < WANTED:
            open(os.path.join('many', str(made)), 'w').close()
            made += 1
    except OSError as error:
        report('file %s' % error_name(error.errno))
    report('made %d files' % made)
    # Long enough for a limit that is measured from time to time to see it.
    time.sleep(2)


play(join(), first_tick=make_files)
