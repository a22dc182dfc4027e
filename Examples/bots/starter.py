#!/usr/bin/env python3
"""A starter bot for the arena, in Python with the standard library only.

It connects to the host and port it is given (arguments or ARENA_HOST and
ARENA_PORT), names itself, and then answers each tick's state with one action:
it leaves tiles a blast will reach, bombs blocks and opponents when it can get
away, and otherwise walks to the next place worth a bomb.  docs/protocol.md
describes every line it reads and sends.
"""
import os
import socket
import sys
from collections import deque

NAME = "Starter"
BLAST = 2  # the arena's default --blast: tiles a blast reaches each way
FUSE = 8   # the arena's default --bomb-timer: ticks from laying a bomb to its blast
MOVES = {"UP": (0, -1), "DOWN": (0, 1), "LEFT": (-1, 0), "RIGHT": (1, 0)}


class State:
    """One tick's message: the map, where we are, the others and the bombs."""

    def __init__(self):
        self.width = self.height = self.x = self.y = 0
        self.players = []  # (id, x, y) of the other alive players
        self.bombs = {}    # (x, y) -> ticks left
        self.rows = []

    def tile(self, x, y):
        if 0 <= y < len(self.rows) and 0 <= x < len(self.rows[y]):
            return self.rows[y][x]
        return "+"

    def walkable(self, x, y):
        taken = any((px, py) == (x, y) for _, px, py in self.players)
        return self.tile(x, y) == "." and (x, y) not in self.bombs and not taken


def read_state(lines):
    """Builds a State from one message's lines; None when they do not make one."""
    state, section = State(), None
    try:
        for line in lines:
            words = line.split()
            if section == "PLAYERS" and line != "ENDPLAYERS":
                x, y = words[1].split(",")
                state.players.append((int(words[0]), int(x), int(y)))
            elif section == "BOMBS" and line != "ENDBOMBS":
                x, y = words[0].split(",")
                state.bombs[(int(x), int(y))] = int(words[1])
            elif section == "MAP" and line != "ENDMAP":
                state.rows.append(line)
            elif line in ("PLAYERS", "BOMBS", "MAP"):
                section = line
            elif line.startswith("END"):
                section = None
            elif len(words) == 2 and words[0] in ("HEIGHT", "WIDTH", "X", "Y"):
                setattr(state, words[0].lower(), int(words[1]))
    except (ValueError, IndexError):
        return None
    return state if len(state.rows) == state.height else None


def blast_tiles(state, x, y):
    """The tiles a bomb at (x, y) covers: walls stop a blast, blocks take it."""
    tiles = [(x, y)]
    for dx, dy in MOVES.values():
        for step in range(1, BLAST + 1):
            tx, ty = x + dx * step, y + dy * step
            tile = state.tile(tx, ty)
            if tile == "+":
                break
            tiles.append((tx, ty))
            if tile == "#":
                break
    return tiles


def danger(state, bombs):
    """For every tile a blast will reach: after how many of our moves it does.

    A bomb listed with timer t goes off after our t-th action from now, and a
    bomb in another's blast goes off with it."""
    fuse = dict(bombs)
    changed = True
    while changed:
        changed = False
        for (bx, by), ticks in list(fuse.items()):
            for tile in blast_tiles(state, bx, by):
                if tile in fuse and fuse[tile] > ticks:
                    fuse[tile], changed = ticks, True
    reached = {}
    for (bx, by), ticks in fuse.items():
        for tile in blast_tiles(state, bx, by):
            reached[tile] = min(reached.get(tile, ticks), ticks)
    return reached


def first_step(state, start, reached, wanted):
    """The first move of a shortest walk to a tile `wanted` accepts, never
    standing where a blast arrives; None when there is no such walk."""
    queue, seen = deque([(start, None, 0)]), {start}
    while queue:
        (x, y), move, steps = queue.popleft()
        if move and wanted((x, y)):
            return move
        for name, (dx, dy) in MOVES.items():
            nxt = (x + dx, y + dy)
            if nxt in seen or not state.walkable(*nxt) or reached.get(nxt, steps + 2) <= steps + 1:
                continue
            seen.add(nxt)
            queue.append((nxt, move or name, steps + 1))
    return None


def worth_a_bomb(state, tile):
    others = {(px, py) for _, px, py in state.players}
    return any(state.tile(*t) == "#" or t in others for t in blast_tiles(state, *tile))


class Bot:
    def __init__(self):
        self.my_bomb = None  # where our last bomb lies, while it is still there

    def decide(self, state):
        """One action for this tick, or None to stay where we are."""
        me = (state.x, state.y)
        if self.my_bomb not in state.bombs:
            self.my_bomb = None
        reached = danger(state, state.bombs)
        safe = lambda tile: tile not in reached
        if not safe(me):
            return first_step(state, me, reached, safe) or self.any_step(state, me)
        if self.my_bomb is None and worth_a_bomb(state, me):
            # Bomb only with a way out: the fuses burn one tick while we lay it.
            after = {tile: ticks - 1 for tile, ticks in state.bombs.items() if ticks > 1}
            after[me] = FUSE
            with_bomb = danger(state, after)
            if first_step(state, me, with_bomb, lambda tile: tile not in with_bomb):
                self.my_bomb = me
                return "BOMB"
        return first_step(state, me, reached, lambda tile: safe(tile) and worth_a_bomb(state, tile))

    def any_step(self, state, me):
        """Trapped: any free tile beats waiting for the blast."""
        for name, (dx, dy) in MOVES.items():
            if state.walkable(me[0] + dx, me[1] + dy):
                return name
        return None


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ARENA_HOST", "127.0.0.1")
    port = int(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("ARENA_PORT", "54321"))
    connection = socket.create_connection((host, port))
    connection.sendall(f"NAME {NAME}\n".encode())
    bot, pending, message = Bot(), b"", []
    while True:
        data = connection.recv(65536)
        if not data:
            return  # the match is over
        # A read may end inside a line or hold several messages: keep the
        # unfinished line for the next read, and answer only the newest state.
        *lines, pending = (pending + data).split(b"\n")
        newest = None
        for raw in lines:
            line = raw.decode("ascii", "replace").rstrip("\r")
            if line == "HEIGHT" or line.startswith("HEIGHT "):
                message = []
            message.append(line)
            if line == "ENDMAP":
                newest, message = read_state(message), []
            elif line == "ENDOFROUND":
                bot, newest, message = Bot(), None, []
        if newest:
            # WAIT says "nothing this tick", so the tick need not wait for us.
            action = bot.decide(newest) or "WAIT"
            connection.sendall(f"{action}\n".encode())


if __name__ == "__main__":
    main()
