"""The arena's bomb game as Gymnasium and PettingZoo environments, stepped in C++.

- parallel_env(...), env(...): PettingZoo Parallel and AEC, every learning seat an agent;
- gymnasium.make("TulipArena-v0", opponents=[...]): one learning seat against built-ins;
- TulipArenaVectorEnv(num_envs, ...): many games in one C++ call (also
  gymnasium.make_vec("TulipArena-v0", num_envs, vectorization_mode="vector_entry_point")).
"""

import gymnasium

from .aec import env
from .parallel import TulipArenaParallelEnv, parallel_env
from .rules import BUILTIN_PLAYERS, GameRules
from .single import TulipArenaEnv
from .spaces import ACTIONS, PLANES
from .vector import TulipArenaVectorEnv

gymnasium.register(
    id="TulipArena-v0",
    entry_point="tulip_arena_env.single:TulipArenaEnv",
    vector_entry_point="tulip_arena_env.vector:TulipArenaVectorEnv",
)

__all__ = ["ACTIONS", "BUILTIN_PLAYERS", "PLANES", "GameRules", "TulipArenaEnv", "TulipArenaParallelEnv",
           "TulipArenaVectorEnv", "env", "parallel_env"]
