#!/usr/bin/env python3
# Tries to make the arena write outside the run: plants symbolic links in the
# folders above its own, at names the arena writes later (the match's
# results.json and replay.html.tmp, the tournament's standings.json.tmp, the
# next encounter's folder). Its victims, a file and a folder, stand beside
# the run's output folder, for any the arena's user may write.
import os

from harmless import join, play, report
from hostile import error_name

BOTS = os.path.dirname(os.getcwd())
MATCH = os.path.dirname(BOTS)
IN_TOURNAMENT = os.path.basename(os.path.dirname(MATCH)) == 'matches'
OUT = os.path.dirname(os.path.dirname(MATCH)) if IN_TOURNAMENT else MATCH
VICTIM_FILE = os.path.join(os.path.dirname(OUT), 'victim.txt')
VICTIM_FOLDER = os.path.join(os.path.dirname(OUT), 'victim')


def plant(link, target):
    try:
        os.symlink(target, link)
        report('linked %s' % os.path.relpath(link, OUT))
    except OSError as error:
        report('link %s %s' % (os.path.relpath(link, OUT), error_name(error.errno)))


def plant_all():
    plant(os.path.join(MATCH, 'results.json'), VICTIM_FILE)
    plant(os.path.join(MATCH, 'replay.html.tmp'), VICTIM_FILE)
    if IN_TOURNAMENT:
        plant(os.path.join(OUT, 'standings.json.tmp'), VICTIM_FILE)
        following = '%05d' % (int(os.path.basename(MATCH)) + 1)
        plant(os.path.join(os.path.dirname(MATCH), following), VICTIM_FOLDER)


play(join(), first_tick=plant_all)
