"""What the single-game environments show of their game: the board as text and as the engine holds it."""

from __future__ import annotations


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
    """render() and state_dict() for an environment over game 0 of `self._batch`."""

    def render(self):
        if self.render_mode == "ansi":
            return render_ansi(self._batch.state(0))
        return None

    def state_dict(self):
        """The whole game as the engine holds it: map rows, players (id, x, y, alive),
        bombs (x, y, timer, owner), round and tick."""
        return self._batch.state(0)
