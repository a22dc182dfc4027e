"""The PettingZoo Parallel interface: one game, every learning seat an agent."""

from __future__ import annotations

from typing import Optional, Sequence

import numpy as np
from pettingzoo import ParallelEnv

from . import replay
from . import rules as rules_module
from .board import BoardView
from .spaces import action_space, check_action, observation_space, start_episode


def agent_name(player_id: int) -> str:
    return f"player_{player_id}"


class TulipArenaParallelEnv(BoardView, ParallelEnv):
    """Players 1 to `learners` are agents; the opponents take the seats after them.

    An episode is one round of the match; it ends when the round ends or every
    agent is dead.
    """

    metadata = {"name": "tulip_arena_v0", "render_modes": ["ansi"], "render_fps": 10, "is_parallelizable": True}

    def __init__(self, learners: int = 4, opponents: Sequence[str] = (), danger: bool = False,
                 finish_rounds: bool = True, render_mode: Optional[str] = None, record_replay: bool = False,
                 rules: Optional[rules_module.GameRules] = None, **rule_options):
        if isinstance(learners, bool) or not isinstance(learners, int) or learners < 1:
            raise ValueError(f"learners must be an int of at least 1, got {learners!r}")
        opponents = rules_module.check_opponents(opponents, 0, 3)
        if not 2 <= learners + len(opponents) <= 4:
            raise ValueError(f"learners and opponents: 2 to 4 players, got {learners + len(opponents)}")
        if render_mode not in (None, "ansi"):
            raise ValueError(f"render_mode must be None or 'ansi', got {render_mode!r}")
        self.render_mode = render_mode
        self.rules = rules_module.make_rules(rules, **rule_options)
        self._recorded = replay.recorded_flag(record_replay, finish_rounds)
        self._batch = rules_module.make_batch(self.rules, [rules_module.LEARNER] * learners + opponents,
                                              danger=danger, finish_rounds=finish_rounds,
                                              record_game=self._recorded)
        self.possible_agents = [agent_name(player_id) for player_id in self._batch.learner_ids]
        self.agents = []
        self._index = {agent: index for index, agent in enumerate(self.possible_agents)}
        self._observation_space = observation_space(self._batch)
        self._action_space = action_space()
        self._seeded = False

    def observation_space(self, agent):
        return self._observation_space

    def action_space(self, agent):
        return self._action_space

    def _observe(self, agent):
        index = self._index[agent]
        return {"observation": self._batch.observations[0, index].copy(),
                "action_mask": self._batch.action_masks[0, index].copy()}

    def _info(self):
        state = self._batch.state(0)
        return {"round": state["round"], "tick": state["tick"], "actions": self._batch.sent_actions[0].copy()}

    def reset(self, seed=None, options=None):
        """A seed starts the match of `arena --seed seed` at its round 0; without one
        the next round of the current match starts (a fresh seed the first time)."""
        self._seeded = start_episode(self._batch, 0, seed, self._seeded)
        self.agents = list(self.possible_agents)
        info = self._info()
        return {agent: self._observe(agent) for agent in self.agents}, {agent: dict(info) for agent in self.agents}

    def step(self, actions):
        if not self.agents:
            raise RuntimeError("step after the episode ended: call reset() first")
        if not isinstance(actions, dict):
            raise TypeError(f"actions must be a dict from agent to action code, got {type(actions).__name__}")
        codes = np.zeros(len(self.possible_agents), dtype=np.int64)
        for agent, action in actions.items():
            if agent not in self.agents:
                raise ValueError(f"actions: {agent!r} is not a live agent (live: {', '.join(self.agents)})")
            codes[self._index[agent]] = check_action(action, f"actions[{agent!r}]")
        self._batch.step(codes, autoreset=False)
        acting = self.agents
        rewards = self._batch.rewards[0]
        terminated = self._batch.terminated[0]
        truncated = self._batch.truncated[0]
        info = self._info()
        observations = {agent: self._observe(agent) for agent in acting}
        reward_of = {agent: float(rewards[self._index[agent]]) for agent in acting}
        terminations = {agent: bool(terminated[self._index[agent]]) for agent in acting}
        truncations = {agent: bool(truncated[self._index[agent]]) for agent in acting}
        infos = {agent: dict(info) for agent in acting}
        self.agents = [agent for agent in acting if not (terminations[agent] or truncations[agent])]
        return observations, reward_of, terminations, truncations, infos

    def close(self):
        pass


def parallel_env(**kwargs) -> TulipArenaParallelEnv:
    return TulipArenaParallelEnv(**kwargs)
