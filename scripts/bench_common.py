"""What the benchmark scripts share."""

import contextlib
import hashlib
import os
import resource
import statistics
import subprocess

ROUNDS = 9  # timed rounds by default: enough for a median on a shared machine


def parse_report(text):
    """The "key value" lines a helper prints."""
    report = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        report[key] = value
    return report


def windows(path):
    """The Windows form of a Unix path under Wine's Z: drive."""
    return "Z:" + str(path).replace("/", "\\")


def digest(stream, piece_size=4 << 20):
    """The SHA-256 of what can be read from `stream`, read in pieces."""
    sha = hashlib.sha256()
    while piece := stream.read(piece_size):
        sha.update(piece)
    return sha.digest()


@contextlib.contextmanager
def wine_prefix(wine, suffix):
    """The environment for Wine in a prefix of the benchmark's own ($WINEPREFIX, else
    the test prefix's path with `suffix`), with a wineserver kept for the run: a single
    wineserver serves each prefix, and tests running meanwhile in the test prefix would
    otherwise slow the programs down."""
    env = dict(os.environ)
    if "WINEPREFIX" not in env:
        test_prefix = subprocess.run([*wine, "--prefix"], capture_output=True, text=True,
                                     check=True).stdout.strip()
        env["WINEPREFIX"] = test_prefix + suffix
    subprocess.run([*wine, "--start"], check=True, env=env)
    try:
        yield env
    finally:
        subprocess.run([*wine, "--stop"], check=False, env=env)


def timed_rounds(runs, count):
    """Calls each of `runs` (name -> function) once a round, `count` rounds, in an order
    rotated by one each round, so that no tool always runs first or after the same one;
    gives name -> the list of its results."""
    names = list(runs)
    results = {name: [] for name in names}
    for round_number in range(count):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            results[name].append(runs[name]())
    return results


def run_measured(command, **options):
    """subprocess.run(command, **options), and the CPU time (user and system) of the
    processes that it ran and that were waited for: a Wine program with Wine's start, not
    the wineserver that serves it."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, **options)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return done, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def best_and_median(seconds):
    return min(seconds), statistics.median(seconds)


def ratio_text(ratio):
    """A ratio as the tables show it, six wide: "x1.02"."""
    return f"{f'x{ratio:.2f}':>6}"


def round_ratios(ours, reference):
    """The best and the median of ours / reference, taken round by round, so that load
    that slows one round down weighs on both sides of its ratio."""
    return best_and_median([mine / theirs for mine, theirs in zip(ours, reference)])
