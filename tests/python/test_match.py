"""kestrel.match on arrays made here: crops found at their own place, every
dtype and memory layout, masks, the result array and refused input."""
import numpy as np
import pytest

import kestrel
from conftest import textured

X, Y, W, H = 37, 23, 30, 20


def crop(a, x=X, y=Y, w=W, h=H):
    return a[y:y + h, x:x + w]


def assert_found_at_crop(matches, x=X, y=Y, w=W, h=H):
    best = matches[0]
    assert (best["x"], best["y"], best["width"], best["height"]) == (x, y, w, h)
    assert best["score"] == pytest.approx(100.0, abs=1e-6)


@pytest.mark.parametrize("channels", [1, 3])
def test_crop_is_found_at_its_own_place_with_100(channels):
    scene = textured(120, 160, channels)
    matches = kestrel.match(scene, crop(scene).copy())
    assert len(matches) == 1
    assert_found_at_crop(matches)


def as_uint16(a):
    return a.astype(np.uint16) * 257


def as_float32(a):
    return a.astype(np.float32) / 255


DTYPES = {"uint8": lambda a: a, "uint16": as_uint16, "float32": as_float32}


@pytest.mark.parametrize("channels", [1, 3])
@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_finds_the_same_matches(dtype, channels):
    # A scaled copy of a picture correlates with itself as the picture does.
    scene = textured(120, 160, channels, seed=3)
    reference = kestrel.match(scene, crop(scene, w=12, h=10), min_score=30)
    converted = DTYPES[dtype](scene)
    matches = kestrel.match(converted, crop(converted, w=12, h=10), min_score=30)
    assert len(matches) > 10
    assert_found_at_crop(matches, w=12, h=10)
    for field in ("x", "y", "width", "height"):
        np.testing.assert_array_equal(matches[field], reference[field])
    np.testing.assert_allclose(matches["score"], reference["score"], atol=1e-4)


def padded_window(a):
    pad = ((0, 0), (5, 7)) + ((0, 0),) * (a.ndim - 2)
    return np.pad(a, pad)[:, 5:-7]


def with_fourth_channel(a):
    return np.dstack([a, np.full(a.shape[:2], 9, a.dtype)])[:, :, :3]


def unaligned(a):
    raw = np.frombuffer(b"\0" + a.tobytes(), dtype=a.dtype, offset=1)
    return raw.reshape(a.shape)


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


LAYOUTS = {
    "contiguous": lambda a: a,
    "fortran order": np.asfortranarray,
    "every second pixel": lambda a: a[::2, ::2],
    "window of wider rows": padded_window,
    "rows flipped": lambda a: a[::-1],
    "columns flipped": lambda a: a[:, ::-1],
    "transposed": lambda a: a.swapaxes(0, 1),
    "read-only": read_only,
    "unaligned": unaligned,
    "big-endian": lambda a: a.astype(a.dtype.newbyteorder(">")),
}
COLOUR_LAYOUTS = {
    "channels reversed": lambda a: a[:, :, ::-1],
    "three of four channels": with_fourth_channel,
}


@pytest.mark.parametrize("dtype", ["uint8", "float32"])
@pytest.mark.parametrize("channels,layout",
                         [(c, name) for c in (1, 3) for name in LAYOUTS] +
                         [(3, name) for name in COLOUR_LAYOUTS])
def test_every_layout_reads_the_pixels_numpy_shows(channels, layout, dtype):
    view = {**LAYOUTS, **COLOUR_LAYOUTS}[layout](DTYPES[dtype](textured(150, 180, channels, seed=5)))
    template = crop(view)   # a view of the view: the same strides
    matches = kestrel.match(view, template, min_score=70)
    assert_found_at_crop(matches)
    copied = kestrel.match(np.ascontiguousarray(view), np.ascontiguousarray(template), min_score=70)
    np.testing.assert_array_equal(matches, copied)


def test_arrays_are_left_unchanged():
    scene = textured(60, 80, 3)
    template = crop(scene, 10, 10, 20, 15).copy()
    before = scene.copy(), template.copy()
    kestrel.match(scene[::-1], template[:, ::-1])
    np.testing.assert_array_equal(scene, before[0])
    np.testing.assert_array_equal(template, before[1])


MASKS = {
    "bool": lambda m: m,
    "uint8": lambda m: m.astype(np.uint8) * 255,
    "uint16": lambda m: m.astype(np.uint16) * 1000,
    "float32": lambda m: m.astype(np.float32),
    "strided": lambda m: np.repeat(m.astype(np.uint8), 2, axis=1)[:, ::2],
}


@pytest.mark.parametrize("kind", MASKS)
def test_masked_out_pixels_do_not_count(kind):
    scene = textured(120, 160, 3, seed=7)
    template = crop(scene).copy()
    keep = np.ones((H, W), bool)
    keep[5:15, 8:20] = False
    rng = np.random.default_rng(1)
    template[~keep] = rng.integers(0, 256, template[~keep].shape, dtype=np.uint8)
    assert kestrel.match(scene, template, min_score=99).size == 0
    matches = kestrel.match(scene, template, MASKS[kind](keep), min_score=99)
    assert_found_at_crop(matches)


