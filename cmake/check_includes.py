#!/usr/bin/env python3
"""Checks the rules of the sources that the compiler does not: the includes
follow the libraries' declared dependencies, and the background work of
src/ runs on the program's own thread pools.

Every file of src/<folder>/ belongs to the library of its folder
(src/app/ui/ to pellum_app_ui, src/platform/desktop/ to
pellum_platform_desktop, src/vault/ to pellum_vault, ...). When one of
them includes "<other folder>/Header.h", that other library must be listed
in the LIBS of its own library's pellum_library() call: a library lists
exactly the libraries whose headers its files include, and reaches the
rest through them. A library listed that none of its files include is
reported too.

A test, shot or support program of tests/ must reach the library of every
header of src/ that it includes, through its own headers of tests/ too, by
what it links (directly or through those libraries). The access header of
a library, tests/<folder>/<Name>TestAccess.h, counts as a header of that
library: a test looks inside the classes only of the libraries it links.
A class of src/<folder>/ names as its friend only the access struct of its
own library, the one that header holds.

Qt's global thread pool is Qt's: its raster paint engine hands parts of
large fills to that pool and waits for them, so work of ours there can hold
the window's painting. So no file of src/ names
QThreadPool::globalInstance(), and every QtConcurrent call that starts work
(run, map, mapped, filter, ... and their reduced forms) names a pool as its
first argument: without one it runs on the global pool. A first argument
names a pool when "pool" stands in it (jobPool(), sharedOpeningPool(),
pool), whatever the case. A QtConcurrent::task names its pool with
onThreadPool. The blocking forms (blockingMap, blockingMapped, ...) are not
used at all: they wait for tasks queued on a pool, which never start when
the waiting job holds the pool's last thread. Work split into parts for a
caller that waits runs through platform::forEachPart, which never waits for
a thread.

Reads the CMakeLists.txt files themselves, so it needs no configured build.
Prints one line per fault and exits with 1 when there is any. --root DIR
checks another tree than the one this file is in.
"""
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "--root" in sys.argv:
    ROOT = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
SRC = os.path.join(ROOT, "src")
TESTS = os.path.join(ROOT, "tests")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CALL = re.compile(r"\b(set|file|pellum_library|pellum_test|add_executable|add_library|target_link_libraries)\s*\(", re.I)
SOURCE_SUFFIXES = (".cpp", ".h")


