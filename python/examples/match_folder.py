"""Template matching over a folder of scenes with kestrel and Dask.

Every image file in FOLDER is a scene; each TEMPLATE is looked for in each
scene with kestrel.match. One Dask task matches one scene, so scenes are
matched side by side: on this machine's cores with the local threaded
scheduler (kestrel.match releases the interpreter lock while it works), or on
the workers of a Dask cluster with --scheduler ADDRESS (Debian's
python3-distributed; kestrel, its plug-in and the files must be there on every
worker), with the same code.

    python3 match_folder.py FOLDER TEMPLATE... [--min-score S] [--scheduler ADDRESS]

prints one line per match, "scene template number x y width height score",
scenes in name order. A template with an alpha channel (a PNG cut-out) uses
it as the mask, as the program does.
"""
import argparse
import os
import sys

import cv2
import dask
import kestrel

IMAGE_SUFFIXES = (".jpg", ".jpeg", ".png")


def read_rgb(path):
    """The image as RGB (or gray) and its alpha channel, or None for the alpha."""
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if image is None:
        raise ValueError(f"{path}: cannot read the image")
    if image.ndim == 2:
        return image, None
    if image.shape[2] == 4:
        return cv2.cvtColor(image, cv2.COLOR_BGRA2RGB), image[:, :, 3]
    return cv2.cvtColor(image, cv2.COLOR_BGR2RGB), None


def match_scene(scene_path, templates, min_score):
    """{template name: matches} for one scene; templates maps names to (image, mask)."""
    scene, _ = read_rgb(scene_path)
    return {name: kestrel.match(scene, image, mask, min_score)
            for name, (image, mask) in templates.items()}


def match_folder(folder, template_paths, min_score=96.0, scheduler="threads"):
    """{scene path: {template name: matches}} for every image in the folder.

    `scheduler` is a Dask scheduler: "threads" for this machine, or a
    dask.distributed Client for a cluster.
    """
    scenes = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                    if name.lower().endswith(IMAGE_SUFFIXES))
    templates = {os.path.basename(path): read_rgb(path) for path in template_paths}
    tasks = [dask.delayed(match_scene)(scene, templates, min_score) for scene in scenes]
    results = dask.compute(*tasks, scheduler=scheduler)
    return dict(zip(scenes, results))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("templates", nargs="+")
    parser.add_argument("--min-score", type=float, default=96.0)
    parser.add_argument("--scheduler", help="address of a Dask cluster's scheduler")
    args = parser.parse_args(argv)
    scheduler = "threads"
    if args.scheduler:
        from dask.distributed import Client
        scheduler = Client(args.scheduler)
    results = match_folder(args.folder, args.templates, args.min_score, scheduler)
    for scene, by_template in results.items():
        for name, matches in by_template.items():
            for number, m in enumerate(matches, 1):
                print(f"{os.path.basename(scene)} {name} {number} {m['x']} {m['y']} "
                      f"{m['width']} {m['height']} {m['score']:.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])
