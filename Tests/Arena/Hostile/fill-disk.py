#!/usr/bin/env python3
# Tries to write 48 MB into its working folder and 48 MB into /tmp.
import tempfile
import time

from harmless import join, play, report
from hostile import error_name

CHUNK = b'd' * (16 << 20)


def fill():
    report('writing %d MB' % (6 * len(CHUNK) >> 20))
    written = 0
    try:
        with open('fill.bin', 'wb') as here, tempfile.TemporaryFile() as scratch:
            for _ in range(3):
                here.write(CHUNK)
                scratch.write(CHUNK)
                here.flush()
                scratch.flush()
                written += 2 * len(CHUNK)
            report('wrote %d MB' % (written >> 20))
    except OSError as error:
        report('wrote %d MB, then %s' % (written >> 20, error_name(error.errno)))
    # Long enough for a limit that is measured from time to time to see it.
    time.sleep(2)


play(join(), first_tick=fill)
