"""A bot's side of the protocol: one tick's message into the observation the environments give."""

from __future__ import annotations

from typing import List, Optional, Tuple

from . import _core


class TickMessage:
    """One message from HEIGHT to ENDMAP: the map, the bot's own tile, the other
    alive players by id and the bombs with their timers."""

    def __init__(self, lines: List[str]):
        self.width = self.height = self.x = self.y = -1
        self.others: List[Tuple[int, int, int]] = []
        self.bombs: List[Tuple[int, int, int]] = []
        self.rows: List[str] = []
        section = None
        for line in lines:
            words = line.split()
            if line in ("PLAYERS", "BOMBS", "MAP"):
                section = line
            elif line in ("ENDPLAYERS", "ENDBOMBS", "ENDMAP"):
                section = None
            elif section == "PLAYERS":
                x, y = words[1].split(",")
                self.others.append((int(words[0]), int(x), int(y)))
            elif section == "BOMBS":
                x, y = words[0].split(",")
                self.bombs.append((int(x), int(y), int(words[1])))
            elif section == "MAP":
                self.rows.append(line)
            elif len(words) == 2 and words[0] in ("HEIGHT", "WIDTH", "X", "Y"):
                setattr(self, words[0].lower(), int(words[1]))
        if len(self.rows) != self.height or min(self.width, self.height, self.x, self.y) < 0:
            raise ValueError("a tick message without its size, its own tile or all its map rows")


class ViewBuilder:
    """Rebuilds what the environment's engine would hold for this bot.

    A bot is told neither its id nor who laid a bomb. Its id is the one missing
    from the first message of the match, where every player is alive (the
    players are then the listed ones and the bot). Its own bombs are those it
    laid, as far as the mask allowed it, while they are still listed.
    """

    def __init__(self, blast: int, max_bombs: int, danger: bool):
        self.blast, self.max_bombs, self.danger = blast, max_bombs, danger
        self.self_id: Optional[int] = None
        self.players = 0
        self._own_bombs: set = set()
        self._last = None

    def end_round(self):
        self._own_bombs.clear()

    def observe(self, message: TickMessage) -> dict:
        if self.self_id is None:
            listed = {player_id for player_id, _x, _y in message.others}
            self.players = len(listed) + 1
            self.self_id = min(set(range(1, self.players + 1)) - listed)
        listed_bombs = {(x, y) for x, y, _timer in message.bombs}
        self._own_bombs &= listed_bombs
        players = [(player_id, 0, 0, False) for player_id in range(1, self.players + 1)]
        players[self.self_id - 1] = (self.self_id, message.x, message.y, True)
        for player_id, x, y in message.others:
            if 1 <= player_id <= self.players:
                players[player_id - 1] = (player_id, x, y, True)
        bombs = [(x, y, timer, self.self_id if (x, y) in self._own_bombs else 0) for x, y, timer in message.bombs]
        planes, mask = _core.encode_view(width=message.width, height=message.height, rows=message.rows,
                                         players=players, bombs=bombs, self_id=self.self_id, blast=self.blast,
                                         max_bombs=self.max_bombs, danger=self.danger)
        self._last = ((message.x, message.y), mask)
        return {"observation": planes, "action_mask": mask}

    def acted(self, action: int):
        """Notes the action sent for the last observation: a bomb the rules accept is ours."""
        position, mask = self._last
        if action == 5 and mask[5]:
            self._own_bombs.add(position)
