"""The module and `pattern-matching-demo match` on the demo's images: the same
matches with the same numbers. The program reads the files with its own
readers, the test with OpenCV's; both decode the JPEG scene alike."""
import json
import os
import subprocess

import pytest

import kestrel
from conftest import read_rgb

TEMPLATES = ["mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"]


def program_matches(program, images, min_score):
    run = subprocess.run([program, "match", "test.jpeg", *TEMPLATES, "--json",
                          "--min-score", str(min_score)],
                         cwd=images, capture_output=True, text=True, timeout=300)
    assert run.returncode in (0, 1), run.stderr
    return {t["file"]: t["matches"] for t in json.loads(run.stdout)["templates"]}


@pytest.mark.skipif("KESTREL_DEMO_PROGRAM" not in os.environ, reason="the program is not built")
@pytest.mark.parametrize("min_score", [96.0, 80.0])
def test_same_matches_as_the_command_line(demo_images, min_score):
    expected = program_matches(os.environ["KESTREL_DEMO_PROGRAM"], demo_images, min_score)
    scene, _ = read_rgb(os.path.join(demo_images, "test.jpeg"))
    for name in TEMPLATES:
        template, alpha = read_rgb(os.path.join(demo_images, name))
        ours = kestrel.match(scene, template, alpha, min_score)
        theirs = expected[name]
        assert theirs, name   # every template occurs in the scene
        assert [(m["x"], m["y"], m["width"], m["height"]) for m in ours] == \
               [(m["x"], m["y"], m["width"], m["height"]) for m in theirs], name
        # The program prints four decimals.
        assert list(ours["score"]) == pytest.approx([m["score"] for m in theirs], abs=5.01e-5), name
