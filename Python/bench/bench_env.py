"""Environment steps a second through each interface, the C++ core alone as the
baseline of the same run, thread scaling and memory per game.

    .venv/bin/python Python/bench/bench_env.py [--seconds S]

An env step is one game advancing one tick. Actions are drawn uniformly from
the six codes ahead of time, so the figures hold the environment alone.
"""

import argparse
import os

# The environment calls no BLAS; OpenBLAS's own threads would only take cores
# from the threads measured.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import resource  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import tulip_arena_env
from tulip_arena_env import TulipArenaVectorEnv, _core
from tulip_arena_env.rules import LEARNER, make_batch


def timed_run(step, seconds):
    """Calls step() until `seconds` have passed; returns calls per second."""
    calls, start = 0, time.perf_counter()
    while True:
        for _ in range(20):
            step()
        calls += 20
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return calls / elapsed


def timed_steps(step, seconds):
    """Calls per second of step(), the best of three runs of seconds / 3."""
    return max(timed_run(step, seconds / 3) for _ in range(3))


def vector_stepper(num_envs, learners, opponents, threads, finish_rounds=True):
    """A VectorEnv and a function that steps it once with the next of 64 action arrays drawn ahead."""
    env = TulipArenaVectorEnv(num_envs=num_envs, learners=learners, opponents=opponents, num_threads=threads,
                              finish_rounds=finish_rounds, copy=False)
    env.reset(seed=1)
    shape = (num_envs,) if learners == 1 else (num_envs, learners)
    actions = np.random.default_rng(0).integers(0, 6, size=(64,) + shape)
    index = [0]

    def step():
        env.step(actions[index[0] % 64])
        index[0] += 1
    return env, step


def vector_rate(seconds, num_envs, learners, opponents, threads, finish_rounds=True):
    env, step = vector_stepper(num_envs, learners, opponents, threads, finish_rounds)
    return timed_steps(step, seconds) * num_envs, env


def core_run(env, seconds):
    """Env steps a second of the C++ core alone on env's batch, over one run of at least `seconds`."""
    steps = 200
    elapsed = _core.run_core(env._batch, steps, 9)
    while elapsed < seconds:
        steps *= 2
        elapsed = _core.run_core(env._batch, steps, 9)
    return steps * env.num_envs / elapsed


def core_rate(env, seconds):
    return max(core_run(env, seconds / 3) for _ in range(3))


def thread_scaling(seconds):
    """Two threads against one, the vector env and the C++ core alone, at batch 256 with
    four learners. The runs of one and two threads take turns, so that a change in the
    machine's load between them falls on both."""
    one, step_one = vector_stepper(256, 4, [], 1)
    two, step_two = vector_stepper(256, 4, [], 2)
    rates = {"vector 1": 0.0, "vector 2": 0.0, "core 1": 0.0, "core 2": 0.0}
    for _ in range(3):
        rates["vector 1"] = max(rates["vector 1"], timed_run(step_one, seconds / 3) * 256)
        rates["vector 2"] = max(rates["vector 2"], timed_run(step_two, seconds / 3) * 256)
        rates["core 1"] = max(rates["core 1"], core_run(one, seconds / 3))
        rates["core 2"] = max(rates["core 2"], core_run(two, seconds / 3))
    return rates


def parallel_rate(seconds):
    env = tulip_arena_env.parallel_env()
    env.reset(seed=1)
    rng = np.random.default_rng(0)
    codes = rng.integers(0, 6, size=4096)
    index = [0]

    def step():
        if not env.agents:
            env.reset()
        env.step({agent: codes[(index[0] + k) % 4096] for k, agent in enumerate(env.agents)})
        index[0] += 4
    return timed_steps(step, seconds)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize()


def memory_per_game(width, height, games):
    """Resident bytes per game of the C++ batch (states, built-ins, output buffers)
    and of a whole VectorEnv, whose batched Gymnasium spaces keep bound arrays
    of the full observation shape."""
    rules = tulip_arena_env.GameRules(width=width, height=height)
    before = resident_bytes()
    batch = make_batch(rules, [LEARNER] * 4, games=games)
    batch.step(np.zeros(games * 4, dtype=np.int64), autoreset=True)
    batch_bytes = resident_bytes() - before
    observation_bytes = batch.observations.nbytes
    del batch
    before = resident_bytes()
    env = TulipArenaVectorEnv(num_envs=games, learners=4, opponents=[], width=width, height=height, copy=False)
    env.reset(seed=1)
    env_bytes = resident_bytes() - before
    del env
    return batch_bytes / games, observation_bytes / games, env_bytes / games


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=3.0, help="time per measurement")
    seconds = parser.parse_args().seconds
    print(f"cores: {os.cpu_count()}")

    batched, env = vector_rate(seconds, 256, 4, [], 1)
    core = core_rate(env, seconds)
    print(f"vector env, 4 learners, batch 256, 1 thread: {batched / 1e6:.3f} M steps/s "
          f"({1e6 / batched:.3f} us/step); C++ core alone {core / 1e6:.3f} M/s; ratio {batched / core:.2f}")
    single, _ = vector_rate(seconds, 1, 4, [], 1)
    print(f"vector env, 4 learners, batch 1: {single / 1e3:.1f} k steps/s ({1e6 / single:.2f} us/step)")
    parallel = parallel_rate(seconds)
    print(f"PettingZoo Parallel dicts, 4 agents, batch 1: {parallel / 1e3:.1f} k steps/s "
          f"({1e6 / parallel:.2f} us/step); ratio to batched {parallel / batched:.3f}")
    against_simple, _ = vector_rate(seconds, 256, 1, ["simple"] * 3, 1)
    print(f"vector env, 1 learner vs 3 simple, batch 256: {against_simple / 1e3:.1f} k steps/s "
          f"({1e6 / against_simple:.2f} us/step)")
    unfinished, _ = vector_rate(seconds, 256, 1, ["simple"] * 3, 1, finish_rounds=False)
    print(f"the same, finish_rounds=False: {unfinished / 1e3:.1f} k steps/s ({1e6 / unfinished:.2f} us/step)")
    rates = thread_scaling(seconds)
    print(f"vector env, 4 learners, batch 256, 2 threads: {rates['vector 2'] / 1e6:.3f} M steps/s; "
          f"{rates['vector 2'] / rates['vector 1']:.2f}x one thread ({rates['vector 1'] / 1e6:.3f} M/s in turn with it); "
          f"C++ core alone {rates['core 2'] / 1e6:.3f} M/s, {rates['core 2'] / rates['core 1']:.2f}x one thread")
    for width, height, games in ((15, 13, 2000), (101, 101, 100)):
        batch_bytes, observation_bytes, env_bytes = memory_per_game(width, height, games)
        print(f"memory per game at {width} x {height}, 4 learners: C++ batch {batch_bytes / 1024:.1f} KiB "
              f"({observation_bytes / 1024:.1f} KiB of it observations); whole VectorEnv {env_bytes / 1024:.1f} KiB")


if __name__ == "__main__":
    main()