def test_gray_template_is_compared_with_the_luma_of_an_rgb_scene():
    # Red and blue apart, so that taking the scene as BGR gives another gray.
    scene = textured(100, 140, 3, seed=11)
    scene[:, :, 2] //= 4
    rgb = scene.astype(np.float32)
    luma = 0.299 * rgb[:, :, 0] + 0.587 * rgb[:, :, 1] + 0.114 * rgb[:, :, 2]
    matches = kestrel.match(scene, crop(luma), min_score=99.99)
    assert_found_at_crop(matches)
    assert kestrel.match(luma, crop(scene), min_score=99.99)[0]["score"] == pytest.approx(100, abs=1e-4)


def test_result_is_a_structured_array_best_first():
    scene = textured(120, 160, 1, seed=2)
    tile = crop(scene).copy()
    scene[60:60 + H, 100:100 + W] = tile // 2 + 10   # a second, fainter copy scores 100 too
    scene[90:90 + H, 10:10 + W] = np.clip(tile.astype(int) + np.arange(W) % 3, 0, 255)
    matches = kestrel.match(scene, tile, min_score=90)
    assert matches.dtype == kestrel.match_dtype
    assert matches.dtype.names == ("x", "y", "width", "height", "score")
    assert len(matches) >= 3
    assert np.all(np.diff(matches["score"]) <= 0)
    assert {(m["x"], m["y"]) for m in matches} >= {(X, Y), (100, 60), (10, 90)}


def test_nothing_reaching_the_minimum_is_an_empty_array():
    scene = textured(80, 100, 3, seed=4)
    other = textured(20, 30, 3, seed=5)
    matches = kestrel.match(scene, other, min_score=99.5)
    assert matches.shape == (0,) and matches.dtype == kestrel.match_dtype


def test_keywords_and_defaults():
    scene = textured(80, 100, 1, seed=6)
    template = crop(scene, 10, 20, 25, 18)
    matches = kestrel.match(scene=scene, template=template, mask=None, min_score=96.0)
    np.testing.assert_array_equal(matches, kestrel.match(scene, template))


GRAY = np.zeros((40, 50), np.uint8) + np.arange(50, dtype=np.uint8)
RGB = np.dstack([GRAY, GRAY[:, ::-1], GRAY // 2])

BAD_INPUT = [
    # (what, scene, template, mask, min_score, exception, words of the message)
    ("int64 scene", GRAY.astype(np.int64), GRAY[:5, :5], None, 96, TypeError, "dtype int64"),
    ("float64 template", GRAY, GRAY[:5, :5].astype(np.float64), None, 96, TypeError, "dtype float64"),
    ("bool scene", GRAY > 3, GRAY[:5, :5], None, 96, TypeError, "dtype bool"),
    ("int8 mask", GRAY, GRAY[:5, :5], np.ones((5, 5), np.int8), 96, TypeError, "dtype int8"),
    ("None scene", None, GRAY[:5, :5], None, 96, TypeError, "scene is None"),
    ("RGBA scene", np.dstack([RGB, GRAY]), RGB[:5, :5], None, 96, ValueError, "4 channels"),
    ("RGBA template", RGB, np.dstack([RGB, GRAY])[:5, :5], None, 96, ValueError, "4 channels"),
    ("two channels", RGB[:, :, :2], RGB[:5, :5, :2], None, 96, ValueError, "H x W x 3"),
    ("one row of samples", GRAY[0], GRAY[:5, :5], None, 96, ValueError, "has shape (50,)"),
    ("mask of the wrong size", GRAY, GRAY[:5, :6], np.ones((5, 5), np.uint8), 96, ValueError,
     "the mask is 5 x 5 pixels; it must have the template's size, 6 x 5"),
    ("colour mask", RGB, RGB[:5, :5], RGB[:5, :5], 96, ValueError, "a mask is H x W"),
    ("template wider than the scene", GRAY[:10, :10], GRAY[:5, :11], None, 96, ValueError,
     "template larger than the scene: no match"),
    ("template taller than the scene", GRAY[:10, :10], GRAY[:11, :5], None, 96, ValueError,
     "template larger than the scene: no match"),
    ("empty scene", GRAY[:0], GRAY[:5, :5], None, 96, ValueError, "the scene is empty"),
    ("empty template", GRAY, GRAY[:5, :0], None, 96, ValueError, "the template is empty"),
    ("score not a number", GRAY, GRAY[:5, :5], None, float("nan"), ValueError, "not a number"),
    ("score not a number at all", GRAY, GRAY[:5, :5], None, "96", TypeError, "min_score"),
    ("NaN in the scene", np.where(GRAY > 40, np.float32("nan"), GRAY.astype(np.float32)),
     GRAY[:5, :5].astype(np.float32), None, 96, ValueError, "finite"),
]


@pytest.mark.parametrize("what,scene,template,mask,min_score,error,words", BAD_INPUT,
                         ids=[case[0] for case in BAD_INPUT])
def test_bad_input_raises_with_the_reason(what, scene, template, mask, min_score, error, words):
    with pytest.raises(error) as raised:
        kestrel.match(scene, template, mask, min_score)
    assert words in str(raised.value)