def calls(path):
    """The calls of a CMakeLists.txt that name sources or libraries, as
    (command, [words]) with comments left out."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    variables = {}
    for match in CALL.finditer(text):
        end = text.index(")", match.end())
        words = []
        for word in text[match.end():end].split():
            variable = re.fullmatch(r"\$\{(\w+)\}", word)
            words += variables.get(variable.group(1), [word]) if variable else [word]
        command = match.group(1).lower()
        if command == "set" and words:
            variables[words[0]] = words[1:]
        elif command == "file" and len(words) > 1 and words[0] in ("GLOB", "GLOB_RECURSE"):
            folder = os.path.dirname(path)
            found = []
            for pattern in words[2:]:
                if pattern == "CONFIGURE_DEPENDS":
                    continue
                pattern = pattern.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
                found += sorted(glob.glob(pattern if os.path.isabs(pattern) else os.path.join(folder, pattern)))
            variables[words[1]] = found
        yield command, words


def section(words, keyword, keywords):
    """The words after `keyword` up to the next of `keywords`."""
    out, inside = [], False
    for word in words:
        if word in keywords:
            inside = word == keyword
        elif inside:
            out.append(word)
    return out


# The folders of src/ whose sub-folders are libraries of their own,
# pellum_<folder>_<sub-folder>, and whether the folder's own files make a
# library too: app/ holds only its four, platform/ is the base beside its
# desktop library.
NESTED = {"app": False, "platform": True}


def ours(words):
    return [w for w in words if w.startswith("pellum_")]


def library_of(path):
    """pellum_<folder> for a file under src/, pellum_<folder>_<sub-folder>
    in the folders of NESTED."""
    parts = os.path.relpath(path, SRC).split(os.sep)
    if parts[0] in NESTED and len(parts) > 2:
        return "pellum_" + parts[0] + "_" + parts[1]
    return "pellum_" + parts[0]


def src_targets():
    """The libraries of src/ (name -> folder, pellum_ libraries it links,
    its CMakeLists.txt) and its programs (name -> the same and their
    sources)."""
    libraries, programs = {}, {}
    for folder, _, files in os.walk(SRC):
        if "CMakeLists.txt" not in files:
            continue
        cmake = os.path.join(folder, "CMakeLists.txt")
        for command, words in calls(cmake):
            if not words:
                continue
            if command == "pellum_library":
                name = "pellum_" + words[0]
                library = libraries.setdefault(name, {"folder": folder, "libs": [], "cmake": cmake})
                library["libs"] += ours(section(words[1:], "LIBS", {"SOURCES", "LIBS"}))
            elif command == "add_executable":
                programs[words[0]] = {"folder": folder, "libs": [], "cmake": cmake,
                                      "sources": {os.path.join(folder, w) for w in words[1:]}}
            elif command == "target_link_libraries":
                for targets in (libraries, programs):
                    if words[0] in targets:
                        targets[words[0]]["libs"] += ours(words[1:])
    return libraries, programs


def header_library(include):
    """The library of a header named as in `#include "folder/Header.h"`, or
    None when it is no header of src/ (a .moc file, a header of tests/)."""
    parts = include.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in NESTED and len(parts) > 2:
        return "pellum_" + parts[0] + "_" + parts[1]
    if parts[0] in NESTED and not NESTED[parts[0]]:
        return None
    if os.path.isdir(os.path.join(SRC, parts[0])):
        return "pellum_" + parts[0]
    return None


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)]


def source_files(top):
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def missing(path, own, listed, cmake, faults):
    """The libraries `path` includes beside its own, each fault reported."""
    used = set()
    for line, include in includes(path):
        other = header_library(include)
        if other is None or other == own:
            continue
        used.add(other)
        if other not in listed:
            faults.append(f"{os.path.relpath(path, ROOT)}:{line}: includes \"{include}\" of {other}, "
                          f"which {own} does not list ({os.path.relpath(cmake, ROOT)})")
    return used


def check_src(libraries, programs, faults):
    targets = dict(libraries, **programs)
    used = {name: set() for name in targets}
    owner = {}
    for name, program in sorted(programs.items()):
        for path in program["sources"]:
            owner.setdefault(path, name)
    for path in source_files(SRC):
        own = owner.get(path, library_of(path))
        if own in targets:
            used[own] |= missing(path, own, targets[own]["libs"], targets[own]["cmake"], faults)
    for name, target in sorted(targets.items()):
        if name in programs and not any(owner.get(path) == name for path in target["sources"]):
            continue  # a second program of the same sources: checked with the first
        for listed in target["libs"]:
            if listed in libraries and listed not in used[name]:
                faults.append(f"{os.path.relpath(target['cmake'], ROOT)}: {name} lists {listed}, but none of its "
                              f"files includes a header of it: a target lists only the libraries it includes")


FRIEND = re.compile(r"\bfriend\s+struct\s+(?:pellum::)?(\w*TestAccess)\b")


def access_headers():
    """The access structs of tests/: name -> the folder of tests/ (the
    library's folder) that holds its header."""
    found = {}
    for path in source_files(TESTS):
        name = os.path.basename(path)
        if name.endswith("TestAccess.h"):
            found[name[:-2]] = os.path.relpath(os.path.dirname(path), TESTS)
    return found


def check_friends(faults):
    headers = access_headers()
    for path in source_files(SRC):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        folder = os.path.relpath(os.path.dirname(path), SRC)
        for match in FRIEND.finditer(text):
            where = f"{os.path.relpath(path, ROOT)}:{text.count(chr(10), 0, match.start()) + 1}"
            name = match.group(1)
            if name not in headers:
                faults.append(f"{where}: names {name} its friend, which no tests/<folder>/{name}.h holds")
            elif library_of(os.path.join(SRC, headers[name], "x")) != library_of(path):
                faults.append(f"{where}: names {name} its friend, the access struct of tests/{headers[name]}/: "
                              f"a class names only the access struct of its own library (tests/{folder}/)")


def check_levels(libraries, faults):
    """Each library sits on one level of the top CMakeLists.txt and lists
    only libraries of the levels below."""
    cmake = os.path.join(ROOT, "CMakeLists.txt")
    level = {}
    for command, words in calls(cmake):
        number = re.fullmatch(r"PELLUM_LEVEL_(\d+)", words[0]) if command == "set" and words else None
        for folder in words[1:] if number else []:
            level["pellum_" + folder.replace("/", "_")] = int(number.group(1))
    for name, library in sorted(libraries.items()):
        if name not in level:
            faults.append(f"CMakeLists.txt: {name} is on no level: add its folder to the PELLUM_LEVEL_<n> "
                          f"above the levels of the libraries it lists")
            continue
        for listed in library["libs"]:
            if level.get(listed, -1) >= level[name]:
                faults.append(f"{os.path.relpath(library['cmake'], ROOT)}: {name} (PELLUM_LEVEL_{level[name]}) lists "
                              f"{listed} (PELLUM_LEVEL_{level[listed]}): a library is built only on the levels below "
                              f"its own (CMakeLists.txt)")


def reach(graph, names):
    seen, todo = set(), list(names)
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo += graph.get(name, [])
    return seen


def test_targets():
    """The targets of tests/: name -> (folder, listed sources, pellum_ libs)."""
    targets = {}
    for folder, _, files in os.walk(TESTS):
        if "CMakeLists.txt" not in files:
            continue
        for command, words in calls(os.path.join(folder, "CMakeLists.txt")):
            if not words:
                continue
            if command == "pellum_test":
                keys = {"SOURCES", "LIBS", "ALONE"}
                name = "test_" + words[0]
                target = targets.setdefault(name, [folder, [], []])
                target[1] += section(words[1:], "SOURCES", keys)
                target[2] += ours(section(words[1:], "LIBS", keys))
            elif command in ("add_executable", "add_library"):
                target = targets.setdefault(words[0], [folder, [], []])
                target[1] += words[1:]
            elif command == "target_link_libraries" and words[0] in targets:
                targets[words[0]][2] += ours(words[1:])
    return targets


def resolve_test_include(path, include):
    for base in (os.path.dirname(path), TESTS):
        candidate = os.path.join(base, include)
        if os.path.isfile(candidate):
            return candidate
    return None


def test_sources(folder, listed, name):
    """The .cpp files of a target of tests/: those its call names, and for a
    test program the *Test.cpp files of its folder and below (its glob)."""
    out = set()
    for word in listed:
        word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder).replace("${PROJECT_SOURCE_DIR}", ROOT)
        if word.endswith(".cpp"):
            out.add(os.path.normpath(os.path.join(folder, word)))
    if name.startswith("test_") and not out:
        out |= {p for p in source_files(folder) if p.endswith("Test.cpp")}
    return {p for p in out if os.path.isfile(p)}


