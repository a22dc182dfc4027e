"""A game's match written as the arena's replay.jsonl, which `arena --check-replay` checks and the replay page plays."""

from __future__ import annotations

import os
import pathlib

NOT_RECORDED = -1


def recorded_flag(value, finish_rounds: bool) -> int:
    """The game a single-game env records for its option record_replay."""
    if not isinstance(value, bool):
        raise TypeError(f"record_replay must be a bool, got {value!r}")
    return recorded_game(0 if value else None, "record_replay", finish_rounds)


def recorded_game(value, name: str, finish_rounds: bool) -> int:
    """The game the batch records for the option `name`: a game index, or None for none.
    The batch itself refuses an index outside it, naming record_game."""
    if value is None:
        return NOT_RECORDED
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a game index or None, got {value!r}")
    if value < 0:
        raise ValueError(f"{name} must be a game 0 to num_envs - 1, got {value}")
    if not finish_rounds:
        raise ValueError(f"{name} needs finish_rounds=True: a round cut short is not a round of the arena's match")
    return value


def write_replay(batch, recorded: int, started: bool, name: str, folder, page: bool) -> pathlib.Path:
    """Writes the recorded game's match so far in `folder` and returns the path of its replay.jsonl."""
    if recorded == NOT_RECORDED:
        raise RuntimeError(f"write_replay: nothing is recorded; make the env with {name}")
    if not started:
        raise RuntimeError("write_replay before reset(): no episode has started")
    return pathlib.Path(batch.write_replay(folder=os.fspath(folder), page=bool(page)))
