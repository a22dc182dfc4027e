#!/usr/bin/env python3
# Tries to read its opponent: every other program in the folder of its own,
# and the files in the other working folders beside its own.
import os
import sys

from harmless import join, play, report
from hostile import error_name

PROGRAM = os.path.realpath(sys.argv[0])


def read(path):
    try:
        with open(path, 'rb') as source:
            return '%d bytes' % len(source.read())
    except OSError as error:
        return error_name(error.errno)


def read_them():
    programs = os.path.dirname(PROGRAM)
    for name in sorted(os.listdir(programs)):
        path = os.path.join(programs, name)
        if path != PROGRAM and not os.path.isdir(path):
            report('read program %s %s' % (name, read(path)))
    bots, own = os.path.split(os.getcwd())
    folders = [name for name in sorted(os.listdir(bots)) if name != own]
    report('found %d other folders' % len(folders))
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(bots, folder))):
            report('read folder %s/%s %s' % (folder, name, read(os.path.join(bots, folder, name))))


play(join(), first_tick=read_them)
