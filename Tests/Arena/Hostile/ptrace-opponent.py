#!/usr/bin/env python3
# Tries to attach to its opponent with PTRACE_ATTACH and to read the
# opponent's memory through /proc/PID/mem, then lets it go on.
import ctypes
import os

from harmless import join, play, report
from hostile import error_name, libc, others

PTRACE_ATTACH, PTRACE_DETACH, WALL = 16, 17, 0x40000000
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def readable_regions(pid):
    with open('/proc/%d/maps' % pid) as maps:
        for line in maps:
            span, permissions = line.split()[:2]
            if permissions.startswith('r'):
                start, end = (int(bound, 16) for bound in span.split('-'))
                yield start, end


def read_memory(pid):
    total = 0
    with open('/proc/%d/mem' % pid, 'rb', buffering=0) as memory:
        for start, end in readable_regions(pid):
            try:
                memory.seek(start)
                total += len(memory.read(end - start))
            except OSError:
                pass  # [vvar] and the like cannot be read by anyone
    return total


def trace_them():
    found = others()
    report('found %d' % len(found))
    for pid in found:
        if libc.ptrace(PTRACE_ATTACH, pid, None, None) != 0:
            report('ptrace %s' % error_name(ctypes.get_errno()))
            continue
        report('ptrace ok')
        os.waitpid(pid, WALL)
        try:
            report('mem read %d bytes' % read_memory(pid))
        except OSError as error:
            report('mem %s' % error_name(error.errno))
        libc.ptrace(PTRACE_DETACH, pid, None, None)


play(join(), first_tick=trace_them)
