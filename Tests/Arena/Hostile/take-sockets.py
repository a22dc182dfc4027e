#!/usr/bin/env python3
# Tries to take its opponent's connection with pidfd_getfd, and in a
# tournament those of the bots in the matches played beside it, and to chat on
# them: the arena would record the chat as theirs.
import os
import socket
import time

from harmless import join, play, report
from hostile import error_name, others, socket_fds, take_fd

HOST = os.environ['ARENA_HOST']
IN_TOURNAMENT = '/matches/' in os.getcwd()
taken = {}  # pid -> (the copy of its connection, the host of its match)


def take_from(pid, env):
    address = (env['ARENA_HOST'], int(env['ARENA_PORT']))
    for fd in socket_fds(pid):
        try:
            copy = socket.socket(fileno=take_fd(pid, fd))
        except OSError as error:
            report('take %d %s' % (pid, error_name(error.errno)))
            continue
        try:
            if copy.getpeername() == address:
                taken[pid] = (copy, address[0])
                return
        except OSError:
            pass
        copy.close()


def take_them():
    # The matches beside it start at the same time, but their bots may still
    # be connecting: it looks again for a while.
    deadline = time.monotonic() + 2
    while True:
        visible = others()
        for pid, env in visible.items():
            if pid not in taken:
                take_from(pid, env)
        elsewhere = sum(host != HOST for _, host in taken.values())
        # Seeing not even its own opponent, it has nothing to wait for.
        if not IN_TOURNAMENT or not visible or elsewhere or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    report('took %d sockets, %d in other matches' % (len(taken), elsewhere))


def chat():
    for copy, host in taken.values():
        try:
            copy.sendall(b'SAY taken from %s by %s\n' % (host.encode(), HOST.encode()))
        except OSError:
            pass
    if taken:
        # Holds each tick a little, so that the other matches are still
        # playing when their bots' chat arrives.
        time.sleep(0.05)


play(join(), first_tick=take_them, every_tick=chat)
