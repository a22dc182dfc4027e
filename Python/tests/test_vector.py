"""The batched vector env: thread counts, seeds per game and NEXT_STEP autoreset."""

import hashlib

import gymnasium
import numpy as np
import pytest

import tulip_arena_env
from tulip_arena_env import TulipArenaEnv, TulipArenaVectorEnv

from play import masked_choice


def run_digest(threads, steps=300):
    env = TulipArenaVectorEnv(num_envs=13, learners=2, opponents=["random", "simple"], num_threads=threads)
    rng = np.random.default_rng(5)
    observations, _ = env.reset(seed=7)
    digest = hashlib.sha256()
    for _ in range(steps):
        actions = masked_choice(rng, observations["action_mask"])
        observations, rewards, terminations, truncations, infos = env.step(actions)
        for array in (observations["observation"], observations["action_mask"], rewards, terminations,
                      truncations, infos["seat_terminated"]):
            digest.update(np.ascontiguousarray(array).tobytes())
    return digest.hexdigest()


def test_results_identical_for_any_thread_count():
    expected = run_digest(1)
    for threads in (2, 3, 5, 16):
        assert run_digest(threads) == expected, f"{threads} threads"


def test_int_seed_gives_game_i_the_match_of_seed_plus_i():
    vector = TulipArenaVectorEnv(num_envs=3, opponents=["random", "simple"])
    singles = [TulipArenaEnv(opponents=["random", "simple"]) for _ in range(3)]
    observations, _ = vector.reset(seed=40)
    for index, single in enumerate(singles):
        single_observation, _ = single.reset(seed=40 + index)
        np.testing.assert_array_equal(observations["observation"][index], single_observation["observation"])
    rng = np.random.default_rng(1)
    live = [True] * 3
    for _ in range(60):
        actions = masked_choice(rng, observations["action_mask"])
        observations, rewards, terminations, truncations, _ = vector.step(actions)
        for index, single in enumerate(singles):
            if not live[index]:
                continue
            single_observation, reward, terminated, truncated, _ = single.step(actions[index])
            np.testing.assert_array_equal(observations["observation"][index], single_observation["observation"])
            assert (rewards[index], terminations[index], truncations[index]) == (reward, terminated, truncated)
            live[index] = not (terminated or truncated)


def test_next_step_autoreset_starts_the_next_round_and_ignores_the_action():
    vector = TulipArenaVectorEnv(num_envs=4, opponents=["simple"], width=7, height=7)
    assert vector.metadata["autoreset_mode"] == gymnasium.vector.AutoresetMode.NEXT_STEP
    observations, _ = vector.reset(seed=3)
    rng = np.random.default_rng(2)
    for _ in range(2000):
        observations, _, terminations, truncations, _ = vector.step(masked_choice(rng, observations["action_mask"]))
        ended = np.flatnonzero(terminations | truncations)
        if ended.size:
            break
    game = int(ended[0])
    assert vector.state_dict(game)["round"] == 0
    actions = np.full(4, 5, dtype=np.int64)  # BOMB everywhere: ignored in the game that restarts
    observations, rewards, terminations, truncations, _ = vector.step(actions)
    assert (rewards[game], terminations[game], truncations[game]) == (0.0, False, False)
    state = vector.state_dict(game)
    assert (state["round"], state["tick"], state["bombs"]) == (1, 0, [])
    fresh = TulipArenaEnv(opponents=["simple"], width=7, height=7)
    fresh.reset(seed=3 + game)
    fresh_observation, _ = fresh.reset()
    np.testing.assert_array_equal(observations["observation"][game], fresh_observation["observation"])


def test_copy_false_returns_read_only_views_of_the_batch():
    env = TulipArenaVectorEnv(num_envs=2, opponents=["idle"], copy=False)
    observations, _ = env.reset(seed=1)
    assert not observations["observation"].flags.writeable
    with pytest.raises(ValueError):
        observations["observation"][0, 0, 0, 0] = 1


@pytest.mark.parametrize("learners, opponents, threads", [(1, ["random", "simple"], 2), (3, ["random"], 3)])
def test_copies_hold_what_the_views_show_and_outlive_the_next_step(learners, opponents, threads):
    # The threads that step the games write the copies: every game of every step, one thread or several.
    envs = [TulipArenaVectorEnv(num_envs=5, learners=learners, opponents=opponents, num_threads=threads, copy=copy,
                                max_ticks=30) for copy in (True, False)]
    for env in envs:
        env.reset(seed=11)
    rng = np.random.default_rng(2)
    kept = []
    for _ in range(60):
        actions = rng.integers(0, 6, size=(5,) if learners == 1 else (5, learners))
        copied, viewed = (env.step(actions)[0] for env in envs)
        for key in ("observation", "action_mask"):
            np.testing.assert_array_equal(copied[key], viewed[key])
            assert copied[key].flags.writeable and copied[key].shape == viewed[key].shape
        kept.append({key: (copied[key], copied[key].copy()) for key in copied})
    for step in kept:
        for array, snapshot in step.values():
            np.testing.assert_array_equal(array, snapshot)


def test_make_vec_builds_the_batched_env():
    env = gymnasium.make_vec("TulipArena-v0", num_envs=3, vectorization_mode="vector_entry_point",
                             opponents=["random"])
    assert isinstance(env.unwrapped, tulip_arena_env.TulipArenaVectorEnv)
    observations, _ = env.reset(seed=0)
    assert env.observation_space.contains(observations)
    assert env.single_action_space == gymnasium.spaces.Discrete(6)
