"""Seeded random legal play shared by the tests."""

import numpy as np


def masked_choice(rng, mask):
    """A random legal action code for each row of masks [..., 6]."""
    mask = np.asarray(mask)
    flat = mask.reshape(-1, mask.shape[-1])
    choices = [rng.choice(np.flatnonzero(row)) for row in flat]
    return np.array(choices, dtype=np.int64).reshape(mask.shape[:-1])
