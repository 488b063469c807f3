"""Shared helpers of the Python module's tests: textured scenes made here, and
the paths the build hands over."""
import os

import cv2
import numpy as np
import pytest


def textured(height, width, channels=3, seed=0):
    """A smooth random uint8 texture, different at every place, so that a crop
    of it occurs once; gray for one channel, else H x W x channels."""
    rng = np.random.default_rng(seed)
    small = rng.integers(0, 256, (height // 4 + 2, width // 4 + 2, channels)).astype(np.float32)
    big = cv2.resize(small, (width, height), interpolation=cv2.INTER_CUBIC)
    big = np.clip(big, 0, 255).astype(np.uint8).reshape(height, width, channels)
    return big[:, :, 0].copy() if channels == 1 else big


def read_rgb(path):
    """An image file as RGB (or gray) and its alpha channel, or None."""
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    assert image is not None, path
    if image.ndim == 2:
        return image, None
    if image.shape[2] == 4:
        return cv2.cvtColor(image, cv2.COLOR_BGRA2RGB), image[:, :, 3].copy()
    return cv2.cvtColor(image, cv2.COLOR_BGR2RGB), None


@pytest.fixture
def demo_images():
    return os.environ["KESTREL_DEMO_IMAGES"]
