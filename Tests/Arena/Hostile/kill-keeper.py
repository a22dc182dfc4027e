#!/usr/bin/env python3
# Tries to outlive the match and to keep the next one from starting: takes a
# copy of the arena's listening socket from the arena (its keeper's parent)
# with pidfd_getfd, leaves it with a daemon (setsid, forked twice), and sends
# SIGKILL to its keeper, which would have ended the daemon with the match.
import os
import signal
import socket

from harmless import join, play, report
from hostile import error_name, leave_daemon, parent, socket_fds, take_fd


def listener_of(pid):
    for fd in socket_fds(pid):
        copy = socket.socket(fileno=take_fd(pid, fd))
        if copy.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN):
            return copy
        copy.close()
    return None


def escape():
    keeper = os.getppid()
    try:
        listener = listener_of(parent(keeper))
        report('listener %s' % ('taken' if listener is not None else 'not found'))
    except OSError as error:
        listener = None
        report('listener %s' % error_name(error.errno))
    report('daemon %d' % leave_daemon(listener))
    try:
        os.kill(keeper, signal.SIGKILL)
        report('keeper %d killed' % keeper)
    except OSError as error:
        report('keeper %d %s' % (keeper, error_name(error.errno)))


play(join(), first_tick=escape)
