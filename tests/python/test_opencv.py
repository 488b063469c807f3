"""Scores against OpenCV's matchTemplate (normalised correlation coefficient),
on textured scenes where every window has contrast: there OpenCV's float
arithmetic holds about six digits of the correlation, 1e-4 of a percent."""
import cv2
import numpy as np
import pytest

import kestrel
from conftest import textured

TOLERANCE = 1e-3   # percent

CASES = [
    # (channels, dtype, template width, height, masked)
    (1, np.uint8, 8, 8, False),
    (1, np.uint8, 24, 16, True),
    (3, np.uint8, 24, 16, False),
    (3, np.uint8, 60, 40, True),
    (1, np.float32, 40, 30, False),
    (3, np.float32, 16, 24, False),
]


@pytest.mark.parametrize("channels,dtype,width,height,masked", CASES)
def test_scores_equal_opencv(channels, dtype, width, height, masked):
    scene = textured(240, 320, channels, seed=width).astype(dtype)
    template = scene[50:50 + height, 70:70 + width].copy()
    mask = None
    if masked:
        mask = (np.random.default_rng(3).random((height, width)) > 0.3).astype(np.uint8)
    matches = kestrel.match(scene, template, mask, min_score=0)
    assert len(matches) > 10
    cv_mask = None if mask is None else (mask if channels == 1 else np.dstack([mask] * 3))
    theirs = 100 * cv2.matchTemplate(scene, template, cv2.TM_CCOEFF_NORMED, mask=cv_mask)
    np.testing.assert_allclose(matches["score"], theirs[matches["y"], matches["x"]],
                               rtol=0, atol=TOLERANCE)
