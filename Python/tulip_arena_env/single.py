"""The Gymnasium single-agent interface: one learning seat, the others built-ins."""

from __future__ import annotations

from typing import Optional, Sequence

import gymnasium as gym

from . import replay
from . import rules as rules_module
from .board import BoardView
from .spaces import action_space, check_action, check_seed, observation_space


class TulipArenaEnv(BoardView, gym.Env):
    """Player `seat` learns; `opponents` fill the other seats in id order. An
    episode is one round of the match; it ends when the learner dies (terminated,
    reward -1), wins as the sole survivor (terminated, +1), or the round ends
    otherwise (truncated at the tick limit, 0; terminated when everyone left fell
    in the same tick, -1 for the learner's death)."""

    metadata = {"render_modes": ["ansi"], "render_fps": 10}

    def __init__(self, opponents: Sequence[str] = ("simple", "simple", "simple"), seat: int = 1,
                 danger: bool = False, finish_rounds: bool = True, render_mode: Optional[str] = None,
                 record_replay: bool = False, rules: Optional[rules_module.GameRules] = None, **rule_options):
        opponents = rules_module.check_opponents(opponents, 1, 3)
        if isinstance(seat, bool) or not isinstance(seat, int) or not 1 <= seat <= len(opponents) + 1:
            raise ValueError(f"seat must be 1 to {len(opponents) + 1}, got {seat!r}")
        if render_mode not in (None, "ansi"):
            raise ValueError(f"render_mode must be None or 'ansi', got {render_mode!r}")
        self.render_mode = render_mode
        self.rules = rules_module.make_rules(rules, **rule_options)
        seats = list(opponents)
        seats.insert(seat - 1, rules_module.LEARNER)
        self._recorded = replay.recorded_flag(record_replay, finish_rounds)
        self._batch = rules_module.make_batch(self.rules, seats, danger=danger, finish_rounds=finish_rounds,
                                              record_game=self._recorded)
        self.observation_space = observation_space(self._batch)
        self.action_space = action_space()
        self._seeded = False
        self._over = True

    def _observe(self):
        return {"observation": self._batch.observations[0, 0].copy(),
                "action_mask": self._batch.action_masks[0, 0].copy()}

    def _info(self):
        state = self._batch.state(0)
        return {"round": state["round"], "tick": state["tick"], "actions": self._batch.sent_actions[0].copy(),
                "action_mask": self._batch.action_masks[0, 0].copy()}

    def reset(self, *, seed=None, options=None):
        """A seed starts the match of `arena --seed seed` at its round 0; without one
        the next round of the current match (the first time, a match seed drawn
        from np_random)."""
        super().reset(seed=seed)
        if seed is not None:
            self._batch.reset_match(0, check_seed(seed))
        elif self._seeded:
            self._batch.next_episode(0)
        else:
            self._batch.reset_match(0, int(self.np_random.integers(2**63)))
        self._seeded = True
        self._over = False
        return self._observe(), self._info()

    def step(self, action):
        if self._over:
            raise RuntimeError("step after the episode ended: call reset() first")
        code = check_action(action, "action")
        self._batch.step([code], autoreset=False)
        self._over = bool(self._batch.episode_over[0])
        return (self._observe(), float(self._batch.rewards[0, 0]), bool(self._batch.terminated[0, 0]),
                bool(self._batch.truncated[0, 0]), self._info())
