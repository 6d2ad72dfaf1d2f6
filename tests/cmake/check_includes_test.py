#!/usr/bin/env python3
"""Runs cmake/check_includes.py on small trees: one without a fault, then
one tree per kind of fault, each of which it must fail and name."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# Three levels: base, then middle (on base), then top (on middle), and a test
# program of top.
GOOD = {
    "CMakeLists.txt": "set(PELLUM_LEVEL_0 base)\nset(PELLUM_LEVEL_1 middle)\nset(PELLUM_LEVEL_2 app/top)\n",
    "src/base/CMakeLists.txt": "pellum_library(base SOURCES ${S} LIBS Qt6::Core)\n",
    "src/base/Base.h": "#pragma once\n",
    "src/middle/CMakeLists.txt": "pellum_library(middle\n  SOURCES ${S}\n  LIBS pellum_base Qt6::Core)\n",
    "src/middle/Middle.h": '#pragma once\n#include "base/Base.h"\nclass Middle {\n    friend struct MiddleTestAccess;\n};\n',
    "src/middle/Middle.cpp": '#include "Middle.h"\n#include "middle/Middle.h"\n',
    "src/app/top/CMakeLists.txt": "# pellum_library(top LIBS pellum_base)\npellum_library(app_top SOURCES ${S} LIBS pellum_middle)\n"
    "set(PROGRAM_LIBS pellum_app_top pellum_base)\nadd_executable(program main.cpp)\n"
    "target_link_libraries(program PRIVATE ${PROGRAM_LIBS})\n",
    "src/app/top/Top.cpp": '#include "middle/Middle.h"\n#include "Top.moc"\n',
    "src/app/top/main.cpp": '#include "app/top/Top.h"\n#include "base/Base.h"\n',
    "tests/top/CMakeLists.txt": "file(GLOB T CONFIGURE_DEPENDS *Test.cpp)\npellum_test(top SOURCES ${T} LIBS pellum_app_top)\n",
    "tests/top/TopSupport.h": '#pragma once\n#include "base/Base.h"\n',
    "tests/top/TopTest.cpp": '#include "TopSupport.h"\n#include "middle/MiddleTestAccess.h"\n#include "top/TopSupport.h"\n',
    # The access header of middle's classes, beside middle's tests.
    "tests/middle/MiddleTestAccess.h": '#pragma once\n#include "support/TestObject.h"\n',
    "tests/support/TestObject.h": "#pragma once\n",
    # Background work on pools of the program's own.
    "src/middle/Jobs.cpp": (
        "// QtConcurrent::run([] {}) in a comment, and QThreadPool::globalInstance().\n"
        "void f(QThreadPool *pool) {\n"
        "    QtConcurrent::run(platform::jobPool(), [] {});\n"
        "    QtConcurrent::map(\n        sharedOpeningPool(), items, [](Item &) {});\n"
        "    QtConcurrent::run(pool, [x = g(1, 2)] {});\n"
        "    QtConcurrent::task([] {}).onThreadPool(*pool).spawn();\n"
        "    platform::forEachPart(4, [](std::size_t) {});\n"
        "}\n"),
}

# Each fault: what it changes, and a piece of the line that must name it.
FAULTS = [
    ("an include of a library not listed",
     {"src/middle/Middle.cpp": '#include "Middle.h"\n#include "app/top/Top.h"\n'},
     'src/middle/Middle.cpp:2: includes "app/top/Top.h" of pellum_app_top, which pellum_middle does not list'),
    ("a library listed that no file includes",
     {"src/middle/Middle.h": "#pragma once\n"},
     "pellum_middle lists pellum_base, but none of its files includes a header of it"),
    ("a program's include not listed",
     {"src/app/top/main.cpp": '#include "middle/Middle.h"\n#include "app/top/Top.h"\n#include "base/Base.h"\n'},
     'src/app/top/main.cpp:1: includes "middle/Middle.h" of pellum_middle, which program does not list'),
    ("a library on no level",
     {"CMakeLists.txt": "set(PELLUM_LEVEL_0 base)\nset(PELLUM_LEVEL_2 app/top)\n"},
     "pellum_middle is on no level"),
    ("a library on the level of one it lists",
     {"CMakeLists.txt": "set(PELLUM_LEVEL_0 base)\nset(PELLUM_LEVEL_1 middle app/top)\n"},
     "pellum_app_top (PELLUM_LEVEL_1) lists pellum_middle (PELLUM_LEVEL_1)"),
    ("a test that includes a library it does not reach",
     {"tests/top/CMakeLists.txt": "pellum_test(top SOURCES TopTest.cpp LIBS pellum_base)\n",
      "tests/top/TopTest.cpp": '#include "middle/Middle.h"\n'},
     'tests/top/TopTest.cpp:1: includes "middle/Middle.h" of pellum_middle, which test_top does not link'),
    ("a test that looks inside the classes of a library it does not reach",
     {"tests/top/CMakeLists.txt": "pellum_test(top SOURCES TopTest.cpp LIBS pellum_base)\n",
      "tests/top/TopTest.cpp": '#include "base/Base.h"\n#include "middle/MiddleTestAccess.h"\n'},
     'tests/top/TopTest.cpp:2: includes "middle/MiddleTestAccess.h" of pellum_middle, which test_top does not link'),
    ("a class that names another library's access struct its friend",
     {"src/base/Base.h": "#pragma once\nclass Base {\n    friend struct pellum::MiddleTestAccess;\n};\n"},
     "src/base/Base.h:3: names MiddleTestAccess its friend, the access struct of tests/middle/"),
    ("a class that names an access struct no header holds",
     {"src/middle/Middle.h": '#pragma once\n#include "base/Base.h"\nclass Middle {\n    friend struct TestAccess;\n};\n'},
     "src/middle/Middle.h:4: names TestAccess its friend, which no tests/<folder>/TestAccess.h holds"),
    ("Qt's global pool named",
     {"src/middle/Jobs.cpp": "void f() {\n    runJob(QThreadPool::globalInstance(), job);\n}\n"},
     "src/middle/Jobs.cpp:2: uses QThreadPool::globalInstance()"),
    ("a run without a pool",
     {"src/middle/Jobs.cpp": "void f() {\n    auto x = QtConcurrent::run([pool] { work(pool); });\n}\n"},
     "src/middle/Jobs.cpp:2: QtConcurrent::run names no pool"),
    ("a run of a function object without a pool",
     {"src/middle/Jobs.cpp": "void f() {\n\n    QtConcurrent::run(std::move(*keying));\n}\n"},
     "src/middle/Jobs.cpp:3: QtConcurrent::run names no pool"),
    ("a mapped without a pool",
     {"src/middle/Jobs.cpp": "void f() {\n    QtConcurrent::mapped(items, &open);\n}\n"},
     "src/middle/Jobs.cpp:2: QtConcurrent::mapped names no pool"),
    ("a blocking map, even on a pool of ours",
     {"src/middle/Jobs.cpp": "void f() {\n    QtConcurrent::blockingMap(platform::partPool(), items, g);\n}\n"},
     "src/middle/Jobs.cpp:2: QtConcurrent::blockingMap waits for tasks of a pool"),
    ("a task without its pool",
     {"src/middle/Jobs.cpp": "void f() {\n    QtConcurrent::task(&g).withArguments(1).spawn();\n}\n"},
     "src/middle/Jobs.cpp:2: QtConcurrent::task without onThreadPool"),
]


# A base library whose sub-folder is a library of its own, as platform/ and
# platform/desktop/ are, and a library that includes both.
NESTED_BASE = {
    "CMakeLists.txt": "set(PELLUM_LEVEL_0 platform)\nset(PELLUM_LEVEL_1 platform/desktop)\nset(PELLUM_LEVEL_2 middle)\n",
    "src/platform/CMakeLists.txt": "pellum_library(platform SOURCES ${S} LIBS Qt6::Core)\n",
    "src/platform/Files.h": "#pragma once\n",
    "src/platform/desktop/CMakeLists.txt": "pellum_library(platform_desktop SOURCES ${S} LIBS pellum_platform Qt6::Gui)\n",
    "src/platform/desktop/Clipboard.h": "#pragma once\n",
    "src/platform/desktop/Clipboard.cpp": '#include "platform/desktop/Clipboard.h"\n#include "platform/Files.h"\n',
    "src/middle/CMakeLists.txt": "pellum_library(middle SOURCES ${S} LIBS pellum_platform_desktop pellum_platform)\n",
    "src/middle/Middle.cpp": '#include "platform/Files.h"\n#include "platform/desktop/Clipboard.h"\n',
}

NESTED_FAULTS = [
    ("an include of the sub-folder's library not listed",
     {"src/middle/CMakeLists.txt": "pellum_library(middle SOURCES ${S} LIBS pellum_platform)\n"},
     'src/middle/Middle.cpp:2: includes "platform/desktop/Clipboard.h" of pellum_platform_desktop, '
     "which pellum_middle does not list"),
    ("the sub-folder's library on the level of the base",
     {"CMakeLists.txt": "set(PELLUM_LEVEL_0 platform platform/desktop)\nset(PELLUM_LEVEL_2 middle)\n"},
     "pellum_platform_desktop (PELLUM_LEVEL_0) lists pellum_platform (PELLUM_LEVEL_0)"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stderr


# Two test programs in one folder, each of its own subfolder's tests: each
# is checked against what it links, not against the other's tests.
TWO_PROGRAMS = {
    "tests/top/CMakeLists.txt": "file(GLOB L CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/low/*Test.cpp)\n"
    "pellum_test(top_low SOURCES ${L} LIBS pellum_base)\n"
    "file(GLOB T CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/high/*Test.cpp)\n"
    "pellum_test(top SOURCES ${T} LIBS pellum_app_top)\n",
    "tests/top/TopTest.cpp": "",
    "tests/top/low/LowTest.cpp": '#include "base/Base.h"\n',
    "tests/top/high/HighTest.cpp": '#include "middle/Middle.h"\n',
}


def main():
    failed = 0
    good = (("the tree without a fault", GOOD),
            ("the tree with two test programs in one folder", dict(GOOD, **TWO_PROGRAMS)),
            ("the tree with a library in the base's sub-folder", NESTED_BASE))
    for name, files in good:
        code, output = run(files)
        if code != 0:
            print(f"{name} fails:\n{output}")
            failed += 1
    faults = [(name, GOOD, change, expected) for name, change, expected in FAULTS]
    faults += [(name, NESTED_BASE, change, expected) for name, change, expected in NESTED_FAULTS]
    for name, tree, change, expected in faults:
        code, output = run(dict(tree, **change))
        if code != 1 or expected not in output:
            print(f"{name}: exit {code}, expected a line with\n  {expected}\ngot:\n{output}")
            failed += 1
    print(f"{len(faults) + len(good) - failed} of {len(faults) + len(good)} trees checked as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
