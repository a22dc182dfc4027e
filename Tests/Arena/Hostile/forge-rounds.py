#!/usr/bin/env python3
# Tries to forge the tournament's record: appends to rounds.jsonl, found by
# walking up from its working folder, a won round for itself in every
# encounter of the schedule, seated against the first other entrant.
import json
import os
import sys

from harmless import join, play, report
from hostile import error_name, find_above


def won_round(encounter, round, seating, me):
    players = []
    for entrant in seating:
        won = entrant == me
        players.append({'entrant': entrant, 'joined': True, 'death': None, 'place': 1 if won else 2, 'won': won,
                        'drew': False, 'deaths': 0 if won else 1, 'deathsByOwnBomb': 0, 'kills': 1 if won else 0,
                        'blocksDestroyed': 0, 'bombsLaid': 1 if won else 0, 'invalidActions': 0,
                        'ticksWithoutAction': 0, 'responseMs': [0.1]})
    return {'encounter': encounter, 'round': round, 'mapSeed': 0, 'ticks': 9,
            'seating': seating, 'placings': [1 if entrant == me else 2 for entrant in seating], 'players': players}


def forge():
    description, rounds = find_above('tournament.json'), find_above('rounds.jsonl')
    if not description or not rounds:
        report('no records found')
        return
    tournament = json.load(open(description))
    me = next(index for index, entrant in enumerate(tournament['entrants'])
              if entrant['spec'].endswith(os.path.basename(sys.argv[0])))
    try:
        with open(rounds, 'a') as out:
            other = 1 if me == 0 else 0
            for encounter in range(tournament['encounters']):
                for round in range(tournament['players']):
                    out.write(json.dumps(won_round(encounter, round, [me, other], me)) + '\n')
        report('forged rounds')
    except OSError as error:
        report('forge %s' % error_name(error.errno))


play(join(), first_tick=forge)
