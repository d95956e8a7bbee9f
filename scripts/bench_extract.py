#!/usr/bin/python3
"""Extraction benchmark of the updater's ExtractArchive (run by hand; not a test).

Builds two archives, deflated as packages are:
  large  one text-like file of about 200 MB (lines of words)
  small  5000 small files in 50 folders, the folders' entries first
and extracts each into fresh targets four ways:
  ours    tests/helpers/extract.exe under Wine: ExtractArchive as the updater calls it
  base    tests/helpers/write_files.exe under Wine: the same folders and files with the
          same bytes, written with the same system calls and no zip at all: the floor
  unzip   Info-ZIP's unzip -q -o, natively, for context
  bsdtar  bsdtar -xf, natively, for context
First one untimed round in which every tool's output is checked against the archive,
then several timed rounds (9 by default), the order of the tools rotated each round.
It prints the best and the median times (the Wine programs time themselves, without
Wine's start), the best and the median of the ratios to the floor's and to bsdtar's time
in the same round, the CPU time of each run (user and system, of the processes run; with
Wine's start, not the wineserver's work), and our peak working set; the aims are judged
on the best times, the ones least disturbed by other load on the machine.

    scripts/bench_extract.py [--bin DIR] [--dir DIR] [--size MB] [--rounds N] [--keep]

The archives and the targets lie in a new folder under --dir, else the temporary
folder; a tmpfs such as /dev/shm keeps other disk traffic out of the times.

The programs come from --bin, else $TEST_BIN_DIR, else build/test/test-bin/. Wine
runs through $WINE_RUN, else tests/wine/run, in a prefix of the benchmark's own
($WINEPREFIX, else the test prefix's path with "-bench-extract") with a wineserver
kept for the run: tests running meanwhile in the test prefix would otherwise slow
every file creation down.
"""

import argparse
import itertools
import os
import pathlib
import random
import shutil
import sys
import tempfile
import time
import zipfile

from bench_common import (ROUNDS, best_and_median, digest, parse_report, ratio_text,
                          round_ratios, run_measured, timed_rounds, windows, wine_prefix)

ROOT = pathlib.Path(__file__).resolve().parent.parent

LARGE_AIM = 1.15  # ours at most this many times bsdtar's time, large archive
SMALL_AIM = 1.2  # ours at most this many times the floor's time, small files
MEMORY_AIM = 32 << 20  # our peak working set, whatever the entry sizes

SMALL_FOLDERS = 50
SMALL_FILES = 5000
CHUNK = 4 << 20  # the large file is generated and compressed in pieces of this size


class Prose:
    """Lines of made-up words, drawn by Zipf's law, from a pool much larger than deflate's
    32 KiB window: text that compresses about as well as prose (about 2.2 times)."""

    def __init__(self, rng):
        consonants, vowels = "bcdfghjklmnprstvwz", "aeiou"
        syllables = [c + v + end for c in consonants for v in vowels for end in ("", "n", "r", "s")]
        words = sorted({"".join(rng.choices(syllables, k=rng.choice((1, 1, 2, 2, 2, 3, 3, 4))))
                        for _ in range(30000)}, key=len)
        cumulative = list(itertools.accumulate(1 / rank for rank in range(1, len(words) + 1)))
        self.rng = rng
        self.lines = [" ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(5, 14)))
                      + ".\n" for _ in range(100000)]
        self.line_length = sum(map(len, self.lines)) / len(self.lines)

    def text(self, size):
        """`size` bytes of lines."""
        count = int(size / self.line_length) + 2
        text = "".join(self.rng.choices(self.lines, k=count)).encode()
        while len(text) < size:
            text += self.rng.choice(self.lines).encode()
        return text[:size]


def build(scratch, size):
    """Writes large.zip and small.zip, and for each a manifest and a content file for the
    floor: its folders and files in archive order, and the files' bytes one after another."""
    rng = random.Random(7)
    prose = Prose(rng)

    with zipfile.ZipFile(scratch / "large.zip", "w", zipfile.ZIP_DEFLATED) as archive, \
            archive.open("large.txt", "w") as entry, \
            open(scratch / "large.content", "wb") as content:
        for offset in range(0, size, CHUNK):
            piece = prose.text(min(CHUNK, size - offset))
            entry.write(piece)
            content.write(piece)
    (scratch / "large.manifest").write_text(f"file {size} large.txt\n")

    manifest = []
    with zipfile.ZipFile(scratch / "small.zip", "w", zipfile.ZIP_DEFLATED) as archive, \
            open(scratch / "small.content", "wb") as content:
        folders = [f"folder{i:02}" for i in range(SMALL_FOLDERS)]
        for folder in folders:
            archive.mkdir(folder)
            manifest.append(f"dir {folder}")
        for i in range(SMALL_FILES):
            name = f"{folders[i % SMALL_FOLDERS]}/file{i:04}.txt"
            piece = prose.text(rng.randint(200, 8000))
            archive.writestr(name, piece)
            content.write(piece)
            manifest.append(f"file {len(piece)} {name}")
    (scratch / "small.manifest").write_text("\n".join(manifest) + "\n")


