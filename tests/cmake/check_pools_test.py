#!/usr/bin/env python3
"""Runs cmake/check_pools.py on small trees: one without a fault, then one
tree per kind of fault, each of which it must fail and name."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

GOOD = {
    "src/a/Jobs.cpp": (
        '#include "platform/ThreadPools.h"\n'
        "// QtConcurrent::run([] {}) in a comment, and QThreadPool::globalInstance().\n"
        "void f(QThreadPool *pool) {\n"
        "    QtConcurrent::run(platform::jobPool(), [] {});\n"
        "    QtConcurrent::map(\n        sharedOpeningPool(), items, [](Item &) {});\n"
        "    QtConcurrent::run(pool, [x = g(1, 2)] {});\n"
        "    QtConcurrent::task([] {}).onThreadPool(*pool).spawn();\n"
        "    platform::forEachPart(4, [](std::size_t) {});\n"
        "}\n"),
}

# Each fault: the file it adds, and a piece of the line that must name it.
FAULTS = [
    ("the global pool named",
     {"src/b/Global.cpp": "void f() {\n    runJob(QThreadPool::globalInstance(), job);\n}\n"},
     "src/b/Global.cpp:2: uses QThreadPool::globalInstance()"),
    ("a run without a pool",
     {"src/b/Run.h": "inline void f() {\n    auto x = QtConcurrent::run([pool] { work(pool); });\n}\n"},
     "src/b/Run.h:2: QtConcurrent::run names no pool"),
    ("a run of a function object without a pool",
     {"src/b/Moved.cpp": "void f() {\n\n    QtConcurrent::run(std::move(*keying));\n}\n"},
     "src/b/Moved.cpp:3: QtConcurrent::run names no pool"),
    ("a mapped without a pool",
     {"src/b/Mapped.cpp": "void f() {\n    QtConcurrent::mapped(items, &open);\n}\n"},
     "src/b/Mapped.cpp:2: QtConcurrent::mapped names no pool"),
    ("a blocking map, even on a pool of ours",
     {"src/b/Blocking.cpp": "void f() {\n    QtConcurrent::blockingMap(platform::partPool(), items, g);\n}\n"},
     "src/b/Blocking.cpp:2: QtConcurrent::blockingMap waits for tasks of a pool"),
    ("a task without its pool",
     {"src/b/Task.cpp": "void f() {\n    QtConcurrent::task(&g).withArguments(1).spawn();\n}\n"},
     "src/b/Task.cpp:2: QtConcurrent::task without onThreadPool"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stderr


def main():
    failed = 0
    code, output = run(GOOD)
    if code != 0:
        print(f"the tree without a fault fails:\n{output}")
        failed += 1
    for name, change, expected in FAULTS:
        code, output = run(dict(GOOD, **change))
        if code != 1 or expected not in output:
            print(f"{name}: exit {code}, expected a line with\n  {expected}\ngot:\n{output}")
            failed += 1
    print(f"{len(FAULTS) + 1 - failed} of {len(FAULTS) + 1} trees checked as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
