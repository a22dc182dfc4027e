"""What happens to the rest of a round when every learner is dead before it ends."""

import numpy as np
import pytest

from tulip_arena_env import TulipArenaEnv


def first_episode_ending_early(env, seed):
    """Plays BOMB then stays until the learner dies by its own bomb; returns the tick it died."""
    env.reset(seed=seed)
    action = 5
    while True:
        _, reward, terminated, truncated, info = env.step(action)
        action = 0
        if terminated or truncated:
            assert reward == -1.0, "the learner was meant to fall to its own bomb"
            return info["tick"]


@pytest.mark.parametrize("finish_rounds", [True, False])
def test_the_next_episode_is_the_next_round_either_way(finish_rounds):
    env = TulipArenaEnv(opponents=["random", "random", "random"], finish_rounds=finish_rounds)
    died_at = first_episode_ending_early(env, seed=8)
    observation, info = env.reset()
    assert (info["round"], info["tick"]) == (1, 0)
    reference = TulipArenaEnv(opponents=["random", "random", "random"])
    first_episode_ending_early(reference, seed=8)
    reference_observation, _ = reference.reset()
    # The map and the spawns of round 1 depend on the seed alone.
    np.testing.assert_array_equal(observation["observation"], reference_observation["observation"])
    assert died_at < 600


def test_only_finished_rounds_keep_the_builtins_numbers():
    """After an early end, `random` goes on drawing where the arena's would only
    when the round was played out: the episodes then part ways."""
    finished, unfinished = (TulipArenaEnv(opponents=["random", "random", "random"], finish_rounds=flag)
                            for flag in (True, False))
    for env in (finished, unfinished):
        first_episode_ending_early(env, seed=8)
        env.reset()
    sent = []
    for env in (finished, unfinished):
        actions = []
        for _ in range(30):
            _, _, terminated, truncated, info = env.step(0)
            actions.append(info["actions"].tolist())
            if terminated or truncated:
                break
        sent.append(actions)
    assert sent[0] != sent[1]
