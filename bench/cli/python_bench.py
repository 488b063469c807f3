"""The Python row of the command-line benchmark: kestrel.match against
cv2.matchTemplate followed by the threshold and the suppression of overlaps
written in Python, the way one would do the same job with OpenCV alone, on
100 scenes x 5 templates in one interpreter.

    python3 python_bench.py IMAGES [--scenes FOLDER] [--rounds N]

IMAGES is the demo's image folder. The scenes are windows of the demo scene at
100 offsets written as JPEG files (quality 95), made as bench_cli makes them,
or read from FOLDER (scene0.jpg ... scene99.jpg, bench_cli's own). Both sides
get the same decoded arrays; the time is that of matching, thresholding and
suppression alone, summed over all scenes, median of the rounds.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import cv2
import numpy as np

import kestrel

TEMPLATES = ["mbike.png", "bike.png", "taxi.png", "boy.png", "plane.png"]
MIN_SCORE = 96.0


def make_scenes(images, folder):
    demo = cv2.imread(os.path.join(images, "test.jpeg"), cv2.IMREAD_COLOR)
    height, width = demo.shape[:2]
    for i in range(100):
        x, y = (i % 10) * 8, (i // 10) * 6
        cv2.imwrite(os.path.join(folder, f"scene{i}.jpg"),
                    demo[y:y + height - 60, x:x + width - 80], [cv2.IMWRITE_JPEG_QUALITY, 95])


def suppressed(result, width, height, min_score):
    """Places at or above the minimum, best first, less those overlapping a
    better kept one by more than half of the template."""
    ys, xs = np.nonzero(np.isfinite(result) & (result >= min_score / 100))
    scores = result[ys, xs]
    kept = []
    for i in np.argsort(-scores, kind="stable"):
        x, y = int(xs[i]), int(ys[i])
        for kx, ky, _ in kept:
            ox, oy = width - abs(x - kx), height - abs(y - ky)
            if ox > 0 and oy > 0 and 2 * ox * oy > width * height:
                break
        else:
            kept.append((x, y, 100 * float(scores[i])))
    return kept


def opencv_match(scene, template, mask):
    cv_mask = None if mask is None else cv2.merge([mask] * 3)
    result = cv2.matchTemplate(scene, template, cv2.TM_CCOEFF_NORMED, mask=cv_mask)
    return suppressed(result, template.shape[1], template.shape[0], MIN_SCORE)


def kestrel_match(scene, template, mask):
    return kestrel.match(scene, template, mask, MIN_SCORE)


def run_all(match, scenes, templates):
    counts = []
    start = time.perf_counter()
    for scene in scenes:
        counts.append([len(match(scene, template, mask)) for template, mask in templates])
    return 1000 * (time.perf_counter() - start), counts


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("images")
    parser.add_argument("--scenes")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="bench-python-") as made:
        folder = args.scenes or made
        if not args.scenes:
            make_scenes(args.images, folder)
        # RGB, as Python's imaging libraries hand images over; OpenCV gets the
        # same arrays (both sides colour, so the order changes nothing).
        scenes = [cv2.cvtColor(cv2.imread(os.path.join(folder, f"scene{i}.jpg")), cv2.COLOR_BGR2RGB)
                  for i in range(100)]
    templates = []
    for name in TEMPLATES:
        raw = cv2.imread(os.path.join(args.images, name), cv2.IMREAD_UNCHANGED)
        if raw.shape[2] == 4:
            templates.append((cv2.cvtColor(raw, cv2.COLOR_BGRA2RGB), raw[:, :, 3].copy()))
        else:
            templates.append((cv2.cvtColor(raw, cv2.COLOR_BGR2RGB), None))

    # One untimed pass over a scene each: plans, pools and caches are made.
    run_all(kestrel_match, scenes[:1], templates)
    run_all(opencv_match, scenes[:1], templates)
    ours, theirs = [], []
    for _ in range(max(1, args.rounds)):
        # Alternating, so that a change of the machine's load falls on both.
        ms, our_counts = run_all(kestrel_match, scenes, templates)
        ours.append(ms)
        ms, their_counts = run_all(opencv_match, scenes, templates)
        theirs.append(ms)
    ours_ms, theirs_ms = statistics.median(ours), statistics.median(theirs)
    pairs = [(a, b) for s, t in zip(our_counts, their_counts) for a, b in zip(s, t)]
    print(f"Python, 100 scenes x 5 templates, {len(ours)} rounds (median of totals):")
    print(f"  kestrel.match               : {ours_ms:9.1f} ms  ({ours_ms / 100:.1f} ms per scene)")
    print(f"  cv2.matchTemplate + Python  : {theirs_ms:9.1f} ms  ({theirs_ms / 100:.1f} ms per scene)")
    print(f"  ratio kestrel / OpenCV      : {ours_ms / theirs_ms:9.3f}")
    print(f"  matches: kestrel {sum(a for a, _ in pairs)}, OpenCV {sum(b for _, b in pairs)}; "
          f"same count in {sum(a == b for a, b in pairs)} of {len(pairs)} scene-template pairs")


if __name__ == "__main__":
    main(sys.argv[1:])
