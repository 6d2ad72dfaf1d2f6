#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 and starts the program
# there: what a new user's `sudo apt install ./pellum_<version>_amd64.deb`
# does, on a system that has none of the build's packages.
#
#   cmake/check_clean_install.sh <package.deb> [folder]
#
# The first run makes a minimal Debian 12 (debootstrap, from the Debian
# mirror of DEBIAN_MIRROR) under <folder>/pristine and keeps it; every run
# copies it to <folder>/root, installs the package there with apt-get and
# only its Depends (no Recommends: what the package declares must be
# enough), checks that the executable finds every library and the files it
# reads at run time, then starts it as an ordinary user without a display
# (Qt's offscreen platform) and under Xvfb: it must draw its first screen
# (--shots writes it to <folder>/first-screen.png), keep running and end
# cleanly on SIGTERM. Needs root (it re-runs itself through sudo) and the
# network; prints the package's size and the install's time.
set -euo pipefail

if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <package.deb> [folder]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- "$0" "$@"
fi

deb=$(realpath "$1")
folder=$(realpath -m "${2:-/var/tmp/pellum-bookworm}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
pristine=$folder/pristine
root=$folder/root
user=pellum-check
mounted=()

say() { printf 'clean-install: %s\n' "$*"; }
fail() {
  printf 'clean-install: FAILED: %s\n' "$*" >&2
  exit 1
}

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
trap unmount_all EXIT

mount_in_root() {
  mkdir -p "$root/$2"
  mount "${@:3}" "$1" "$root/$2"
  mounted+=("$root/$2")
}

# Runs a command inside the root, with a plain environment.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    LANG=C.UTF-8 "$@"
}

# ---- A clean Debian 12 -----------------------------------------------------------------
if [ ! -f "$pristine/etc/debian_version" ]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  fi
  say "making a minimal Debian 12 in $pristine"
  rm -rf "$pristine.part"
  debootstrap --variant=minbase bookworm "$pristine.part" "$mirror"
  mv "$pristine.part" "$pristine"
fi
# Nothing may still be mounted in the root that goes.
if findmnt -rn -o TARGET | grep -q "^$root/"; then
  fail "something is still mounted under $root"
fi
rm -rf "$root"
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in_root proc proc -t proc
mount_in_root sysfs sys -t sysfs
mount_in_root /dev/pts dev/pts --bind
mount_in_root tmpfs dev/shm -t tmpfs
name=${deb##*/}
cp "$deb" "$root/tmp/$name"

# ---- The install -------------------------------------------------------------------------
say "package $name: $(du -k "$deb" | cut -f1) KiB, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
in_root apt-get update -qq
started=$(date +%s.%N)
if ! in_root apt-get install -y --no-install-recommends "/tmp/$name" > "$folder/install.log" 2>&1; then
  tail -40 "$folder/install.log" >&2
  fail "apt-get install ./$name"
fi
ended=$(date +%s.%N)
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$folder/install.log" | sed 's/^/clean-install: apt: /'
say "installed in $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"

# ---- What the program needs at run time ----------------------------------------------------
missing=$(in_root ldd /usr/bin/pellum | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"
plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins
for file in \
  /usr/share/applications/com.ostrel.nuvora.desktop \
  /usr/share/icons/hicolor/scalable/apps/com.ostrel.nuvora.svg \
  /usr/share/icons/hicolor/256x256/apps/com.ostrel.nuvora.png \
  /usr/share/mime/packages/com.ostrel.nuvora.xml \
  /usr/share/metainfo/com.ostrel.nuvora.metainfo.xml \
  /usr/share/fonts/opentype/inter/Inter-Regular.otf \
  /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf \
  /usr/share/qt6/translations/qtbase_tr.qm \
  /usr/share/pocketsphinx/model/en-us \
  "$plugins/platforms/libqxcb.so" \
  "$plugins/platforms/libqoffscreen.so" \
  "$plugins/imageformats/libqsvg.so" \
  "$plugins/iconengines/libqsvgicon.so" \
  "$plugins/multimedia/libgstreamermediaplugin.so" \
  "$plugins/tls/libqopensslbackend.so"; do
  [ -e "$root$file" ] || fail "$file is not installed"
done
in_root sh -c 'ls /usr/share/tesseract-ocr/*/tessdata/tur.traineddata /usr/share/tesseract-ocr/*/tessdata/eng.traineddata' \
  >/dev/null 2>&1 || fail "Tesseract's Turkish and English data are not installed"
# The Qt plugins load with what is installed.
for plugin in platforms/libqxcb.so imageformats/libqsvg.so multimedia/libgstreamermediaplugin.so; do
  missing=$(in_root ldd "$plugins/$plugin" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$plugin: libraries not found: $missing"
done
# The backup type is known to the system's MIME database.
grep -q 'application/x-pellum-backup' "$root/usr/share/mime/globs2" || fail "the backup type is not in the MIME database"

# ---- The program starts ----------------------------------------------------------------------
in_root useradd --create-home --shell /bin/sh "$user"
uid=$(in_root id -u "$user")
# run <seconds> <log> <env...> -- <command...>: as the ordinary user, in its
# own empty home and runtime folder.
run_as_user() {
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$user" \
    XDG_RUNTIME_DIR="/tmp/runtime-$user" LANG=C.UTF-8 "$@"
}
in_root install -d -m 700 -o "$user" -g "$user" "/tmp/runtime-$user" "/tmp/shots"

# The first screen, drawn.
if ! run_as_user QT_QPA_PLATFORM=offscreen /usr/bin/pellum --shots /tmp/shots > "$folder/shots.log" 2>&1; then
  cat "$folder/shots.log" >&2
  fail "pellum --shots did not draw its first screen"
fi
[ -s "$root/tmp/shots/main.png" ] || fail "pellum --shots wrote no main.png"
cp "$root/tmp/shots/main.png" "$folder/first-screen.png"
say "first screen drawn: $folder/first-screen.png"

# start_and_stop <what> <log> <command...>: started, still running after a
# few seconds, then SIGTERM ends it with status 0.
start_and_stop() {
  local what=$1 log=$2
  shift 2
  "$@" > "$log" 2>&1 &
  local pid=$!
  sleep 6
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || true
    cat "$log" >&2
    fail "$what: the program ended by itself"
  fi
  # The program itself, not the chroot or xvfb-run around it.
  local program
  program=$(pgrep -u "$uid" -x pellum | head -1 || true)
  [ -n "$program" ] || fail "$what: no pellum process"
  kill -TERM "$program"
  local status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    fail "$what: exit status $status after SIGTERM"
  fi
  if grep -E -i 'segmentation|aborted|could not (load|find) the qt platform plugin|cannot load library' "$log" >&2; then
    fail "$what: see the lines above"
  fi
  say "$what: started, ran and ended cleanly on SIGTERM"
}
start_and_stop "offscreen" "$folder/offscreen.log" run_as_user QT_QPA_PLATFORM=offscreen /usr/bin/pellum

# Under an X server, through the xcb platform plugin a desktop uses.
in_root apt-get install -y -qq --no-install-recommends xvfb xauth > "$folder/xvfb.log" 2>&1 || fail "installing xvfb"
start_and_stop "Xvfb" "$folder/x11.log" run_as_user /usr/bin/xvfb-run -a -s "-screen 0 1440x900x24" /usr/bin/pellum
unmount_all
say "passed; logs in $folder"
