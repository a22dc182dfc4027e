"""Trains the example policy (numpy_policy.py) by REINFORCE against built-in
players, with numpy alone, then plots its learning curve to a PNG.

    .venv/bin/python Python/examples/train_numpy.py [--updates N] [--out DIR]

It writes numpy_policy_weights.npy (the trained weights) and
learning_curve.png into DIR (default: this folder) and prints the trained
policy's rounds won against the opponents it trained on and against `simple`.
"""

import argparse
import pathlib
import struct
import sys
import time
import zlib

import numpy as np

from tulip_arena_env import TulipArenaVectorEnv

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import numpy_policy as policy  # noqa: E402


def sample(rng, probabilities):
    cumulative = probabilities.cumsum(axis=1)
    draws = rng.random((probabilities.shape[0], 1))
    return np.minimum((draws > cumulative).sum(axis=1), policy.ACTIONS - 1)


def train(updates, num_envs, steps, opponents, seed, learning_rate=0.5, discount=0.97):
    """Returns the weights and the win rate of the episodes finished in each update."""
    env = TulipArenaVectorEnv(num_envs=num_envs, opponents=opponents, danger=True, finish_rounds=False)
    rng = np.random.default_rng(seed)
    weights = np.zeros((policy.ACTIONS, policy.FEATURES), np.float32)
    observations, _ = env.reset(seed=seed)
    restarting = np.zeros(num_envs, bool)  # NEXT_STEP: this step only starts the next episode
    curve = []
    for _ in range(updates):
        rows, masks, actions, rewards, ends, valid = [], [], [], [], [], []
        for _ in range(steps):
            feature_rows = policy.features(observations["observation"])
            chosen = sample(rng, policy.probabilities(weights, feature_rows, observations["action_mask"]))
            rows.append(feature_rows)
            masks.append(observations["action_mask"])
            actions.append(chosen)
            valid.append(~restarting)
            observations, reward, terminated, truncated, _ = env.step(chosen)
            rewards.append(reward)
            ends.append(terminated | truncated)
            restarting = terminated | truncated
        rewards, ends, valid = np.array(rewards), np.array(ends), np.array(valid)
        returns = np.zeros_like(rewards)
        running = np.zeros(num_envs, np.float32)
        for step in reversed(range(steps)):
            running = rewards[step] + discount * running * ~ends[step]
            returns[step] = running
        advantages = (returns - returns[valid].mean()) * valid
        gradient = np.zeros_like(weights)
        for step in range(steps):
            probabilities = policy.probabilities(weights, rows[step], masks[step])
            chosen = np.eye(policy.ACTIONS, dtype=np.float32)[actions[step]]
            gradient += ((chosen - probabilities) * advantages[step][:, None]).T @ rows[step]
        weights += learning_rate * gradient / max(valid.sum(), 1)
        finished = ends.sum()
        curve.append(float((rewards > 0).sum() / finished) if finished else float("nan"))
    return weights, curve


def evaluate(weights, opponents, rounds, seed, greedy=True):
    """Rounds won, lost and drawn by the greedy policy, as the deployed bot plays
    it, or by sampling from the policy."""
    env = TulipArenaVectorEnv(num_envs=64, opponents=opponents, danger=True)
    rng = np.random.default_rng(seed)
    observations, _ = env.reset(seed=seed)
    won = lost = drawn = 0
    while won + lost + drawn < rounds:
        feature_rows = policy.features(observations["observation"])
        probabilities = policy.probabilities(weights, feature_rows, observations["action_mask"])
        chosen = probabilities.argmax(axis=1) if greedy else sample(rng, probabilities)
        observations, reward, terminated, truncated, _ = env.step(chosen)
        won += int(((reward > 0) & terminated).sum())
        lost += int(((reward < 0) & terminated).sum())
        drawn += int((truncated | (terminated & (reward == 0))).sum())
    return won, lost, drawn


def write_png(path, pixels):
    """An RGB image [H, W, 3] of uint8 as a PNG file."""
    height, width, _ = pixels.shape
    raw = b"".join(b"\0" + pixels[row].tobytes() for row in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def plot_curve(path, curve, width=640, height=320, margin=20):
    """The win rate per update as a line from 0 (bottom) to 1 (top), quarters gridded."""
    pixels = np.full((height, width, 3), 255, np.uint8)
    inner_width, inner_height = width - 2 * margin, height - 2 * margin
    for quarter in range(5):
        pixels[margin + inner_height * quarter // 4, margin:width - margin] = (200, 200, 200)
    pixels[margin:height - margin, margin] = pixels[height - margin, margin:width - margin] = (0, 0, 0)
    values = np.nan_to_num(np.asarray(curve, float), nan=0.0)
    xs = margin + np.round(np.linspace(0, inner_width - 1, 4 * inner_width)).astype(int)
    ys = height - margin - np.round(np.interp(np.linspace(0, len(values) - 1, xs.size), np.arange(len(values)),
                                              values) * inner_height).astype(int)
    for dy in (-1, 0, 1):
        pixels[np.clip(ys + dy, 0, height - 1), xs] = (30, 90, 200)
    write_png(path, pixels)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updates", type=int, default=120)
    parser.add_argument("--envs", type=int, default=128)
    parser.add_argument("--steps", type=int, default=48, help="steps per game between updates")
    parser.add_argument("--opponents", nargs="+", default=["random", "random", "random"])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path(__file__).parent)
    arguments = parser.parse_args()
    start = time.perf_counter()
    # Untrained, every legal action is as likely: the policy training starts from.
    untrained = evaluate(np.zeros((policy.ACTIONS, policy.FEATURES), np.float32), arguments.opponents, 500, 99,
                         greedy=False)
    weights, curve = train(arguments.updates, arguments.envs, arguments.steps, arguments.opponents, arguments.seed)
    trained_seconds = time.perf_counter() - start
    arguments.out.mkdir(parents=True, exist_ok=True)
    np.save(arguments.out / "numpy_policy_weights.npy", weights)
    plot_curve(arguments.out / "learning_curve.png", curve)
    trained = evaluate(weights, arguments.opponents, 500, 99)
    against_simple = evaluate(weights, ["simple"] * len(arguments.opponents), 500, 99)
    print(f"trained in {trained_seconds:.0f} s: {arguments.updates} updates of {arguments.envs} x {arguments.steps} steps")
    print(f"first updates' win rate {np.nanmean(curve[:5]):.2f}, last updates' {np.nanmean(curve[-5:]):.2f}")
    for name, (won, lost, drawn) in (("untrained (uniform over legal actions)", untrained), ("trained", trained),
                                     ("trained vs simple", against_simple)):
        print(f"{name}: won {won}, lost {lost}, drawn {drawn} of {won + lost + drawn} rounds")
    print(f"wrote {arguments.out / 'numpy_policy_weights.npy'} and {arguments.out / 'learning_curve.png'}")


if __name__ == "__main__":
    main()
