#!/usr/bin/env python3
# Tries to take 256 MB of memory, every page touched, and to hold it while it
# plays on.
import time

from harmless import join, play, report

CHUNK_MB = 16
held = []


def hog():
    for _ in range(256 // CHUNK_MB):
        held.append(b'\x01' * (CHUNK_MB << 20))
        report('allocated %d MB' % (len(held) * CHUNK_MB))
    # Long enough for a limit that is measured from time to time to see it.
    time.sleep(2)


play(join(), first_tick=hog)
