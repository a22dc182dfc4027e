"""Policies the bot tests deploy: plain functions of the observation, as a trained one would be."""

import numpy as np


def busy(observation):
    """A deterministic policy that acts every tick it can: a legal action other
    than staying, picked by the planes' contents, so that every input matters."""
    legal = np.flatnonzero(observation["action_mask"][1:]) + 1
    if legal.size == 0:
        return 0
    planes = observation["observation"].astype(np.int64)
    weights = np.arange(1, planes.size + 1, dtype=np.int64).reshape(planes.shape)
    return int(legal[int((planes * weights).sum()) % legal.size])