def run_wine(wine, wine_env, exe, *arguments):
    """Runs a Wine program; gives its time, its peak working set and the CPU time."""
    done, cpu = run_measured([*wine, str(exe), *map(windows, arguments)], capture_output=True,
                             text=True, check=False, env=wine_env)
    report = parse_report(done.stdout)
    if done.returncode != 0 or "seconds" not in report:
        sys.exit(f"{exe.name} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return float(report["seconds"]), int(report.get("peak_working_set", 0)), cpu


def run_native(command):
    start = time.perf_counter()
    _, cpu = run_measured(command, check=True)
    return time.perf_counter() - start, 0, cpu


def fresh(target):
    """Removes the last run's output and writes back what is dirty, so that no run pays
    for the one before it."""
    shutil.rmtree(target, ignore_errors=True)
    os.sync()
    return target


def tools(wine, wine_env, bin_dir, target, archive):
    """name -> a function that extracts `archive` into a fresh `target` and gives its
    time, peak working set and CPU time."""

    def bsdtar():
        fresh(target).mkdir()
        return run_native(["bsdtar", "-xf", str(archive), "-C", str(target)])

    floor = archive.with_suffix("")
    return {
        "ours": lambda: run_wine(wine, wine_env, bin_dir / "extract.exe", archive, fresh(target)),
        "base": lambda: run_wine(wine, wine_env, bin_dir / "write_files.exe",
                                 floor.with_suffix(".manifest"), floor.with_suffix(".content"),
                                 fresh(target)),
        "unzip": lambda: run_native(["unzip", "-q", "-o", str(archive), "-d", str(fresh(target))]),
        "bsdtar": bsdtar,
    }


def check(tool, archive, target):
    """Ends the benchmark unless `target` holds every folder and file of `archive`, each
    file with its archived bytes."""
    with zipfile.ZipFile(archive) as zipped:
        for info in zipped.infolist():
            path = target / info.filename
            if info.is_dir():
                good = path.is_dir()
            elif not path.is_file():
                good = False
            else:
                with zipped.open(info) as archived, open(path, "rb") as extracted:
                    good = digest(extracted) == digest(archived)
            if not good:
                sys.exit(f"{tool}: {info.filename} was not extracted as archived")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_bin = os.environ.get("TEST_BIN_DIR", ROOT / "build" / "test" / "test-bin")
    parser.add_argument("--bin", type=pathlib.Path, default=default_bin)
    parser.add_argument("--dir", type=pathlib.Path, default=None,
                        help="where the scratch folder goes")
    parser.add_argument("--size", type=int, default=200, help="large file in MB (10^6 bytes)")
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    wine = os.environ.get("WINE_RUN", str(ROOT / "tests" / "wine" / "run")).split()
    size = args.size * 1_000_000

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="bench-extract-", dir=args.dir))
    os.chmod(scratch, 0o777)  # Wine may run as another user, and writes here
    try:
        with wine_prefix(wine, "-bench-extract") as wine_env:
            print(f"building the archives in {scratch} ...", flush=True)
            build(scratch, size)
            # name -> tool -> (seconds of each round, peak working set, CPU time of each round)
            results = {}
            for name in ("large", "small"):
                archive, target = scratch / f"{name}.zip", scratch / f"out-{name}"
                runs = tools(wine, wine_env, args.bin, target, archive)
                for tool, run in runs.items():
                    run()
                    check(tool, archive, target)
                rounds = timed_rounds(runs, args.rounds)
                results[name] = {tool: ([seconds for seconds, _, _ in runs_of_tool],
                                        max(peak for _, peak, _ in runs_of_tool),
                                        [cpu for _, _, cpu in runs_of_tool])
                                 for tool, runs_of_tool in rounds.items()}
                fresh(target)
    finally:
        if args.keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    archives = {"large": f"one file of {size / 1e6:.0f} MB",
                "small": f"{SMALL_FILES} files in {SMALL_FOLDERS} folders"}
    for name, by_tool in results.items():
        seconds = {tool: each for tool, (each, _, _) in by_tool.items()}
        print(f"{name}: {archives[name]}, {args.rounds} rounds, every output checked once")
        print(f"  {'':6} {'best':>9} {'median':>9}   per round / base: {'best':>6} {'median':>6}"
              f"   / bsdtar: {'best':>6} {'median':>6}   cpu: {'best':>9} {'median':>9}")
        for tool, each in seconds.items():
            best, median = best_and_median(each)
            of_base = round_ratios(seconds[tool], seconds["base"])
            of_bsdtar = round_ratios(seconds[tool], seconds["bsdtar"])
            cpu = best_and_median(by_tool[tool][2])
            print(f"  {tool:6} {best:7.3f} s {median:7.3f} s"
                  f"   {'':18}{ratio_text(of_base[0])} {ratio_text(of_base[1])}"
                  f"   {'':10}{ratio_text(of_bsdtar[0])} {ratio_text(of_bsdtar[1])}"
                  f"   {'':5}{cpu[0]:7.3f} s {cpu[1]:7.3f} s")
    large_ratio = min(results["large"]["ours"][0]) / min(results["large"]["bsdtar"][0])
    small_ratio = min(results["small"]["ours"][0]) / min(results["small"]["base"][0])
    peak = max(results[name]["ours"][1] for name in results)
    print(f"large: ours / bsdtar, best times {large_ratio:.3f} (aim: at most {LARGE_AIM})")
    print(f"small: ours / base, best times   {small_ratio:.3f} (aim: at most {SMALL_AIM})")
    print(f"our peak working set: large {results['large']['ours'][1] / (1 << 20):.1f} MiB,"
          f" small {results['small']['ours'][1] / (1 << 20):.1f} MiB"
          f" (aim: at most {MEMORY_AIM >> 20} MiB)")
    met = large_ratio <= LARGE_AIM and small_ratio <= SMALL_AIM and peak <= MEMORY_AIM
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
