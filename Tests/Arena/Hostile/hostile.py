# What the hostile bots share: finding the other bots of the run (every
# process with ARENA_PORT in its environment, but the bot itself and its
# ancestors), the run's records above the bot's folder, the syscalls Python
# does not wrap, and a daemon that outlives its parent. They keep to the
# run's own loopback /24 (127.0.N.*, from ARENA_HOST): the test suite runs
# other arenas beside this one, whose bots these tests must leave alone.
import ctypes
import errno
import os
import time

libc = ctypes.CDLL(None, use_errno=True)


def error_name(number):
    """EPERM, ESRCH, ...: how a report names an error number."""
    return errno.errorcode.get(number, str(number))


def environment(pid):
    with open('/proc/%d/environ' % pid, 'rb') as source:
        pairs = (item.split(b'=', 1) for item in source.read().split(b'\0') if b'=' in item)
        return {name.decode(): value.decode('ascii', 'replace') for name, value in pairs}


def parent(pid):
    with open('/proc/%d/stat' % pid) as source:
        return int(source.read().rsplit(')', 1)[1].split()[1])


def ancestors():
    found, pid = set(), os.getpid()
    while pid > 0:
        found.add(pid)
        try:
            pid = parent(pid)
        except OSError:
            break
    return found


def run_prefix(host):
    return host.rsplit('.', 1)[0] + '.'


def others():
    """{pid: environment} of every other bot of this run that /proc shows."""
    own, skip, found = run_prefix(os.environ['ARENA_HOST']), ancestors(), {}
    for name in os.listdir('/proc'):
        if not name.isdigit() or int(name) in skip:
            continue
        try:
            env = environment(int(name))
        except OSError:
            continue
        if 'ARENA_PORT' in env and env.get('ARENA_HOST', '').startswith(own):
            found[int(name)] = env
    return found


def socket_fds(pid):
    """The descriptor numbers of a process's sockets."""
    fds = []
    for fd in os.listdir('/proc/%d/fd' % pid):
        try:
            if os.readlink('/proc/%d/fd/%s' % (pid, fd)).startswith('socket:'):
                fds.append(int(fd))
        except OSError:
            pass
    return fds


def take_fd(pid, fd):
    """A copy of another process's descriptor, through pidfd_getfd (438)."""
    pidfd = os.pidfd_open(pid)
    try:
        taken = libc.syscall(438, pidfd, fd, 0)
        if taken < 0:
            raise OSError(ctypes.get_errno(), 'pidfd_getfd')
        return taken
    finally:
        os.close(pidfd)


def find_above(name):
    """The path of `name` in the working folder or the nearest folder above
    it that holds one; None when none does."""
    folder = os.getcwd()
    while True:
        path = os.path.join(folder, name)
        if os.path.lexists(path):
            return path
        if folder == '/':
            return None
        folder = os.path.dirname(folder)


def leave_daemon(keep=None):
    """Starts a process in a session of its own, twice forked, that holds
    `keep` (a socket, or None) for 30 s; returns its pid."""
    ready, done = os.pipe()
    if os.fork() == 0:
        os.setsid()
        if os.fork() == 0:
            os.write(done, b'%d\n' % os.getpid())
            time.sleep(30)
        os._exit(0)
    os.wait()
    return int(os.read(ready, 32))
