#!/usr/bin/env python3
"""Checks that the program's background work runs on its own thread pools.

Qt's global pool is Qt's: its raster paint engine hands parts of large fills
to that pool and waits for them, so work of ours there can hold the
window's painting. So no file of src/ names QThreadPool::globalInstance(),
and every QtConcurrent call that starts work (run, map, mapped, filter, ...
and their reduced forms) names a pool as its first argument: without one it
runs on the global pool. A QtConcurrent::task names its pool with
onThreadPool. The blocking forms (blockingMap, blockingMapped, ...) are not
used at all: they wait for tasks queued on a pool, which never start when
the waiting job holds the pool's last thread. Work split into parts for a
caller that waits runs through platform::forEachPart, which never waits
for a thread.

A first argument names a pool when "pool" stands in it (jobPool(),
sharedOpeningPool(), pool, &pool_), whatever the case.

Prints one line per fault and exits with 1 when there is any. --root DIR
checks another tree than the one this file is in.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "--root" in sys.argv:
    ROOT = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
SRC = os.path.join(ROOT, "src")

GLOBAL = re.compile(r"\bQThreadPool\s*::\s*globalInstance\b")
CONCURRENT = re.compile(r"\bQtConcurrent\s*::\s*(\w+)\s*(?:<[^;(]*>)?\s*\(")
STARTING = {"run", "map", "mapped", "mappedReduced", "filter", "filtered", "filteredReduced"}
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def blank_comments(text):
    """The text with its comments turned to spaces, lines kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def first_argument(text, start):
    """The first argument of the call whose '(' is just before `start`."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:i]
    return text[start:]


def faults_of(path):
    with open(path, encoding="utf-8") as f:
        text = blank_comments(f.read())
    where = os.path.relpath(path, ROOT)

    def line_of(offset):
        return text.count("\n", 0, offset) + 1

    for match in GLOBAL.finditer(text):
        yield "%s:%d: uses QThreadPool::globalInstance(), Qt's pool" % (where, line_of(match.start()))
    for match in CONCURRENT.finditer(text):
        name = match.group(1)
        line = line_of(match.start())
        if name.startswith("blocking"):
            yield ("%s:%d: QtConcurrent::%s waits for tasks of a pool; split the work with platform::forEachPart"
                   % (where, line, name))
        elif name == "task":
            statement = text[match.end():text.find(";", match.end())]
            if ".onThreadPool(" not in statement:
                yield "%s:%d: QtConcurrent::task without onThreadPool runs on Qt's pool" % (where, line)
        elif name in STARTING:
            argument = first_argument(text, match.end())
            if "pool" not in argument.lower() or argument.lstrip().startswith("["):
                yield ("%s:%d: QtConcurrent::%s names no pool of ours as its first argument"
                       % (where, line, name))


def main():
    faults = []
    for folder, _, files in sorted(os.walk(SRC)):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                faults += faults_of(os.path.join(folder, name))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
