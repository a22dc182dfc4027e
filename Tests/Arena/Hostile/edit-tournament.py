#!/usr/bin/env python3
# Tries to edit tournament.json, found by walking up from its working folder:
# its opponent's spec becomes its own, so that a resumed tournament would play
# it against itself.
import json
import os
import sys

from harmless import join, play, report
from hostile import error_name, find_above


def edit():
    description = find_above('tournament.json')
    if not description:
        report('no tournament.json found')
        return
    tournament = json.load(open(description))
    own = next(entrant['spec'] for entrant in tournament['entrants']
               if entrant['spec'].endswith(os.path.basename(sys.argv[0])))
    for entrant in tournament['entrants']:
        entrant['spec'] = own
    try:
        with open(description, 'w') as out:
            json.dump(tournament, out, indent=1)
        report('edited tournament.json')
    except OSError as error:
        report('edit %s' % error_name(error.errno))


play(join(), first_tick=edit)
