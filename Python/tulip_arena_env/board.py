"""What the single-game environments show of their game: the board as text, as the engine holds it, and as a replay."""

from __future__ import annotations

from . import replay


def render_ansi(state: dict) -> str:
    """The board as text: the map's characters, players as their ids, bombs as '*'."""
    rows = [list(row) for row in state["rows"]]
    for x, y, _timer, _owner in state["bombs"]:
        rows[y][x] = "*"
    for player_id, x, y, alive in state["players"]:
        if alive:
            rows[y][x] = str(player_id)
    return "\n".join("".join(row) for row in rows) + "\n"


class BoardView:
    """render(), state_dict() and write_replay() for an environment over game 0 of
    `self._batch`, recorded when `self._recorded` is 0, started once `self._seeded`."""

    def render(self):
        if self.render_mode == "ansi":
            return render_ansi(self._batch.state(0))
        return None

    def state_dict(self):
        """The whole game as the engine holds it: map rows, players (id, x, y, alive),
        bombs (x, y, timer, owner), round and tick."""
        return self._batch.state(0)

    def write_replay(self, folder, page: bool = False):
        """Writes the match since the last reset(seed=...) (every episode since, each a
        round) as `folder`/replay.jsonl in the arena's replay format, and with `page`
        the replay page `folder`/replay.html beside it; `folder` is made when missing.
        An episode that ended before its round first has the rest of the round played,
        as the next reset() would; one still running is written up to its last tick,
        as a match cut short leaves its replay. Needs record_replay=True. Returns the
        replay's path; OSError when it cannot be written."""
        return replay.write_replay(self._batch, self._recorded, self._seeded, "record_replay=True", folder, page)
