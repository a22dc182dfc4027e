import os
import pathlib

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def arena_binary():
    """The arena of the build under test: CTest names it, by hand build/ holds it."""
    path = pathlib.Path(os.environ.get("TULIP_ARENA_BINARY", REPOSITORY / "build" / "Arena" / "arena"))
    if not path.is_file():
        pytest.fail(f"no arena at {path}: build it with scripts/build arena, or set TULIP_ARENA_BINARY")
    return path


@pytest.fixture
def drawn_map(tmp_path):
    """Writes a map drawn as text and returns its path."""
    def write(*rows):
        path = tmp_path / "map.txt"
        path.write_text("\n".join(rows) + "\n")
        return str(path)
    return write
