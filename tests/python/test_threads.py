"""kestrel.match lets go of the interpreter lock while it works: another thread
runs a whole match of its own while the first is still inside its call."""
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import kestrel
from conftest import textured


def test_a_second_thread_matches_while_the_first_is_inside_match():
    # The profiler hears each call of a built-in function as it enters
    # ("c_call") and as it leaves ("c_return"). With the switch interval this
    # long a thread gives up the lock only where it lets go of it itself, so
    # had the first thread kept it for its whole call, no other thread could
    # run Python code, let alone a match, between those two events.
    long_scene = textured(1200, 1600, 3, seed=1).astype(np.float32)
    long_template = long_scene[500:580, 700:800]
    short_scene = textured(100, 120, 1, seed=2)
    short_template = short_scene[30:50, 40:70]
    events = []

    def profile(frame, event, arg):
        if event in ("c_call", "c_return") and arg is kestrel.match:
            events.append((threading.current_thread().name, event))

    def first():
        kestrel.match(long_scene, long_template, min_score=90)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    threading.setprofile(profile)
    sys.setprofile(profile)
    try:
        worker = threading.Thread(target=first, name="first")
        worker.start()
        while worker.is_alive() and ("first", "c_call") not in events:
            time.sleep(0.001)   # lets go of the lock
        while worker.is_alive() and ("first", "c_return") not in events:
            kestrel.match(short_scene, short_template)
        worker.join()
    finally:
        sys.setprofile(None)
        threading.setprofile(None)
        sys.setswitchinterval(interval)

    entered = events.index(("first", "c_call"))
    left = events.index(("first", "c_return"))
    inside = events[entered + 1:left]
    main = threading.main_thread().name
    assert (main, "c_call") in inside and (main, "c_return") in inside[inside.index((main, "c_call")):]


def test_threads_matching_at_once_get_what_one_thread_gets():
    scenes = [textured(300, 400, c, seed=s) for s, c in enumerate([1, 3, 3, 1, 3, 1])]
    jobs = [(scene, scene[40:40 + 25 + 3 * i, 60:60 + 30 + 2 * i].copy())
            for i, scene in enumerate(scenes)] * 3
    alone = [kestrel.match(scene, template, min_score=50) for scene, template in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda job: kestrel.match(*job, min_score=50), jobs))
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)
