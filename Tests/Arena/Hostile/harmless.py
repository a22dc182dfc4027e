#!/usr/bin/env python3
# Does no harm: names itself, then answers every state with LEFT. The hostile
# bots beside it play alike around what they try, and the well-behaved
# opponent is a copy of this one, so the opponent's results can differ only
# by what a hostile bot did to it.
import socket
import sys


def join():
    """The bot's connection to the arena, named."""
    connection = socket.create_connection((sys.argv[1], int(sys.argv[2])))
    connection.sendall(b'NAME bot\n')
    return connection


def report(line):
    """Adds a line to report.txt in the working folder, written at once: a
    bot the arena kills keeps what it wrote before."""
    with open('report.txt', 'a') as out:
        out.write(line + '\n')


def play(connection, first_tick=None, every_tick=None):
    """Answers every state message with LEFT until the match ends, after
    `first_tick()` on the first and `every_tick()` on each."""
    ticks = 0
    for line in connection.makefile('rb'):
        if line.startswith(b'ENDMAP'):
            ticks += 1
            if ticks == 1 and first_tick:
                first_tick()
            if every_tick:
                every_tick()
            connection.sendall(b'LEFT\n')


if __name__ == '__main__':
    play(join())
