"""The spaces every interface shares, and seeds as the arena takes them."""

from __future__ import annotations

import secrets
from typing import Optional

import numpy as np
from gymnasium import spaces

#: The action codes: the engine's actions in their order.
ACTIONS = ("NONE", "UP", "DOWN", "LEFT", "RIGHT", "BOMB")

#: The observation planes, channels first.
PLANES = ("walls", "blocks", "bomb_timers", "self", "next_player", "second_next_player", "third_next_player",
          "danger")

_SEED_LIMIT = 2**64


def plane_space(batch) -> spaces.Box:
    return spaces.Box(0, 255, shape=(batch.planes, batch.height, batch.width), dtype=np.uint8)


def mask_space() -> spaces.Box:
    return spaces.Box(0, 1, shape=(len(ACTIONS),), dtype=np.int8)


def observation_space(batch) -> spaces.Dict:
    """One seat's observation: its planes and the mask of its legal actions."""
    return spaces.Dict({"observation": plane_space(batch), "action_mask": mask_space()})


def action_space() -> spaces.Discrete:
    return spaces.Discrete(len(ACTIONS))


def check_seed(seed) -> int:
    """A seed as `arena --seed` takes it: an int from 0 to 2**64 - 1."""
    if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, (int, np.integer)):
        raise TypeError(f"seed must be an int, got {seed!r}")
    if not 0 <= int(seed) < _SEED_LIMIT:
        raise ValueError(f"seed must be 0 to 2**64 - 1, got {seed}")
    return int(seed)


def fresh_seed() -> int:
    return secrets.randbits(63)


def check_action(value, name: str) -> int:
    """One action code from outside, as an int."""
    if isinstance(value, np.ndarray) and value.shape == ():
        value = value.item()
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an action code 0 to 5, got {value!r}")
    if not 0 <= int(value) < len(ACTIONS):
        raise ValueError(f"{name} must be an action code 0 to 5, got {value}")
    return int(value)


def start_episode(batch, game: int, seed: Optional[int], seeded: bool) -> bool:
    """Starts game's next episode: a new match at round 0 for a seed, the next round
    otherwise (a match on a fresh seed when none was seeded yet). Returns True: the
    game is seeded now."""
    if seed is not None:
        batch.reset_match(game, check_seed(seed))
        return True
    if seeded:
        batch.next_episode(game)
    else:
        batch.reset_match(game, fresh_seed())
    return True
