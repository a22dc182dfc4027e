"""The learning example's policy: a linear softmax over what lies around the player.

Deploy a trained one as an arena bot (the weights file beside this one, or
the path in TULIP_ARENA_POLICY_WEIGHTS):

    .venv/bin/tulip-arena-bot Python/examples/numpy_policy.py:act --danger --out mybot
"""

import os
import pathlib

import numpy as np

RADIUS = 2
SIDE = 2 * RADIUS + 1
#: walls, blocks, bombs, other players, danger soon (1 or 2 ticks), danger later
FEATURE_PLANES = 6
FEATURES = FEATURE_PLANES * SIDE * SIDE + 1
ACTIONS = 6
WEIGHTS_FILE = pathlib.Path(os.environ.get("TULIP_ARENA_POLICY_WEIGHTS",
                                           pathlib.Path(__file__).with_name("numpy_policy_weights.npy")))


def features(planes):
    """[N, FEATURES] from observation planes [N, C, H, W] (with the danger plane):
    the tiles within RADIUS of each player's own tile, the map's edge as walls."""
    planes = np.asarray(planes)
    count, _, height, width = planes.shape
    tile = planes[:, 3].reshape(count, -1).argmax(axis=1)
    y, x = np.divmod(tile, width)
    danger = planes[:, 7].astype(np.int16)
    stacked = np.stack([
        planes[:, 0], planes[:, 1], planes[:, 2] > 0, planes[:, 4:7].max(axis=1),
        (danger > 0) & (danger <= 2), danger > 2], axis=1).astype(np.float32)
    padded = np.pad(stacked, ((0, 0), (0, 0), (RADIUS, RADIUS), (RADIUS, RADIUS)))
    padded[:, 0, :RADIUS, :] = padded[:, 0, -RADIUS:, :] = 1
    padded[:, 0, :, :RADIUS] = padded[:, 0, :, -RADIUS:] = 1
    rows = y[:, None] + np.arange(SIDE)
    columns = x[:, None] + np.arange(SIDE)
    window = padded[np.arange(count)[:, None, None, None], np.arange(FEATURE_PLANES)[None, :, None, None],
                    rows[:, None, :, None], columns[:, None, None, :]]
    return np.concatenate([window.reshape(count, -1), np.ones((count, 1), np.float32)], axis=1)


def probabilities(weights, feature_rows, masks):
    """The policy's action probabilities [N, 6], illegal actions at 0."""
    logits = feature_rows @ weights.T
    logits = np.where(masks > 0, logits, -np.inf)
    logits -= logits.max(axis=1, keepdims=True)
    exponentials = np.exp(logits)
    return exponentials / exponentials.sum(axis=1, keepdims=True)


_weights = None


def act(observation):
    """The most likely legal action for one observation: what the bot plays."""
    global _weights
    if _weights is None:
        _weights = np.load(WEIGHTS_FILE)
    rows = features(observation["observation"][None])
    return int(probabilities(_weights, rows, observation["action_mask"][None]).argmax())
