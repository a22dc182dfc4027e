"""The numpy learning example learns: its trained policy wins more rounds than the one it starts from."""

import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "train_numpy.py"


def test_training_beats_the_starting_policy_and_plots_the_curve(tmp_path):
    finished = subprocess.run([sys.executable, str(EXAMPLE), "--updates", "40", "--envs", "64", "--out", str(tmp_path)],
                              capture_output=True, text=True, timeout=300, check=True)
    results = {}
    for line in finished.stdout.splitlines():
        if " won " in line:
            name, counts = line.split(": ", 1)
            won, total = int(counts.split()[1].rstrip(",")), int(counts.split()[-2])
            results[name] = won / total
    assert results["trained"] > 0.5 > results["untrained (uniform over legal actions)"], finished.stdout
    assert (tmp_path / "learning_curve.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert (tmp_path / "numpy_policy_weights.npy").stat().st_size > 0
