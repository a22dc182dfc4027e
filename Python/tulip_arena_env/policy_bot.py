"""A trained policy as an arena bot.

    tulip-arena-bot POLICY --out mybot [--blast N] [--max-bombs N] [--danger]

writes `mybot`, an ordinary bot program: `arena --bot exec:./mybot` starts it
with the host and the port, and it plays every tick by calling the policy on
the observation the environments give. POLICY is `file.py:name` or
`module:name`, naming a callable from an observation dict ({"observation",
"action_mask"}) to an action code 0 to 5. The rules the bot is not sent (the
blast's reach, the bombs per player) must be those the policy was trained on.
"""

from __future__ import annotations

import argparse
import importlib
import importlib.util
import os
import shlex
import socket
import stat
import sys

from . import rules as rules_module
from .protocol import TickMessage, ViewBuilder
from .spaces import ACTIONS, check_action

NAME_LIMIT = 32


def load_policy(spec: str):
    """The callable that `file.py:name` or `module:name` names."""
    source, separator, name = spec.rpartition(":")
    if not separator or not source or not name:
        raise ValueError(f"policy must be file.py:name or module:name, got {spec!r}")
    if source.endswith(".py"):
        module_spec = importlib.util.spec_from_file_location("tulip_arena_policy", source)
        if module_spec is None or not os.path.isfile(source):
            raise ValueError(f"policy: no file {source}")
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
    else:
        module = importlib.import_module(source)
    policy = getattr(module, name, None)
    if not callable(policy):
        raise ValueError(f"policy: {source} has no callable {name!r}")
    return policy


def play(sock, policy, builder: ViewBuilder, name: str):
    """Plays a whole match over a connected socket; returns at the end of the stream."""
    sock.sendall(f"NAME {name}\n".encode())
    stream = sock.makefile("r", encoding="ascii", errors="replace", newline="\n")
    lines = []
    for raw in stream:
        line = raw.rstrip("\r\n")
        if line == "ENDOFROUND":
            builder.end_round()
            lines = []
            continue
        lines.append(line)
        if line != "ENDMAP":
            continue
        observation = builder.observe(TickMessage(lines))
        lines = []
        action = check_action(policy(observation), "the policy's action")
        builder.acted(action)
        # Action 0 is a pass: saying so ends this bot's turn at once instead
        # of holding the tick for its whole length.
        sock.sendall(f"{'WAIT' if action == 0 else ACTIONS[action]}\n".encode())


def run(arguments):
    policy = load_policy(arguments.policy)
    host = arguments.host or os.environ.get("ARENA_HOST", "127.0.0.1")
    port = int(arguments.port or os.environ.get("ARENA_PORT", "54321"))
    builder = ViewBuilder(arguments.blast, arguments.max_bombs, arguments.danger)
    with socket.create_connection((host, port)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        play(sock, policy, builder, arguments.name)


def write_bot(arguments):
    """Writes the bot program: this interpreter, this package, the policy's absolute path."""
    load_policy(arguments.policy)
    source, _, name = arguments.policy.rpartition(":")
    policy = f"{os.path.abspath(source)}:{name}" if source.endswith(".py") else arguments.policy
    command = [sys.executable, "-m", "tulip_arena_env.policy_bot", "run", "--policy", policy,
               "--blast", str(arguments.blast), "--max-bombs", str(arguments.max_bombs), "--name", arguments.name]
    if arguments.danger:
        command.append("--danger")
    script = "#!/bin/sh\n# An arena bot: the policy below, playing over the protocol.\nexec " + \
        " ".join(shlex.quote(part) for part in command) + ' "$@"\n'
    with open(arguments.out, "w", encoding="utf-8") as file:
        file.write(script)
    os.chmod(arguments.out, os.stat(arguments.out).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    print(f"wrote {arguments.out}: play it with  arena --bot exec:{os.path.abspath(arguments.out)} --bot simple")


def parser():
    defaults = rules_module.GameRules()
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--blast", type=int, default=defaults.blast, help="the rules' blast reach (default %(default)s)")
    common.add_argument("--max-bombs", type=int, default=defaults.max_bombs,
                        help="the rules' bombs per player (default %(default)s)")
    common.add_argument("--danger", action="store_true", help="the policy takes the danger plane")
    common.add_argument("--name", default="policy", help="the name the bot announces")
    top = argparse.ArgumentParser(prog="tulip-arena-bot", description=__doc__.split("\n\n")[0])
    commands = top.add_subparsers(dest="command")
    player = commands.add_parser("run", parents=[common], help="play a match (what the written bot runs)")
    player.add_argument("--policy", required=True)
    player.add_argument("host", nargs="?")
    player.add_argument("port", nargs="?")
    return top, common


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    top, common = parser()
    if argv[:1] == ["run"]:
        arguments = top.parse_args(argv)
        run(arguments)
        return 0
    writer = argparse.ArgumentParser(prog="tulip-arena-bot", parents=[common],
                                     description="Writes a bot program that plays POLICY in the arena.")
    writer.add_argument("policy", metavar="POLICY", help="file.py:name or module:name")
    writer.add_argument("--out", required=True, help="the bot program to write")
    arguments = writer.parse_args(argv)
    if len(arguments.name) > NAME_LIMIT:
        writer.error(f"--name: at most {NAME_LIMIT} characters")
    try:
        write_bot(arguments)
    except ValueError as error:
        writer.error(str(error))
    return 0


if __name__ == "__main__":
    sys.exit(main())
