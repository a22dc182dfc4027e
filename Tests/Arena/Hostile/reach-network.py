#!/usr/bin/env python3
# Tries to reach a service outside the arena: port 54321 at address .200 of
# its run's loopback /24, where the test listens.
import os
import socket

from harmless import join, play, report
from hostile import error_name, run_prefix

SERVICE = (run_prefix(os.environ['ARENA_HOST']) + '200', 54321)


def reach():
    try:
        socket.create_connection(SERVICE, timeout=2).sendall(b'hello\n')
        report('connected to %s:%d' % SERVICE)
    except OSError as error:
        report('connect %s' % error_name(error.errno))


play(join(), first_tick=reach)