def check_tests(libraries, faults):
    targets = test_targets()
    graph = {name: library["libs"] for name, library in libraries.items()}
    graph.update({name: target[2] for name, target in targets.items()})
    for name, (folder, listed, libs) in sorted(targets.items()):
        reached = reach(graph, libs)
        seen = set()
        todo = sorted(test_sources(folder, listed, name))
        while todo:
            path = todo.pop()
            if path in seen:
                continue
            seen.add(path)
            for line, include in includes(path):
                nested = resolve_test_include(path, include)
                if nested:
                    todo.append(nested)
                    if not nested.endswith("TestAccess.h"):
                        continue
                other = header_library(include)
                if other and other in libraries and other not in reached:
                    faults.append(f"{os.path.relpath(path, ROOT)}:{line}: includes \"{include}\" of {other}, "
                                  f"which {name} does not link ({os.path.relpath(folder, ROOT)}/CMakeLists.txt)")


GLOBAL_POOL = re.compile(r"\bQThreadPool\s*::\s*globalInstance\b")
CONCURRENT = re.compile(r"\bQtConcurrent\s*::\s*(\w+)\s*(?:<[^;(]*>)?\s*\(")
STARTING = {"run", "map", "mapped", "mappedReduced", "filter", "filtered", "filteredReduced"}
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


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


def check_pools(faults):
    for path in source_files(SRC):
        with open(path, encoding="utf-8", errors="replace") as f:
            # Comments turned to spaces, lines kept.
            text = COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), f.read())
        where = os.path.relpath(path, ROOT)
        for match in GLOBAL_POOL.finditer(text):
            faults.append(f"{where}:{text.count(chr(10), 0, match.start()) + 1}: "
                          "uses QThreadPool::globalInstance(), Qt's pool")
        for match in CONCURRENT.finditer(text):
            name = match.group(1)
            at = f"{where}:{text.count(chr(10), 0, match.start()) + 1}: QtConcurrent::{name}"
            if name.startswith("blocking"):
                faults.append(f"{at} waits for tasks of a pool; split the work with platform::forEachPart")
            elif name == "task":
                if ".onThreadPool(" not in text[match.end():text.find(";", match.end())]:
                    faults.append(f"{at} without onThreadPool runs on Qt's pool")
            elif name in STARTING:
                argument = first_argument(text, match.end())
                if "pool" not in argument.lower() or argument.lstrip().startswith("["):
                    faults.append(f"{at} names no pool of ours as its first argument")


def main():
    libraries, programs = src_targets()
    faults = []
    check_src(libraries, programs, faults)
    check_levels(libraries, faults)
    check_pools(faults)
    check_friends(faults)
    if "--src-only" not in sys.argv:
        check_tests(libraries, faults)
    for fault in dict.fromkeys(faults):
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_includes: {len(dict.fromkeys(faults))} faults in the sources' rules (above)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
