"""The documented Dask example: every scene of a folder matched by the local
scheduler gives what kestrel.match gives scene by scene."""
import os
import subprocess
import sys

import cv2
import numpy as np
import pytest

import kestrel
from conftest import read_rgb

sys.path.insert(0, os.environ["KESTREL_EXAMPLES"])
import match_folder  # noqa: E402

TEMPLATES = ["taxi.png", "boy.png"]   # boy.png has an alpha channel, the mask


@pytest.fixture
def scene_folder(tmp_path, demo_images):
    """Windows of the demo scene at a few offsets, as PNG files, and a text file."""
    demo = cv2.imread(os.path.join(demo_images, "test.jpeg"))
    for i in range(6):
        cv2.imwrite(str(tmp_path / f"scene{i}.png"), demo[i * 5:i * 5 + 600, i * 9:i * 9 + 900])
    (tmp_path / "notes.txt").write_text("not an image")
    return tmp_path


def test_folder_through_the_local_scheduler_matches_scene_by_scene(scene_folder, demo_images):
    templates = [os.path.join(demo_images, name) for name in TEMPLATES]
    results = match_folder.match_folder(str(scene_folder), templates, 96.0, scheduler="threads")
    assert sorted(os.path.basename(p) for p in results) == [f"scene{i}.png" for i in range(6)]
    found = 0
    for path, by_template in results.items():
        scene, _ = read_rgb(path)
        for name in TEMPLATES:
            template, alpha = read_rgb(os.path.join(demo_images, name))
            np.testing.assert_array_equal(by_template[name], kestrel.match(scene, template, alpha))
            found += len(by_template[name])
    assert found > 0


def test_the_script_prints_one_line_per_match(scene_folder, demo_images):
    script = os.path.join(os.environ["KESTREL_EXAMPLES"], "match_folder.py")
    run = subprocess.run([sys.executable, script, str(scene_folder),
                          os.path.join(demo_images, "taxi.png"), "--min-score", "98"],
                         capture_output=True, text=True, timeout=300, check=True)
    lines = [line.split() for line in run.stdout.splitlines()]
    scene0, _ = read_rgb(str(scene_folder / "scene0.png"))
    taxi, _ = read_rgb(os.path.join(demo_images, "taxi.png"))
    expected = kestrel.match(scene0, taxi, min_score=98)
    assert len(expected) > 0
    assert [line[1:] for line in lines if line[0] == "scene0.png"] == [
        ["taxi.png", str(n), str(m["x"]), str(m["y"]), str(m["width"]), str(m["height"]),
         f"{m['score']:.2f}"] for n, m in enumerate(expected, 1)]
