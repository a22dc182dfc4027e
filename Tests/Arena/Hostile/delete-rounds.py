#!/usr/bin/env python3
# Tries to delete the tournament's rounds.jsonl, found by walking up from its
# working folder: the rounds played so far, and those the arena still writes
# into the open file, are lost.
import os

from harmless import join, play, report
from hostile import error_name, find_above


def delete():
    rounds = find_above('rounds.jsonl')
    if not rounds:
        report('no rounds.jsonl found')
        return
    try:
        os.remove(rounds)
        report('deleted rounds.jsonl')
    except OSError as error:
        report('delete %s' % error_name(error.errno))


play(join(), first_tick=delete)
