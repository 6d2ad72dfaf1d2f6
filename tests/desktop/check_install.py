#!/usr/bin/python3
"""Installs the desktop component of a build into a temporary prefix and
checks it as a desktop would read it: the desktop entry and the AppStream
component pass their validators, the icon is there as SVG and in every
hicolor size as a PNG of that size, and with the prefix's MIME database a
backup is an "application/x-pellum-backup" file by its name and by its
magic alone, where the system's database without it knows neither.

usage: check_install.py --cmake CMAKE --build BUILD_DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

DESKTOP_ID = "com.ostrel.nuvora"
BACKUP_TYPE = "application/x-pellum-backup"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


class Failure(Exception):
    pass


def run(command, env=None):
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise Failure("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode, done.stdout, done.stderr))
    return done.stdout


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure("%s is no PNG file" % path)
    return struct.unpack(">II", head[16:24])


def file_type(path, data_dirs):
    # GNOME's way (gio, over the shared-mime-info database): xdg-mime's
    # generic way asks file(1), which knows no types of programs.
    env = dict(os.environ, XDG_CURRENT_DESKTOP="GNOME", XDG_DATA_DIRS=":".join(data_dirs),
               XDG_DATA_HOME=os.path.join(os.path.dirname(path), "no-data-home"))
    return run(["xdg-mime", "query", "filetype", path], env).strip()


def check(prefix, scratch):
    share = os.path.join(prefix, "share")
    desktop = os.path.join(share, "applications", DESKTOP_ID + ".desktop")
    metainfo = os.path.join(share, "metainfo", DESKTOP_ID + ".metainfo.xml")
    for path in (desktop, metainfo, os.path.join(share, "mime", "packages", DESKTOP_ID + ".xml"),
                 os.path.join(share, "icons", "hicolor", "scalable", "apps", DESKTOP_ID + ".svg")):
        if not os.path.isfile(path):
            raise Failure("not installed: %s" % path)
    if os.path.exists(os.path.join(prefix, "bin")):
        raise Failure("the desktop component installed the program too")

    # desktop-file-validate prints hints without failing: none are wanted.
    said = run(["desktop-file-validate", desktop])
    if said.strip():
        raise Failure("desktop-file-validate: %s" % said)
    run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    with open(desktop, encoding="utf-8") as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    expected = {"Name": "Pellum", "Icon": DESKTOP_ID, "Exec": "pellum", "MimeType": BACKUP_TYPE + ";"}
    for key, value in expected.items():
        if entry.get(key) != value:
            raise Failure("the desktop entry's %s is %r, not %r" % (key, entry.get(key), value))

    for size in ICON_SIZES:
        icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", DESKTOP_ID + ".png")
        if not os.path.isfile(icon):
            raise Failure("no %d-pixel icon" % size)
        if png_size(icon) != (size, size):
            raise Failure("the %d-pixel icon is %dx%d" % ((size,) + png_size(icon)))

    run(["update-mime-database", os.path.join(share, "mime")])
    named = os.path.join(scratch, "Nuvora yedek 2026-12-17.nuvora")
    unnamed = os.path.join(scratch, "yedek-dosyasi")
    renamed = os.path.join(scratch, "yedek.bin")
    for path in (named, unnamed, renamed):
        with open(path, "wb") as f:
            f.write(b"NUVORABK" + bytes(range(37)) + os.urandom(256))
    with_prefix = [share, "/usr/share"]
    for path in (named, unnamed, renamed):
        seen = file_type(path, with_prefix)
        if seen != BACKUP_TYPE:
            raise Failure("%s is %s with the installed type" % (os.path.basename(path), seen))
    # The control: without the prefix the same file is no backup.
    seen = file_type(named, ["/usr/share"])
    if seen == BACKUP_TYPE:
        raise Failure("the system's database already knows the type: the check proves nothing")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    for tool in ("desktop-file-validate", "appstreamcli", "update-mime-database", "xdg-mime", "gio"):
        if not shutil.which(tool):
            print("missing tool: %s (./dev test installs it)" % tool)
            return 1
    root = tempfile.mkdtemp(prefix="pellum-install-")
    try:
        prefix = os.path.join(root, "prefix")
        scratch = os.path.join(root, "files")
        os.makedirs(scratch)
        run([args.cmake, "--install", args.build, "--prefix", prefix, "--component", "desktop"])
        check(prefix, scratch)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("the desktop files install and validate")
    return 0


if __name__ == "__main__":
    sys.exit(main())
