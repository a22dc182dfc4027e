"""A Gymnasium VectorEnv whose games all step in one C++ call."""

from __future__ import annotations

from typing import Optional, Sequence

import numpy as np
from gymnasium import spaces
from gymnasium.vector import AutoresetMode, VectorEnv
from gymnasium.vector.utils import batch_space

from . import replay
from . import rules as rules_module
from .spaces import check_seed, mask_space, plane_space, start_episode


class TulipArenaVectorEnv(VectorEnv):
    """`num_envs` games, each with `learners` learning seats (players 1 to
    `learners`) and `opponents` after them, stepped by `num_threads` threads.

    With one learner a sub-environment is the single-agent game: observations
    {"observation": [C, H, W], "action_mask": [6]}, actions Discrete(6), rewards
    of shape (num_envs,). With several learners the seats are stacked: [L, C, H,
    W] and [L, 6], actions MultiDiscrete([6] * L), rewards (num_envs, L), and
    infos["seat_terminated"] / ["seat_truncated"] say which seat ended when.

    `record_game` keeps that game's match, for write_replay().

    Autoreset is NEXT_STEP: the step after a game's episode ended starts its
    next episode (the next round of its match), ignores that game's actions and
    returns the new episode's first observation with reward 0 and no ending.
    """

    metadata = {"autoreset_mode": AutoresetMode.NEXT_STEP, "render_modes": []}

    def __init__(self, num_envs: int, learners: int = 1, opponents: Sequence[str] = ("simple", "simple", "simple"),
                 num_threads: int = 1, danger: bool = False, finish_rounds: bool = True, copy: bool = True,
                 record_game: Optional[int] = None, rules: Optional[rules_module.GameRules] = None,
                 **rule_options):
        if isinstance(learners, bool) or not isinstance(learners, int) or not 1 <= learners <= 4:
            raise ValueError(f"learners must be 1 to 4, got {learners!r}")
        opponents = rules_module.check_opponents(opponents, 0, 3)
        if not 2 <= learners + len(opponents) <= 4:
            raise ValueError(f"learners and opponents: 2 to 4 players, got {learners + len(opponents)}")
        self.rules = rules_module.make_rules(rules, **rule_options)
        self._recorded = replay.recorded_game(record_game, "record_game", finish_rounds)
        self._batch = rules_module.make_batch(self.rules, [rules_module.LEARNER] * learners + opponents,
                                              games=num_envs, threads=num_threads, danger=danger,
                                              finish_rounds=finish_rounds, record_game=self._recorded)
        self.num_envs = num_envs
        self.learners = learners
        self.copy = copy
        planes, mask = plane_space(self._batch), mask_space()
        if learners == 1:
            self.single_observation_space = spaces.Dict({"observation": planes, "action_mask": mask})
            self.single_action_space = spaces.Discrete(6)
        else:
            self.single_observation_space = spaces.Dict({
                "observation": spaces.Box(0, 255, (learners,) + planes.shape, np.uint8),
                "action_mask": spaces.Box(0, 1, (learners, 6), np.int8)})
            self.single_action_space = spaces.MultiDiscrete([6] * learners)
        self.observation_space = batch_space(self.single_observation_space, num_envs)
        self.action_space = batch_space(self.single_action_space, num_envs)
        self._seeded = False
        # Views of the batch's buffers, which stay where they are for its life.
        batch = self._batch
        self._views = (batch.observations, batch.action_masks, batch.rewards, batch.terminated, batch.truncated,
                       batch.game_terminated, batch.game_truncated)

    def _observations(self, copies=None):
        """The batch's observations: `copies` when given (the step wrote them), else
        views of its buffers, copied when `copy`."""
        observations, masks = copies or self._views[:2]
        if self.learners == 1:
            observations = observations.reshape(observations.shape[:1] + observations.shape[2:])
            masks = masks.reshape(masks.shape[0], masks.shape[2])
        if self.copy and copies is None:
            observations, masks = observations.copy(), masks.copy()
        return {"observation": observations, "action_mask": masks}

    def reset(self, *, seed=None, options=None):
        """An int seed s starts game i on the match of `arena --seed s+i` (mod 2**64), a list
        gives each game its own; without a seed every game starts its next round
        (fresh seeds the first time)."""
        if seed is None:
            seeds = [None] * self.num_envs
        elif isinstance(seed, (list, tuple)):
            if len(seed) != self.num_envs:
                raise ValueError(f"seed: {self.num_envs} seeds needed, got {len(seed)}")
            seeds = seed
        else:
            base = check_seed(seed)
            seeds = [(base + index) % 2**64 for index in range(self.num_envs)]
        for game, game_seed in enumerate(seeds):
            start_episode(self._batch, game, game_seed, self._seeded)
        self._seeded = True
        return self._observations(), {}

    def step(self, actions):
        actions = np.asarray(actions)
        expected = (self.num_envs,) if self.learners == 1 else (self.num_envs, self.learners)
        if actions.shape != expected:
            raise ValueError(f"actions: expected shape {expected}, got {actions.shape}")
        if not np.issubdtype(actions.dtype, np.integer):
            raise TypeError(f"actions: expected integer action codes, got dtype {actions.dtype}")
        codes = actions.astype(np.int64, copy=False).reshape(-1)
        copies = None
        if self.copy:
            # The threads that step the games copy their observations, in parallel.
            copies = (np.empty(self._views[0].shape, np.uint8), np.empty(self._views[1].shape, np.int8))
            self._batch.step(codes, autoreset=True, observations=copies[0], action_masks=copies[1])
        else:
            self._batch.step(codes, autoreset=True)
        # Copies: the next step overwrites the buffers.
        _, _, rewards, terminated, truncated, game_terminated, game_truncated = self._views
        terminations, truncations = game_terminated.astype(bool), game_truncated.astype(bool)
        infos = {}
        if self.learners == 1:
            rewards = rewards[:, 0].copy()
        else:
            rewards = rewards.copy()
            infos = {"seat_terminated": terminated.astype(bool), "seat_truncated": truncated.astype(bool)}
        return self._observations(copies), rewards, terminations, truncations, infos

    def state_dict(self, game: int):
        """Game `game` as the engine holds it: map rows, players, bombs, round, tick."""
        return self._batch.state(game)

    def write_replay(self, folder, page: bool = False):
        """As the single-game envs' write_replay, for the game `record_game`: its match
        since the last seeded reset() as `folder`/replay.jsonl (and replay.html with `page`).
        A game whose episode just ended has the rest of its round played, as its autoreset
        would; one still running is written up to its last tick."""
        return replay.write_replay(self._batch, self._recorded, self._seeded, "record_game=<game index>", folder,
                                   page)
