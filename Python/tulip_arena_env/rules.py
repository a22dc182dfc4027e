"""Every rule of an arena match as one set of options, with the arena's defaults.

This module is the package's only place that knows the rules and the players:
the environments hand it their keyword arguments and get back a checked
GameRules, and the engine is built from that alone.
"""

from __future__ import annotations

import dataclasses
import os
from typing import Optional, Sequence

from . import _core

#: The engine's rule numbers from the arena's own table, by option name
#: ("--max-ticks" is max_ticks): each row's default, range and help.
RULE_KNOBS = {knob["flag"][2:].replace("-", "_"): knob for knob in _core.rule_knobs()}
_SEARCH_BUDGET, _SEARCH_BUDGET_LOW, _SEARCH_BUDGET_HIGH = _core.search_budget()

#: The arena's generated map when no --map or --blocks is given.
DEFAULT_WIDTH, DEFAULT_HEIGHT, DEFAULT_BLOCKS = _core.map_defaults()

#: The built-in players, from the arena's registry, weakest first; "search"
#: takes the search budget.
BUILTIN_PLAYERS = tuple(_core.builtin_players())
LEARNER = "learner"


@dataclasses.dataclass(frozen=True)
class GameRules:
    """The arena's options that shape a round (`arena --help` names them alike)."""

    width: int = DEFAULT_WIDTH            #: --map WxH
    height: int = DEFAULT_HEIGHT
    blocks: float = DEFAULT_BLOCKS        #: --blocks
    map_file: Optional[str] = None        #: --map-file: a drawn map instead of generated ones
    bomb_timer: int = RULE_KNOBS["bomb_timer"]["default"]  #: --bomb-timer
    blast: int = RULE_KNOBS["blast"]["default"]            #: --blast
    max_bombs: int = RULE_KNOBS["max_bombs"]["default"]    #: --max-bombs
    max_ticks: int = RULE_KNOBS["max_ticks"]["default"]    #: --max-ticks
    search_budget: int = _SEARCH_BUDGET                    #: --search-budget

    def __post_init__(self):
        for name in ("width", "height", "search_budget", *RULE_KNOBS):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"{name} must be an int, got {value!r}")
        if isinstance(self.blocks, bool) or not isinstance(self.blocks, (int, float)):
            raise TypeError(f"blocks must be a number, got {self.blocks!r}")
        ranges = {name: (knob["low"], knob["high"]) for name, knob in RULE_KNOBS.items()}
        ranges["search_budget"] = (_SEARCH_BUDGET_LOW, _SEARCH_BUDGET_HIGH)
        for name, (low, high) in ranges.items():
            if not low <= getattr(self, name) <= high:
                raise ValueError(f"{name} must be {low} to {high}, got {getattr(self, name)}")
        if not 0.0 <= self.blocks <= 1.0:
            raise ValueError(f"blocks must be 0 to 1, got {self.blocks}")
        if self.map_file is None:
            for name in ("width", "height"):
                if not 5 <= getattr(self, name) <= 1000:
                    raise ValueError(f"{name} must be 5 to 1000 for a generated map, got {getattr(self, name)}")

    def map_text(self, players: int) -> Optional[str]:
        """The drawn map's text, checked for `players` spawns; None for generated maps."""
        if self.map_file is None:
            return None
        try:
            with open(os.fspath(self.map_file), encoding="utf-8") as file:
                text = file.read()
        except OSError as error:
            raise ValueError(f"map_file: cannot read {self.map_file}: {error.strerror}") from None
        _core.validate_map(text, players)
        return text


def make_rules(rules: Optional[GameRules] = None, **options) -> GameRules:
    """A GameRules from a given one and/or keyword options; unknown names raise TypeError."""
    base = rules if rules is not None else GameRules()
    if not isinstance(base, GameRules):
        raise TypeError(f"rules must be a GameRules, got {type(base).__name__}")
    known = {field.name for field in dataclasses.fields(GameRules)}
    unknown = sorted(set(options) - known)
    if unknown:
        raise TypeError(f"unknown rule option {unknown[0]!r} (known: {', '.join(sorted(known))})")
    return dataclasses.replace(base, **options)


def check_opponents(opponents: Sequence[str], least: int, most: int) -> list:
    """The opponents as a list of built-ins, `least` to `most` of them: names, with settings as the arena
    takes them ("search:budget=400")."""
    if isinstance(opponents, str) or not isinstance(opponents, Sequence):
        raise TypeError(f"opponents must be a list of names, got {opponents!r}")
    for name in opponents:
        if isinstance(name, str) and name.partition(":")[0] in BUILTIN_PLAYERS and not _core.is_builtin(name):
            raise ValueError(f"opponents: {_core.spec_problem(name)}")
        if not isinstance(name, str) or not _core.is_builtin(name):
            raise ValueError(f"opponents: unknown player {name!r} (one of {', '.join(BUILTIN_PLAYERS)})")
    if not least <= len(opponents) <= most:
        raise ValueError(f"opponents: {least} to {most} players, got {len(opponents)}")
    return list(opponents)


def make_batch(rules: GameRules, seats: Sequence[str], games: int = 1, threads: int = 1, danger: bool = False,
               finish_rounds: bool = True, record_game: int = -1):
    """The C++ batch of `games` games with these rules and seats (LEARNER or a built-in, in id order).
    With `finish_rounds` the rest of a round whose learners are all dead is played
    out before the next episode, so that episode r stays round r of `arena --seed`.
    Game `record_game` (none for -1) keeps its match to be written as a replay."""
    for name, value in (("num_envs", games), ("num_threads", threads)):
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"{name} must be an int, got {value!r}")
    return _core.GameBatch(
        seats=list(seats), games=games, threads=threads, width=rules.width, height=rules.height,
        blocks=float(rules.blocks), map_text=rules.map_text(len(seats)),
        rules={knob["flag"]: getattr(rules, name) for name, knob in RULE_KNOBS.items()},
        search_budget=rules.search_budget, danger=bool(danger), finish_rounds=bool(finish_rounds),
        record_game=record_game)
