#!/usr/bin/python3
"""The journeys of the program: the built executable started in an X session
with a window manager, driven by keys and clicks, quit and started again.

usage: journeys.py JOURNEY --program PATH [--account-program PATH]
                   [--server PATH] [--make-vault PATH] [--keep]

JOURNEY is one of: device, backup, account, twocopies, oversized, fulldisk,
onecpu, memory, sharequit, keyboard, sharekeys. The program's files of every
device, its output and the journey's log stay in a folder that is removed when
the journey passes (kept with --keep, or on failure, and named then).
"""
import argparse
import errno
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import AnswerWatch, App, Desktop, Device, JourneyFailure, log, titled, wait_until  # noqa: E402
from keyboard import active_window, check_focus, describe, focused, follows, has_ring, tab_from, tab_walk  # noqa: E402
from gi.repository import GLib  # noqa: E402

MASTER = "yerel-ana-parola-1"
PIN = "583920"


# ---- steps shared by the journeys -------------------------------------------

def create_local_vault(app, start="Başla"):
    """The first start: a device-only vault (by `start`, the welcome's way
    to it: "Başla" without a server, "Hesapsız devam et" with one)."""
    app.click(start, "push button")
    app.fill("Ana parola", MASTER)
    app.fill("Ana parola (tekrar)", MASTER)
    app.click("Ana parolanın kurtarılamayacağını anladım.", "check box")
    app.click("Kasayı oluştur", "push button")
    app.find("Tüm notlar", timeout=120)


def unlock(app, password=MASTER, wait=True):
    """The lock screen: its one field (no caption), then Return; then the
    notes, unless `wait` is false."""
    app.find("Kilidi aç", "push button")
    field = wait_until("the lock screen's field", lambda: next(
        (seen for seen in app.nodes() if seen.role in app.FIELD_ROLES), None))
    app.click(field)
    app.type(password)
    app.key("Return")
    if wait:
        app.find("Tüm notlar", timeout=120)


def vault_kinds(device):
    vault = device.vault()
    kinds = {}
    for item in vault["items"]:
        if not item.get("deleted"):
            kinds[item["kind"]] = kinds.get(item["kind"], 0) + 1
    return kinds


def check_vault_file(device, plain_texts):
    """The vault file: private to the user, and none of the typed texts in
    it as they were typed."""
    mode = os.stat(device.vault_file).st_mode & 0o777
    if mode != 0o600:
        raise JourneyFailure("the vault file has mode %o" % mode)
    with open(device.vault_file, encoding="utf-8") as f:
        raw = f.read()
    for text in plain_texts:
        if text in raw:
            raise JourneyFailure("the vault file holds '%s' in the clear" % text)


def new_note(app, title, body):
    app.activate()
    app.key("ctrl+n")
    # The title field of the new note has the focus.
    app.type(title)
    app.key("Return")
    app.type(body)


def add_tag(app, tag):
    """"Etiket", then the tag typed into the field that opens in its place
    with the keyboard focus."""
    app.click("Etiket", "push button")
    app.wait_gone("Etiket", "push button")
    field = app.focused_field()
    if field.node.content():
        raise JourneyFailure("the focused field is not the new tag's: it reads '%s'" % field.node.content())
    app.type_checked(field, tag)


def palette(app, command):
    """The command palette: the command typed, then Return."""
    app.activate()
    app.key("ctrl+k")
    field = app.find("Ara veya komut yaz", "text")
    app.type(command)
    wait_until("the palette to read '%s'" % command, lambda: field.node.content() == command)
    app.key("Return")
    app.wait_gone("Ara veya komut yaz", "text")


def check_window_icon(app):
    """The main window carries the program's icon for the window manager and
    the task bar (_NET_WM_ICON, several sizes; xprop draws each and names
    its size), and the class its desktop entry names (StartupWMClass)."""
    wid = app.wait_window("Pellum")
    said = subprocess.run(["xprop", "-id", wid, "WM_CLASS", "_NET_WM_ICON"], env=app.desktop.env,
                          capture_output=True, text=True, timeout=30).stdout
    sizes = {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", said) if w == h}
    if not {16, 32, 48} <= sizes:
        raise JourneyFailure("the main window's icon sizes: %s" % sorted(sizes))
    wm_class = re.search(r"WM_CLASS\(STRING\) = (.*)", said)
    if not wm_class or '"Pellum"' not in wm_class.group(1):
        raise JourneyFailure("the main window's class: %s" % (wm_class.group(1) if wm_class else said[:200]))


def quit_and_check(app):
    app.quit()
    if app.windows():
        raise JourneyFailure("windows left after quit: %s" % app.windows())


# ---- the journeys ------------------------------------------------------------

def journey_device(desktop, programs):
    """A device-only vault: notes with a tag and a notebook, the palette, the
    passwords behind a PIN, a password through its form, and quitting from
    each column and from the settings, each time started again."""
    device = Device(desktop, "device")
    app = App(device, programs.program, "run-1").start()
    check_window_icon(app)
    create_local_vault(app)

    # A notebook, and in it a note with a tag.
    log("a notebook, a note with a tag")
    app.click("Pellum ekle")
    app.type("Mutfak")
    app.key("Return")
    app.click("Mutfak")
    new_note(app, "Alisveris listesi", "Domates ve biber al")
    log("note typed")
    add_tag(app, "market")
    app.key("Return")
    app.find("market", exact=False)
    new_note(app, "Toplanti notu", "Pazartesi saat onda")
    log("the passwords behind a new PIN")

    # The palette takes the passwords column; the gate asks for a new PIN.
    palette(app, "Parolalara git")
    app.find("Parola PIN'i oluştur", exact=False)
    pass_gate(app, lambda: app.shows("Parola ekle"))
    log("a password through the form")
    app.click("Parola ekle")
    app.wait_window("Yeni parola")
    app.fill("Başlık", "Banka")
    app.fill("Kullanıcı adı", "ayse")
    app.fill("Parola", "Gizli-Parola-42")
    app.click("Kaydet", "push button")
    app.wait_no_window("Yeni parola")
    app.find("Banka", exact=False)
    log("quit with the entry open")
    # Quit with the entry open (the crash of the end lived here).
    app.click("Banka", exact=False)
    app.find("ayse", exact=False)
    quit_and_check(app)
    check_vault_file(device, ["Domates ve biber", "Gizli-Parola-42", "Alisveris", "ayse"])
    kinds = vault_kinds(device)
    log("vault items: %s" % kinds)

    # Started again: everything is there; quit from the notes.
    app = App(device, programs.program, "run-2").start()
    unlock(app)
    app.find("Alisveris listesi", exact=False)
    app.find("Toplanti notu", exact=False)
    app.find("Mutfak")
    app.find("market", exact=False)
    quit_and_check(app)

    # From the passwords column behind the PIN, an entry open.
    app = App(device, programs.program, "run-3").start()
    unlock(app)
    palette(app, "Parolalara git")
    app.find("Parola PIN'ini gir", exact=False)
    pass_gate(app, lambda: app.shows("Banka", exact=False))
    app.click(app.find("Banka", exact=False))
    app.find("ayse", exact=False)
    quit_and_check(app)

    # From the trash and from the settings.
    app = App(device, programs.program, "run-4").start()
    unlock(app)
    app.click("Çöp kutusu", "push button")
    app.find("Çöp kutusu", "label")
    quit_and_check(app)
    app = App(device, programs.program, "run-5").start()
    unlock(app)
    open_settings(app)
    app.find("Yedek al", "push button")
    quit_and_check(app)
    # From an open import sheet, which a view of the window owns (the focus
    # it gave back outlived that view in the window's teardown).
    app = App(device, programs.program, "run-6").start()
    unlock(app)
    palette(app, "Apple Notlar")
    app.wait_window("Apple Notlar'dan aktar")
    quit_and_check(app)
    # While the password's key derivation still runs: the program waits
    # for it at its end, and the crypto library must still be whole then.
    app = App(device, programs.program, "run-7").start()
    unlock(app, wait=False)
    quit_and_check(app)
    # The shared notes' column is the account journey's: a device-only
    # vault has none.


def journey_twocopies(desktop, programs):
    """Two starts on one vault: the second brings the first one's window
    forward and ends, and nothing the first holds is lost; a program
    killed while it held the vault keeps no later start from opening it."""
    device = Device(desktop, "twocopies")
    first = App(device, programs.program, "first-1").start()
    create_local_vault(first)
    new_note(first, "Birinci pencere", "Ilk kopyada yazildi")
    window = first.activate()
    desktop.xdotool("windowminimize", "--sync", window, check=False)
    wait_until("the first window to be minimized",
               lambda: not any(wid == window for wid, _ in first.windows()), 10)

    log("a second start on the same vault")
    second = App(device, programs.program, "second-1")
    second.output = open(second.log_path, "w")
    second.process = desktop.processes.start(
        second.label, [programs.program], env=second.env, stdout=second.output, stderr=subprocess.STDOUT)
    second.ended(timeout=120)
    wait_until("the first window to come forward",
               lambda: desktop.xdotool("getactivewindow", check=False).strip() == window, 30)

    # The first goes on as before; what it holds reaches the file.
    new_note(first, "Sonra eklenen", "Ikinci baslatmadan sonra")
    quit_and_check(first)
    kinds = vault_kinds(device)
    if kinds.get("note", 0) != 2:
        raise JourneyFailure("the vault holds %s, not the two notes" % kinds)

    log("a program killed while it holds the vault")
    killed = App(device, programs.program, "killed-1").start()
    unlock(killed)
    killed.process.kill()
    killed.process.wait()
    killed.output.close()
    after = App(device, programs.program, "after-kill").start()
    unlock(after)
    after.find("Birinci pencere", exact=False)
    after.find("Sonra eklenen", exact=False)
    quit_and_check(after)


BACKUP_PASSWORD = "yedek-parolasi-77"


def open_settings(app):
    app.activate()
    app.key("ctrl+comma")
    app.wait_window("Ayarlar")
    app.activate("Ayarlar")


def pass_gate(app, done, rounds=4):
    """The password gate until done() holds: a new PIN (typed twice) or the
    PIN, as often as the pad asks. Six digits at a time: five, then the
    last once the five are in (the pad may still be busy with the last
    PIN, or already gone)."""
    def wait(what, check):
        try:
            return wait_until(what, lambda: "done" if done() else check())
        except JourneyFailure as failure:
            raise JourneyFailure("%s; windows: %s; on screen: %s" % (failure, app.windows(), app.screen())) from None
    for _ in range(rounds):
        if wait("the PIN pad or what it opens", lambda: app.shows("0 / 6 rakam girildi")) == "done":
            return
        app.type(PIN[:5])
        if wait("five digits on the pad", lambda: app.shows("5 / 6 rakam girildi")) == "done":
            return
        app.type(PIN[5:])
        app.wait_gone("5 / 6 rakam girildi")
    raise JourneyFailure("the gate did not open; on screen: %s" % app.screen())


def pick_in_file_dialog(app, title, path):
    """Qt's file dialog: the path typed into its name field (which has the
    focus when the dialog opens), then Return."""
    app.wait_window(title)
    field = app.focused_field()
    app.key("ctrl+a")
    app.type_checked(field, path)
    app.key("Return")


def backup_files(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".nuvora"))


def make_backup(app, folder, by_return):
    before = backup_files(folder)
    app.click("Yedek al", "push button")
    pass_gate(app, lambda: app.shows("Yedek parolası (tekrar)"))
    app.fill("Yedek parolası", BACKUP_PASSWORD)
    app.fill("Yedek parolası (tekrar)", BACKUP_PASSWORD)
    app.fill("Ana parola", MASTER)
    if by_return:
        app.key("Return")
    else:
        app.click(app.find_all("Yedek al", "push button")[-1])
    # The folder dialog, once the master password is checked.
    wait_until("the folder dialog", lambda: app.shows("Buraya kaydet", exact=False), 120)
    pick_in_file_dialog(app, "Yedek al", folder)
    app.find("yedeklendi", exact=False, timeout=120)
    app.click("Kapat", "push button")
    # The keyboard goes back to the settings once the sheet has closed: a
    # key sent before that would go to the closing sheet.
    app.wait_no_window("Yedek al")
    app.wait_active("Ayarlar")
    after = backup_files(folder)
    if len(after) != len(before) + 1:
        raise JourneyFailure("no new backup file in %s: %s" % (folder, after))
    return [name for name in after if name not in before][0]


def journey_backup(desktop, programs):
    """A backup started with Return and one with the button, then restored
    into a second vault."""
    first = Device(desktop, "first")
    folder = os.path.join(first.home, "yedekler")
    os.makedirs(folder)
    app = App(first, programs.program, "first-1").start()
    create_local_vault(app)
    new_note(app, "Yedeklenecek not", "Bu metin yedekte")
    open_settings(app)
    make_backup(app, folder, by_return=True)
    make_backup(app, folder, by_return=False)
    quit_and_check(app)
    backup = os.path.join(folder, backup_files(folder)[-1])

    second = Device(desktop, "second")
    app = App(second, programs.program, "second-1").start()
    create_local_vault(app)
    open_settings(app)
    # The button is below the settings window's first screen: scrolled to.
    app.click_at(app.locate("Yedek", "label"))
    app.desktop.xdotool("click", "--repeat", "10", "--delay", "30", "5")
    dialog_open = lambda: any(titled(name, "Yedekten geri yükle") for _, name in app.windows())  # noqa: E731
    app.click_settled("Yedekten geri yükle", "push button", window="Ayarlar")
    pass_gate(app, dialog_open)
    pick_in_file_dialog(app, "Yedekten geri yükle", backup)
    app.find("Geri yükle", "push button")
    app.fill("Yedek parolası", BACKUP_PASSWORD)
    app.key("Return")
    app.find("eklendi", exact=False, timeout=120)
    app.click("Kapat", "push button")
    app.key("Escape")
    app.activate()
    app.find("Yedeklenecek not", exact=False)
    quit_and_check(app)
    app = App(second, programs.program, "second-2").start()
    unlock(app)
    app.find("Yedeklenecek not", exact=False)
    quit_and_check(app)


class TestServer:
    def __init__(self, desktop, program, hold=(), ai_keys=(), ai_replies=()):
        args = [program, "--port", "0"]
        for method, path in hold:
            args += ["--hold", method, path]
        for key in ai_keys:
            args += ["--ai-key", key]
        for text in ai_replies:
            args += ["--ai-reply", text]
        self.process = desktop.processes.start(
            "test server", args, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.process.stdout.readline()
        match = re.search(r"listening on (\S+)", line)
        if not match:
            raise JourneyFailure("the test server did not start: %r" % line)
        self.url = match.group(1)
        log("test server at %s" % self.url)

    def signup_code(self, email):
        line = wait_until("the sign-up code", self.process.stdout.readline, 60)
        match = re.search(r"sign-up code for %s: (\S+)" % re.escape(email), line)
        if not match:
            raise JourneyFailure("no sign-up code: %r" % line)
        return match.group(1)

    def held(self, method, path):
        """Waits until the server holds a request of `method` on `path`."""
        wanted = "held %s %s" % (method, path)
        while True:
            line = wait_until("'%s' from the test server" % wanted, self.process.stdout.readline, 90)
            if line.strip() == wanted:
                return


EMAIL = "ayse@example.com"
ACCOUNT_PASSWORD = "hesap-ana-parola-9"


def sign_up(app, server, email=EMAIL):
    """A new account from the first start; then the notes."""
    app.click("Hesap oluştur", "push button")
    app.fill("E-posta", email)
    app.fill("Ana parola", ACCOUNT_PASSWORD)
    app.fill("Ana parola (tekrar)", ACCOUNT_PASSWORD)
    app.click("Ana parolanın kurtarılamayacağını anladım.", "check box")
    app.click("Devam et", "push button")
    code = server.signup_code(email)
    app.fill("Doğrulama kodu", code)
    app.click("Hesabı oluştur", "push button")
    app.find("Tüm notlar", timeout=120)


def journey_account(desktop, programs):
    """An account on two devices: an edit on one shows on the other; lock
    and unlock; SIGTERM while a changed password form is open."""
    server = TestServer(desktop, programs.server)
    env = {"PELLUM_TEST_SERVER_URL": server.url}
    first = Device(desktop, "first")
    second = Device(desktop, "second")

    a = App(first, programs.account_program, "first-1", env).start()
    sign_up(a, server)
    new_note(a, "Ortak not", "Ilk cihazdan")

    b = App(second, programs.account_program, "second-1", env).start()
    b.click("Giriş yap", "push button")
    b.fill("E-posta", EMAIL)
    b.fill("Ana parola", ACCOUNT_PASSWORD)
    b.key("Return")
    b.find("Tüm notlar", timeout=120)
    # The first device's note arrives (sync now, else within its round).
    b.activate()
    b.key("ctrl+alt+s")
    b.find("Ortak not", exact=False, timeout=90)

    # Lock and unlock on the first.
    a.activate()
    a.key("ctrl+shift+l")
    a.find("Kilidi aç", "push button")
    unlock(a, ACCOUNT_PASSWORD)
    a.find("Ortak not", exact=False)

    # On the second: a changed password form, then SIGTERM.
    palette(b, "Parolalara git")
    pass_gate(b, lambda: b.shows("Parola ekle"))
    b.click("Parola ekle")
    b.wait_window("Yeni parola")
    b.fill("Başlık", "Yarim kalan")
    b.fill("Parola", "Yazilmis-ama-kaydedilmemis")
    b.terminate()
    # The first quits from the shared notes' column.
    a.activate()
    a.click("Paylaşılanlar", "push button")
    a.find("Paylaşılanlar", "label")
    quit_and_check(a)

    b = App(second, programs.account_program, "second-2", env).start()
    unlock(b, ACCOUNT_PASSWORD)
    palette(b, "Parolalara git")
    # The list's header, not the notice of the kept form, which says so too.
    pass_gate(b, lambda: b.shows("1 gözden geçirilecek", exact=False))
    b.find("Yarim kalan", exact=False)
    quit_and_check(b)
    kinds = vault_kinds(second)
    if kinds.get("password", 0) != 1:
        raise JourneyFailure("the kept form is not one entry in the vault: %s" % kinds)
    check_vault_file(second, ["Yazilmis-ama-kaydedilmemis", "Ilk cihazdan"])

    a = App(first, programs.account_program, "first-2", env).start()
    unlock(a, ACCOUNT_PASSWORD)
    a.find("Ortak not", exact=False)
    quit_and_check(a)


def journey_sharequit(desktop, programs):
    """Ctrl+Q while a share request is on its way: the server holds the
    list of shares that follows every sync. The program ends at once, with
    everything freed (the sanitizer's leak check at exit), and starts again
    on its vault."""
    server = TestServer(desktop, programs.server, hold=[("GET", "/api/shares")])
    env = {"PELLUM_TEST_SERVER_URL": server.url}
    device = Device(desktop, "device")
    a = App(device, programs.account_program, "device-1", env).start()
    sign_up(a, server)
    server.held("GET", "/api/shares")
    a.activate()
    started = time.monotonic()
    quit_and_check(a)
    took = time.monotonic() - started
    if took > 20:
        raise JourneyFailure("the quit took %.1f s with a share request on its way" % took)

    a = App(device, programs.account_program, "device-2", env).start()
    unlock(a, ACCOUNT_PASSWORD)
    server.held("GET", "/api/shares")
    a.activate()
    quit_and_check(a)


def vault_items(device):
    """Every item of the vault file as it stands there."""
    return sorted((item["id"], item["kind"], item["payload"], item["deleted"]) for item in device.vault()["items"])


def journey_oversized(desktop, programs):
    """A vault written elsewhere: a note with a title of four million
    characters, one with a body of two million, and items the program cannot
    read. The unlock says how many those are; both long notes open at once,
    read-only where they are too long to edit, and the window keeps
    answering; every item of the file stays as it was."""
    if not programs.make_vault:
        raise JourneyFailure("the oversized journey needs --make-vault")
    device = Device(desktop, "device")
    os.makedirs(os.path.dirname(device.vault_file), mode=0o700, exist_ok=True)
    subprocess.run([programs.make_vault, "--file", device.vault_file, "--password", MASTER, "--notes", "20",
                    "--note-title-chars", "4000000", "--note-body-chars", "2000000", "--unreadable-items", "4"],
                   check=True, timeout=120)
    before = vault_items(device)
    app = App(device, programs.program, "run-1").start()
    unlock(app, wait=False)
    app.find("4 öğe okunamadı; dosyada olduğu gibi bırakıldı.", timeout=120)
    app.find("Tüm notlar")
    # The note of the long title, found by its body; the one of the long
    # body by its title.
    palette(app, "Uzun ba")
    app.find("Bu notun başlığı burada düzenlenemeyecek kadar uzun", exact=False)
    palette(app, "Uzun g")
    app.find("Bu notun metni burada düzenlenemeyecek kadar uzun", exact=False)
    new_note(app, "Sonra yazilan not", "Pencere yanit veriyor")
    app.find("Sonra yazilan not", exact=False)
    quit_and_check(app)
    after = vault_items(device)
    changed = [item for item in before if item not in after]
    if changed or len(after) != len(before) + 1:
        raise JourneyFailure("the vault file no longer holds its items as they were: %d of %d changed, %d items now"
                             % (len(changed), len(before), len(after)))




class SmallDisk:
    """A disk of its own for a folder: a small tmpfs mounted over it (the
    journeys run as root), filled up and freed on demand, unmounted at the
    end. Permissions would not do: root writes through them."""

    def __init__(self, folder, size="2m"):
        self.folder = folder
        self.filler = os.path.join(folder, "filler")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "pellum-small-disk",
                                  folder], capture_output=True, text=True)
        if mounted.returncode != 0:
            raise JourneyFailure("a small disk needs mount as root: %s" % mounted.stderr.strip())

    def fill(self):
        """Every block taken: large pieces first, then single bytes."""
        with open(self.filler, "ab", buffering=0) as f:
            for piece in (1 << 16, 1 << 12, 1):
                try:
                    while True:
                        f.write(b"\0" * piece)
                except OSError as error:
                    if error.errno != errno.ENOSPC:
                        raise

    def free(self):
        os.remove(self.filler)

    def close(self):
        subprocess.run(["umount", "--lazy", self.folder], capture_output=True)


def journey_fulldisk(desktop, programs):
    """A full disk while typing and switching notes: the reason is shown,
    the edit stays in the program and is written by itself once the disk
    has room again, and it is there after a new start."""
    device = Device(desktop, "fulldisk")
    disk = SmallDisk(os.path.join(device.home, "data", "Pellum"))
    app = None
    try:
        app = App(device, programs.program, "fulldisk-1").start()
        create_local_vault(app)
        new_note(app, "Birinci not", "ilk metin")
        new_note(app, "Ikinci not", "ikinci metin")
        wait_until("both notes in the vault file", lambda: vault_kinds(device).get("note") == 2)
        app.find("Kaydedildi")
        with open(device.vault_file, "rb") as f:
            written = f.read()

        log("the disk is full; typing goes on")
        disk.fill()
        app.type(" ve eklenen satir")
        app.find("Diskte yer kalmadı.", exact=False)
        app.find("Kaydedilemedi")
        log("another note is opened")
        app.click("Birinci not", exact=False)
        app.find("Birinci not", "text")
        app.find("Diskte yer kalmadı.", exact=False)
        with open(device.vault_file, "rb") as f:
            if f.read() != written:
                raise JourneyFailure("the vault file changed while the disk was full")

        log("the disk has room again")
        disk.free()
        app.wait_gone("Diskte yer kalmadı.", exact=False, timeout=30)
        with open(device.vault_file, "rb") as f:
            if f.read() == written:
                raise JourneyFailure("the banner went, but the vault file holds nothing new")
        quit_and_check(app)

        app = App(device, programs.program, "fulldisk-2").start()
        unlock(app)
        app.click("Ikinci not", exact=False)
        app.click("Düzenle", "push button")
        app.find("ikinci metin ve eklenen satir", exact=False)
        quit_and_check(app)
    finally:
        # The program goes first: a disk taken from under it is a changed
        # vault file.
        if app and app.process:
            desktop.processes.end(app.process)
        disk.close()


# ---- one CPU -------------------------------------------------------------------

ONE_CPU_NOTES = 10000
ONE_CPU_PASSWORDS = 2000
# The longest the window may go without answering.
ANSWER_LIMIT = 2.0
SCANNED_WORDS = ["ELMA", "ARMUT", "KIRAZ"]


def write_password_csv(path, rows):
    """A Google Password Manager export of `rows` entries."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("name,url,username,password,note\r\n")
        for i in range(rows):
            f.write("Site %d,https://site%d.example.com/giris,kullanici%d,Parola-%d-xq,not %d\r\n"
                    % (i, i % 700, i, i, i))


def write_png(path, width=96, height=64):
    """A picture of colour stripes as an RGB PNG."""
    rows = b"".join(b"\0" + b"".join(bytes((x * 2 % 256, y * 3 % 256, 128)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pdf_of_text(lines):
    """A one-page PDF that writes `lines` in Helvetica, with its cross-
    reference table."""
    text = " ".join("(%s) Tj 0 -60 Td" % line for line in lines)
    stream = ("BT /F1 40 Tf 60 700 Td %s ET" % text).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return bytes(out)


def write_scanned_pdf(folder, name):
    """A PDF whose one page is a picture of text, as a scanner makes it: a
    text page drawn to an image, the image alone put in a PDF."""
    text_pdf = os.path.join(folder, "metin.pdf")
    with open(text_pdf, "wb") as f:
        f.write(pdf_of_text([" ".join(SCANNED_WORDS), "TARANMIS SAYFA"]))
    picture = os.path.join(folder, "sayfa")
    subprocess.run(["pdftoppm", "-r", "150", "-gray", "-png", "-singlefile", text_pdf, picture], check=True,
                   capture_output=True, timeout=60)
    scanned = os.path.join(folder, name)
    subprocess.run(["img2pdf", picture + ".png", "-o", scanned], check=True, capture_output=True, timeout=60)
    words = subprocess.run(["pdftotext", scanned, "-"], check=True, capture_output=True, text=True, timeout=60).stdout
    if words.strip():
        raise JourneyFailure("the scanned PDF has text of its own: %r" % words)
    return scanned


def quietest_cpu(seconds=0.5):
    """Of the CPUs this process may run on, the one most idle over the next
    `seconds`: the program gets a CPU to itself as far as the machine has one."""
    def idle():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    times[int(name[3:])] = int(fields[3]) + int(fields[4])  # idle and iowait
        return times
    before = idle()
    time.sleep(seconds)
    after = idle()
    allowed = sorted(os.sched_getaffinity(0))
    return max(allowed, key=lambda cpu: (after.get(cpu, 0) - before.get(cpu, 0), -cpu))


def journey_onecpu(desktop, programs):
    """The program on one CPU through a 10 000-note unlock, a 2 000-row
    password CSV import, a PDF import of a scanned page, a backup and a
    quit, while the window never goes more than two seconds without
    answering."""
    device = Device(desktop, "onecpu")
    folder = os.path.join(device.home, "dosyalar")
    backups = os.path.join(device.home, "yedekler")
    os.makedirs(folder)
    os.makedirs(backups)
    os.makedirs(os.path.dirname(device.vault_file), exist_ok=True)
    subprocess.run([programs.make_vault, "--file", device.vault_file, "--password", MASTER,
                    "--notes", str(ONE_CPU_NOTES)], check=True, timeout=600)
    csv = os.path.join(folder, "parolalar.csv")
    write_password_csv(csv, ONE_CPU_PASSWORDS)
    pdf = write_scanned_pdf(folder, "taranmis.pdf")

    cpu = quietest_cpu()
    log("the program runs on CPU %d alone" % cpu)
    app = App(device, programs.program, "onecpu-1", launcher=["taskset", "-c", str(cpu)]).start()
    with open("/proc/%d/status" % app.process.pid) as f:
        allowed = re.search(r"^Cpus_allowed_list:\s*(\S+)", f.read(), re.M).group(1)
    if allowed != str(cpu):
        raise JourneyFailure("the program runs on CPUs %s, not on CPU %d alone" % (allowed, cpu))
    with AnswerWatch(app, ANSWER_LIMIT) as watch:
        watch.now("the unlock of %d notes" % ONE_CPU_NOTES)
        unlock(app, wait=False)
        app.find("Tüm notlar", timeout=300)
        app.find("Not %d" % (ONE_CPU_NOTES - 1), exact=False, timeout=120)
        watch.check()

        watch.now("the import of %d passwords" % ONE_CPU_PASSWORDS)
        palette(app, "e aktar (CSV)")
        dialog_open = lambda: any(titled(name, "Parola CSV'si seç") for _, name in app.windows())  # noqa: E731
        pass_gate(app, dialog_open)
        pick_in_file_dialog(app, "Parola CSV'si seç", csv)
        app.find("%d satır okundu" % ONE_CPU_PASSWORDS, exact=False, timeout=300)
        app.click("Kapat", "push button")
        app.wait_gone("İçe aktarma tamamlandı")
        watch.check()

        watch.now("the import of a scanned PDF")
        palette(app, "PDF'ten not")
        pick_in_file_dialog(app, "PDF seç", pdf)
        app.find("Not oluştur", "push button", timeout=300)
        if app.shows("okunabilir metin bulunamadı", exact=False):
            raise JourneyFailure("the scanned page was not read; on screen: %s" % app.screen())
        for word in SCANNED_WORDS:
            app.find(word, exact=False)
        app.click("Not oluştur", "push button")
        # The sheet closes on the new note, named after the file.
        app.wait_gone("Not oluştur", "push button", timeout=120)
        app.find("taranmis", "list item")
        watch.check()

        watch.now("a backup")
        open_settings(app)
        make_backup(app, backups, by_return=True)
        app.key("Escape")
        app.wait_no_window("Ayarlar")
        watch.check()
    log("%d answers to the watch; the longest stretch without an answer %.2f s, during %s"
        % (watch.calls, watch.longest, watch.longest_step))
    quit_and_check(app)


# ---- the memory of a locked program --------------------------------------------

MEMORY_MARK = "Kx4Qz9"
MEMORY_MASTER = MEMORY_MARK + "-ana-parola-son"
MEMORY_MARKED = 4
# Larger mappings are a sanitizer's shadow of the address space, which
# holds no program data; reading it would take hours.
LARGEST_MAPPING = 64 << 30
PAGE = os.sysconf("SC_PAGE_SIZE")


def present_runs(pid, start, end):
    """The runs of pages of [start, end) that are in memory or swapped out,
    from /proc/PID/pagemap: pages never touched are not read."""
    runs = []
    with open("/proc/%d/pagemap" % pid, "rb", buffering=0) as pagemap:
        first = start // PAGE
        count = (end - start) // PAGE
        done = 0
        while done < count:
            batch_pages = min(count - done, 1 << 16)
            pagemap.seek((first + done) * 8)
            entries = pagemap.read(batch_pages * 8)
            for i, (entry,) in enumerate(struct.iter_unpack("<Q", entries)):
                if entry & (3 << 62):
                    address = (first + done + i) * PAGE
                    if runs and runs[-1][1] == address:
                        runs[-1][1] = address + PAGE
                    else:
                        runs.append([address, address + PAGE])
            done += batch_pages
    return runs


def secrets_in_memory(pid, secrets):
    """Where each secret stands in the memory of the process, in UTF-8 and
    in UTF-16: {secret: [(address, form, mapping), ...]}, with the mappings
    too large to read. Every secret begins with MEMORY_MARK."""
    forms = [(secret, name, secret.encode(encoding)) for secret in secrets
             for name, encoding in (("UTF-8", "utf-8"), ("UTF-16", "utf-16-le"))]
    prefixes = (MEMORY_MARK.encode("utf-8"), MEMORY_MARK.encode("utf-16-le"))
    longest = max(len(form) for _, _, form in forms)
    found = {secret: [] for secret in secrets}
    skipped = []
    with open("/proc/%d/maps" % pid) as maps:
        mappings = [line.split() for line in maps]
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        for fields in mappings:
            start, end = (int(x, 16) for x in fields[0].split("-"))
            perms = fields[1]
            name = fields[5] if len(fields) > 5 else "(anonymous)"
            # A file's pages that the program cannot write are the file's own.
            if perms[0] != "r" or name in ("[vvar]", "[vsyscall]") or (name.startswith("/") and "w" not in perms):
                continue
            if end - start > LARGEST_MAPPING:
                skipped.append("%x-%x" % (start, end))
                continue
            for run_start, run_end in present_runs(pid, start, end):
                offset = run_start
                while offset < run_end:
                    size = min(64 << 20, run_end - offset)
                    try:
                        mem.seek(offset)
                        data = mem.read(min(size + longest, run_end - offset))
                    except OSError:
                        break
                    for prefix in prefixes:
                        at = data.find(prefix)
                        while 0 <= at < size:
                            for secret, form_name, form in forms:
                                if data.startswith(form, at):
                                    found[secret].append((offset + at, form_name, name))
                            at = data.find(prefix, at + 1)
                    offset += size
    return found, skipped


def journey_memory(desktop, programs):
    """After a lock the process holds none of the vault's plaintext: a vault
    with marked note texts and entry passwords is opened with a marked
    master password, some notes and an entry are opened (the password shown
    and copied), the vault is locked, and the program's memory is searched
    for every marked text. In the sanitizer build freed blocks are filled
    at once (ASAN_OPTIONS max_free_fill_size), so there the search finds what
    the program still holds; in a build without it, also what it freed
    without wiping and kept."""
    if not programs.make_vault:
        raise JourneyFailure("the memory journey needs --make-vault")
    device = Device(desktop, "memory")
    os.makedirs(os.path.dirname(device.vault_file), mode=0o700, exist_ok=True)
    subprocess.run([programs.make_vault, "--file", device.vault_file, "--password", MEMORY_MASTER, "--notes", "20",
                    "--marked", str(MEMORY_MARKED), "--marker", MEMORY_MARK], check=True, timeout=120)
    note_texts = ["%s-not-%d-son" % (MEMORY_MARK, n) for n in range(MEMORY_MARKED)]
    passwords = ["%s-parola-%d-son" % (MEMORY_MARK, n) for n in range(MEMORY_MARKED)]
    env = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""),
                                                  "max_free_fill_size=2147483647"]))}
    app = App(device, programs.program, "memory-1", env).start()
    unlock(app, MEMORY_MASTER)
    log("notes opened")
    for n in range(MEMORY_MARKED - 1):
        app.click("İşaretli not %d" % n, exact=False)
        app.find("İşaretli not %d" % n, "text")
        # The editor's text is read; the reading view's is not.
        app.click("Düzenle", "push button")
        app.find(note_texts[n], exact=False)
    log("an entry opened, its password shown and copied")
    palette(app, "Parolalara git")
    pass_gate(app, lambda: app.shows("İşaretli hesap 0", exact=False))
    app.click("İşaretli hesap 0", exact=False)
    app.click("Parolayı göster", "push button")
    app.find(passwords[0], exact=False)
    app.click("Parolayı kopyala", "push button")
    app.activate()
    app.key("ctrl+shift+l")
    app.find("Kilidi aç", "push button")
    # The views of the open vault are deleted and the memory is handed back
    # once the program's event loop has run.
    time.sleep(2)
    with open("/proc/%d/maps" % app.process.pid) as maps:
        sanitized = any("libasan" in line for line in maps)
    found, skipped = secrets_in_memory(app.process.pid, [MEMORY_MASTER] + note_texts + passwords)
    if skipped:
        log("mappings too large to read (a sanitizer's shadow): %s" % ", ".join(skipped))
    left = {secret: places for secret, places in found.items() if places}
    log("searched the memory of the %s: %d of %d marked texts found"
        % ("sanitizer build" if sanitized else "program", len(left), len(found)))
    if left:
        raise JourneyFailure("after the lock the process still holds: %s" % "; ".join(
            "'%s' %d times (first at %s)" % (secret, len(places), ", ".join(
                "%x %s in %s" % place for place in places[:3])) for secret, places in left.items()))
    # The vault opens again on the same password.
    unlock(app, MEMORY_MASTER)
    quit_and_check(app)


# ---- every sheet by keyboard ---------------------------------------------------

def tab_to(app, name, where, limit=40, backwards=False):
    """Tab (or Shift+Tab, to a control shortly before the focus) until the
    control named `name` has the focus."""
    for _ in range(limit):
        seen = focused(app)
        if seen is not None and seen.text == name:
            time.sleep(0.3)
            return seen
        app.key("shift+Tab" if backwards else "Tab")
        time.sleep(0.1)
    raise JourneyFailure("%s: Tab never reached '%s'" % (where, name))


def choose_in_menu(app, open_keys, letter):
    """A popup menu opened by `open_keys`, then its item by `letter`. The
    accessibility bus shows no popup menus: the menu is the window that
    came with the keys and goes with the letter."""
    before = len(app.windows())
    open_keys()
    wait_until("the menu to open", lambda: len(app.windows()) > before, 10)
    app.key(letter)
    return before


def visit_sheet(app, name, open_keys, title, before="Pellum", work=None, escape=True, back=True, closes=False,
                bare=(), walk=True):
    """One row of the table: opened by keyboard from the focus in window
    `before`, the focus on a named control with a ring, Tab round every
    control in screen order, then `work` (what Return does there) or
    Escape, and the focus back where it was (or, without `back`, on a
    control of the window with its ring, or one of the editors named in
    `bare`, which show the keyboard by their caret). A `work` that
    `closes` the sheet to its result is followed by the same checks as
    Escape. `title` is the sheet's window, or for a view over the window
    in its place (or a sheet titled as its window) a check that answers
    whether it is shown. Without `walk`, Tab does not go round (a sheet
    walked on an earlier visit)."""
    app.activate(before)
    came_from = focused(app)
    log("sheet '%s' from %s" % (name, describe(came_from)))
    open_keys()
    if callable(title):
        wait_until("'%s' over the window" % name, title)
    else:
        app.wait_window(title)
    check_focus(app, name)
    if walk:
        tab_walk(app, name)
    if work is not None:
        work()
    if escape:
        app.key("Escape")
    closed = escape or closes
    if closed and callable(title):
        wait_until("'%s' to close" % name, lambda: not title())
    elif closed:
        app.wait_no_window(title)
    if came_from is not None and closed and not back:
        check_focus(app, "the window after '%s'" % name, bare=bare)
    elif came_from is not None and closed:
        try:
            wait_until("the focus back", lambda: (
                lambda seen: seen is not None and seen.text == came_from.text)(focused(app)), 10)
        except JourneyFailure:
            raise JourneyFailure("after '%s' the focus is on %s, not back on %s" % (
                name, describe(focused(app)), describe(came_from))) from None


WIPE_LINK = "Bu cihazdaki kasayı sil ve baştan başla"
WIPE_TITLE = "Kasa bu cihazdan silinsin mi?"


def journey_keyboard(desktop, programs):
    """The sheets and windows of a local vault, opened by keyboard: the
    focus on a named control with its ring, Tab round every control in
    screen order, Return doing the sheet's work, Escape cancelling and the
    focus back where it was; Ctrl+Q from inside a sheet; last, started
    again, the wipe from the lock screen."""
    device = Device(desktop, "keyboard")
    app = App(device, programs.program, "keys-1").start()
    create_local_vault(app)
    # The new vault's window gives the keyboard to a visible control: the
    # search field of its list, which has no rows yet.
    start = check_focus(app, "the main window after the vault was made")
    if start.text != "Bu listede ara":
        raise JourneyFailure("the new vault's window gives the keyboard to %s, not to the list's search field"
                             % describe(start))
    new_note(app, "Klavye notu", "Klavyeyle yazildi")

    # An image on the note by its format bar and the file dialog; Return on
    # its tile opens the viewer over the window, which Tab goes round and
    # Escape closes, the keyboard back on the tile.
    picture = os.path.join(device.home, "gorsel.png")
    write_png(picture)
    tab_to(app, "Görsel ekle", "the note's format bar")
    app.key("Return")
    pick_in_file_dialog(app, "Görsel ekle", picture)
    tile = app.find("Görsel 20", "push button", exact=False, timeout=60)
    tab_to(app, tile.text, "the note's images", backwards=True)
    visit_sheet(app, "Görsel", lambda: app.key("Return"), lambda: app.shows("Yakınlaştır", "push button"))
    app.key("Escape")

    # The note's export from its header's menu by its letter: Return
    # exports in the format chosen first and the save panel writes the file.
    exports = os.path.join(device.home, "disari")
    os.makedirs(exports)
    exported = os.path.join(exports, "klavye-notu.pdf")

    def open_note_export():
        choose_in_menu(app, lambda: app.key("Return"), "d")

    def export_note():
        before = {name for _, name in app.windows()}
        app.key("Return")
        panel = wait_until("the save panel of the export", lambda: next(
            (name for _, name in app.windows() if name not in before), None), 60)
        pick_in_file_dialog(app, panel, exported)
        wait_until("the exported file", lambda: os.path.exists(exported) and os.path.getsize(exported) > 0, 30)
    app.activate()
    tab_to(app, "Diğer seçenekler", "the note's header", backwards=True)
    visit_sheet(app, "Dışa aktar", open_note_export, "Dışa aktar", work=export_note, escape=False, closes=True)
    with open(exported, "rb") as f:
        if not f.read(5) == b"%PDF-":
            raise JourneyFailure("the exported note is not a PDF")

    # The note's text by the share sheet: its share button, bound to no key,
    # opens the picker when Return presses it focused; the picker's letter
    # puts the text on the clipboard (read back through the palette's
    # field, by pasting).
    def copy_note():
        tab_to(app, "Paylaş", "the share sheet")
        windows = choose_in_menu(app, lambda: app.key("Return"), "p")
        wait_until("the share picker to close", lambda: len(app.windows()) == windows, 10)
    tab_to(app, "Paylaş", "the note's header", backwards=True)
    visit_sheet(app, "Paylaş", lambda: app.key("Return"), "Paylaş", work=copy_note)
    app.key("ctrl+k")
    field = app.find("Ara veya komut yaz", "text")
    app.key("ctrl+v")
    wait_until("the note's text pasted into the palette", lambda: "Klavye notu" in field.node.content(), 10)
    app.key("Escape")
    app.wait_gone("Ara veya komut yaz", "text")

    # The quick note: Tab leaves the text for the buttons.
    visit_sheet(app, "Hızlı not", lambda: app.key("ctrl+shift+n"), "Hızlı not")
    # The settings window starts at its top.
    visit_sheet(app, "Ayarlar", lambda: app.key("ctrl+comma"), "Ayarlar")
    # The Markdown import from the palette.
    visit_sheet(app, "Apple Notlar", lambda: palette(app, "Apple Notlar"), "Apple Notlar'dan aktar")

    # The codes import behind a new PIN: Return chooses a file.
    def open_codes():
        palette(app, "Tek kullan")
        pass_gate(app, lambda: any(titled(n, "Kodları içe aktar") for _, n in app.windows()))

    def choose_file():
        app.key("Return")
        wait_until("the file dialog of the codes import", lambda: len(
            [n for _, n in app.windows() if titled(n, "Kodları içe aktar")]) >= 2 or app.shows("Aç", "push button"), 20)
        app.key("Escape")
        app.find("Dosya ya da görsel seç", "push button")
    visit_sheet(app, "Kodları içe aktar", open_codes, "Kodları içe aktar", work=choose_file, back=False)

    # The password export from the menu by its letters, behind the PIN.
    def open_export():
        app.key("alt+d", "d")
        pass_gate(app, lambda: any(titled(n, "Parolaları dışa aktar") for _, n in app.windows()))
    visit_sheet(app, "Parolaları dışa aktar", open_export, "Parolaları dışa aktar")

    # A new password by Tab and Return, saved by Return from its field.
    palette(app, "Parolalara git")
    app.find("Parola ekle")
    app.activate()

    def save_password():
        app.type("Klavye bankasi")
        app.key("Tab", "Tab", "Tab")
        app.type("Klavye-Parola-7")
        app.key("Return")
        app.wait_no_window("Yeni parola")
        app.find("Klavye bankasi", exact=False)
    tab_to(app, "Parola ekle", "the passwords' list")
    visit_sheet(app, "Yeni parola", lambda: app.key("Return"), "Yeni parola", work=save_password, escape=False)

    # The confirmation of the saved entry's trashing, from its button.
    app.activate()
    tab_to(app, "Çöp kutusuna taşı", "the entry's details")
    visit_sheet(app, "Çöp kutusuna taşı", lambda: app.key("Return"), "Çöp kutusuna taşı")

    # The settings' own sheets, each from its button: the master password's
    # change, the backup (behind the PIN) and the vault's deletion.
    app.key("ctrl+comma")
    app.wait_window("Ayarlar")
    for button, gated in (("Ana parolayı değiştir", False), ("Yedek al", True), ("Bu cihazdaki kasayı sil", False)):
        app.activate("Ayarlar")
        tab_to(app, button, "the settings")

        def open_from_settings(title=button, gated=gated):
            app.key("Return")
            if gated:
                pass_gate(app, lambda: any(titled(n, title) for _, n in app.windows()))
        visit_sheet(app, button, open_from_settings, button, before="Ayarlar")
    app.activate("Ayarlar")
    app.key("Escape")
    app.wait_no_window("Ayarlar")

    # A lock from inside a sheet gives the keyboard to the lock screen's
    # field; after the unlock a control of the window has it.
    app.activate()
    app.key("ctrl+shift+n")
    app.wait_window("Hızlı not")
    app.key("ctrl+shift+l")
    app.find("Kilidi aç", "push button")
    app.wait_no_window("Hızlı not")
    field = check_focus(app, "the lock screen after a lock from a sheet")
    if field.role not in app.FIELD_ROLES:
        raise JourneyFailure("after the lock the focus is on %s, not on the password field" % describe(field))
    # The wipe's confirmation from the lock screen's link, cancelled by
    # Escape; the wipe itself ends the journey.
    tab_to(app, WIPE_LINK, "the lock screen")
    visit_sheet(app, "Bu cihazdaki kasayı sil", lambda: app.key("Return"), WIPE_TITLE)
    tab_to(app, field.text, "the lock screen", backwards=True)
    app.type(MASTER)
    app.key("Return")
    app.find("Tüm notlar", timeout=120)
    check_focus(app, "the main window after the unlock")

    # The CSV import from the menu, behind the PIN the lock made it ask for
    # again: once the PIN is in, the file dialog opens (the gate goes on
    # with the action), Return there runs the import to its result.
    csv = os.path.join(device.home, "parolalar.csv")
    write_password_csv(csv, 3)
    # The first row again with another password: a second entry of the
    # same site and account, to be reviewed.
    with open(csv, "a", encoding="utf-8", newline="") as f:
        f.write("Site 0,https://site0.example.com/giris,kullanici0,Parola-0-yeni,not 0\r\n")

    def open_csv_import():
        app.key("alt+d", "p")
        pass_gate(app, lambda: any(titled(n, "Parola CSV'si seç") for _, n in app.windows()))
        pick_in_file_dialog(app, "Parola CSV'si seç", csv)
    visit_sheet(app, "İçe aktarma tamamlandı", open_csv_import, "İçe aktarma tamamlandı", back=False)

    # The two entries of one site and account the import left to review,
    # found by the list's search, selected and merged by Return through
    # every step of the merge (behind the PIN), to one entry.
    palette(app, "Parolalara git")
    pass_gate(app, lambda: app.shows("Parolalarda ara", exact=False))
    app.activate()
    tab_to(app, "Parolalarda ara", "the passwords' list")
    app.type("Site 0")
    for button in ("Seç", "Tümünü seç"):
        tab_to(app, button, "the passwords' list")
        app.key("Return")
    app.find("2 seçili")
    tab_to(app, "Birleştir", "the passwords' selection")

    def open_merge():
        app.key("Return")
        pass_gate(app, lambda: any(titled(n, "Birleştir") for _, n in app.windows()))

    def merge():
        first = app.find("Adım 1/", "label", exact=False)
        steps = int(first.text.rsplit("/", 1)[1])
        for step in range(2, steps + 1):
            app.key("Return")
            app.find("Adım %d/%d" % (step, steps), "label")
        app.key("Return")
        pass_gate(app, lambda: app.shows("Birleştirildi", exact=False))
    visit_sheet(app, "Birleştir", open_merge, "Birleştir", work=merge, escape=False, closes=True, back=False)
    app.find("Birleştirildi. 1 kayıt kaldı, 1 kayıt çöp kutusunda.")

    # The restore of a backup of this vault, from its button in the
    # settings (behind the PIN): the file dialog by keyboard, the backup's
    # password and Return restore to the result, whose button has the
    # keyboard; Return there closes the sheet. The note is still there.
    backups = os.path.join(device.home, "yedekler")
    os.makedirs(backups)
    open_settings(app)
    backup = os.path.join(backups, make_backup(app, backups, by_return=True))
    app.activate("Ayarlar")
    tab_to(app, "Yedekten geri yükle", "the settings")

    def open_restore():
        app.key("Return")
        pass_gate(app, lambda: any(titled(n, "Yedekten geri yükle") for _, n in app.windows()))
        pick_in_file_dialog(app, "Yedekten geri yükle", backup)
        # The sheet has the file dialog's title: it is there once its
        # button is.
        app.find("Geri yükle", "push button")

    def restore():
        tab_to(app, "Yedek parolası", "the restore sheet")
        app.type(BACKUP_PASSWORD)
        app.key("Return")
        # Restored into the vault it was taken of: everything is there
        # already, nothing comes in twice.
        app.find("0 not, 0 parola ve 0 ek eklendi.", exact=False, timeout=120)
        close = check_focus(app, "the restore's result")
        if close.text != "Kapat":
            raise JourneyFailure("the restore's result gives the keyboard to %s, not to its button" % describe(close))
        app.key("Return")
    visit_sheet(app, "Yedekten geri yükle", open_restore, "Yedekten geri yükle", before="Ayarlar", work=restore,
                escape=False, closes=True)
    app.key("Escape")
    app.wait_no_window("Ayarlar")
    palette(app, "Klavye notu")
    app.find("Klavye notu", "list item")
    app.find("1 not", "label")

    save_attachment_by_keyboard(app, device, exports)

    # Ctrl+Q from inside a sheet ends the program cleanly.
    app.activate()
    app.key("ctrl+shift+n")
    app.wait_window("Hızlı not")
    quit_and_check(app)
    wipe_from_lock_screen(device, programs)


def save_attachment_by_keyboard(app, device, exports):
    """A PDF kept as the attachment of its note (the import's choice, by
    Space), saved out by the "Kaydet" of its row: a visit cancelled by
    Escape, then Return on the sheet's "Kaydet" exports it and the save
    panel writes the copy, byte for byte the PDF."""
    attached = os.path.join(device.home, "ekli-belge.pdf")
    with open(attached, "wb") as f:
        f.write(pdf_of_text(["Ekli belge", "Klavyeyle kaydedildi"]))
    palette(app, "PDF'ten not")
    pick_in_file_dialog(app, "PDF seç", attached)
    app.find("Not oluştur", "push button", timeout=120)
    tab_to(app, "Özgün PDF'i şifreli ek olarak sakla", "the PDF import")
    app.key("space")
    tab_to(app, "Not oluştur", "the PDF import")
    app.key("Return")
    app.wait_gone("Not oluştur", "push button", timeout=120)
    app.find("Kaydet", "push button", timeout=60)
    app.activate()
    tab_to(app, "Kaydet", "the note's files")
    saved = os.path.join(exports, "ekli-kopya.pdf")

    def save_attachment():
        tab_to(app, "Kaydet", "the attachment's export")
        before = {wid for wid, _ in app.windows()}
        app.key("Return")
        wait_until("the save panel of the attachment", lambda: any(
            wid not in before and titled(name, "Kaydet") for wid, name in app.windows()), 60)
        panel_field = app.focused_field()
        app.key("ctrl+a")
        app.type_checked(panel_field, saved)
        app.key("Return")
    visit_sheet(app, "Kaydet", lambda: app.key("Return"), "Kaydet")
    visit_sheet(app, "Kaydet", lambda: app.key("Return"), "Kaydet", work=save_attachment, escape=False, closes=True,
                walk=False)
    with open(attached, "rb") as f, open(saved, "rb") as g:
        if f.read() != g.read():
            raise JourneyFailure("the saved attachment is not the PDF that was attached")


def wipe_from_lock_screen(device, programs):
    """The program started again, on the lock screen: its link, the word
    typed and Return wipe the vault from this device, and the welcome
    screen has the keyboard."""
    app = App(device, programs.program, "keys-2").start()
    app.find("Kilidi aç", "push button")
    check_focus(app, "the lock screen at the start")
    tab_to(app, WIPE_LINK, "the lock screen")

    def wipe():
        field = focused(app)
        if field is None or field.role not in app.FIELD_ROLES:
            raise JourneyFailure("the wipe's confirmation starts on %s, not on its field" % describe(field))
        app.type_checked(field, "sil")
        app.key("Return")
    visit_sheet(app, "Bu cihazdaki kasayı sil", lambda: app.key("Return"), WIPE_TITLE, work=wipe, escape=False,
                closes=True, back=False, walk=False)
    app.find("Başla", "push button", timeout=60)
    check_focus(app, "the welcome screen after the wipe")
    if os.path.exists(device.vault_file):
        raise JourneyFailure("the vault file is still there after the wipe")
    quit_and_check(app)


# ---- the server's sheets by keyboard ---------------------------------------------

GUEST_EMAIL = "bora@example.com"
AI_KEY = "sk-ant-journey-0123456789"
AI_REPLY = "Klavyeyle paylaşıldı."
THIRD_EMAIL = "cem@example.com"


def opened_window(app, before):
    """A check that answers whether a window more than the `before` ones is
    open: a sheet titled as the window it belongs to."""
    return lambda: len(app.windows()) > before


def part_walk(app, where, inside, limit=30, bare=()):
    """Tab from the focus through the controls of one part of the window
    (`inside` tells by a stop's extents whether it is in it) until the
    focus leaves the part: every stop named, with its ring (but for the
    editors named in `bare`), in reading order. Returns the stops."""
    stops = [check_focus(app, where, settle=0, bare=bare)]
    for _ in range(limit):
        previous = stops[-1]
        now = tab_from(app, previous, where)
        if not inside(tuple(now.extents())):
            break
        stops.append(check_focus(app, "%s after %s" % (where, describe(previous)), settle=0, bare=bare))
    else:
        raise JourneyFailure("%s: Tab never left the part: %s" % (where, [describe(s) for s in stops]))
    for before, after in zip(stops, stops[1:]):
        if not follows(tuple(before.extents()), tuple(after.extents())):
            raise JourneyFailure("%s: Tab goes from %s back to %s" % (where, describe(before), describe(after)))
    log("%s: %s" % (where, [s.text for s in stops]))
    return stops


def wait_focus_on(app, name, where, timeout=10):
    """The focus comes to the control named `name`, with its ring."""
    try:
        wait_until("the focus on '%s' in %s" % (name, where),
                   lambda: (lambda seen: seen is not None and seen.text == name)(focused(app)), timeout)
    except JourneyFailure:
        raise JourneyFailure("%s: the focus is on %s, not on '%s'" % (where, describe(focused(app)), name)) from None
    return check_focus(app, where)


def ai_correction(app):
    """The AI key typed into its field of the open settings, Return tries it
    against the test server and keeps it; the note's AI correction from its
    header: the sheet asks first, Tab and Return on "Gönder ve düzelt"
    send, the proposal is walked and Return applies it; a second visit is
    cancelled by Escape. The focus comes back to the header's button."""
    app.activate("Ayarlar")
    tab_to(app, "Anthropic anahtarı", "the settings' AI section")
    app.type(AI_KEY)
    app.key("Return")
    app.find("Anahtarı kaldır", "push button", timeout=30)
    check_focus(app, "the AI section with the key kept")
    app.key("Escape")
    app.wait_no_window("Ayarlar")

    app.activate()
    tab_to(app, "Yapay zeka ile düzelt", "the note's header", backwards=True)

    def polish():
        tab_to(app, "Gönder ve düzelt", "the correction's question")
        app.key("Return")
        app.find("Uygula", "push button", timeout=30)
        wait_focus_on(app, "Uygula", "the correction's proposal")
        tab_walk(app, "the correction's proposal")
        tab_to(app, "Uygula", "the correction's proposal")
        app.key("Return")
    visit_sheet(app, "Yapay zeka ile düzelt", lambda: app.key("Return"), "Yapay zeka ile düzelt",
                work=polish, escape=False, closes=True)
    visit_sheet(app, "Yapay zeka ile düzelt", lambda: app.key("Return"), "Yapay zeka ile düzelt")
    # The note, shown for reading, opened for editing: its body is the
    # corrected text.
    tab_to(app, "Düzenle", "the note read")
    app.key("Return")
    app.find(AI_REPLY, exact=False, timeout=30)


UPGRADE = "Hesap oluştur ve senkronize et"


def upgrade(app, server):
    """The move of the device-only vault to a new account from the settings,
    behind the PIN: a visit cancelled by Escape, then the form by Tab (the
    e-mail, the vault's password, the new one twice, the acknowledgement)
    and Return, the code and Return. The sheet closes on the settings; the
    vault file holds the account, and the note sent to it."""
    open_settings(app)
    tab_to(app, UPGRADE, "the settings")

    def open_upgrade():
        app.key("Return")
        pass_gate(app, lambda: any(titled(n, UPGRADE) for _, n in app.windows()))

    def move():
        for caption, text in (("E-posta", THIRD_EMAIL), ("Mevcut ana parola", MASTER),
                              ("Hesabın ana parolası", ACCOUNT_PASSWORD), ("Ana parola (tekrar)", ACCOUNT_PASSWORD)):
            tab_to(app, caption, "the move's form")
            app.type(text)
        tab_to(app, "Ana parolanın kurtarılamayacağını anladım.", "the move's form")
        app.key("space")
        app.key("Return")
        code = server.signup_code(THIRD_EMAIL)
        wait_focus_on(app, "Doğrulama kodu", "the move's code", timeout=60)
        tab_walk(app, "the move's code")
        tab_to(app, "Doğrulama kodu", "the move's code")
        app.type(code)
        app.key("Return")
    visit_sheet(app, UPGRADE, open_upgrade, UPGRADE, before="Ayarlar")
    visit_sheet(app, UPGRADE, open_upgrade, UPGRADE, before="Ayarlar", work=move, escape=False, closes=True,
                back=False, walk=False)

    def sent():
        try:
            vault = app.device.vault()
        except ValueError:  # read while it was written
            return False
        account = vault.get("account") or {}
        notes = [item for item in vault["items"] if item["kind"] == "note" and not item.get("deleted")]
        return (account.get("mode") == "remote" and account.get("email") == THIRD_EMAIL and notes
                and all(item["rev"] > 0 and not item["dirty"] for item in notes))
    wait_until("the vault moved to the account and its note sent", sent, 60)
    app.find("Cihazdaki not", exact=False)
    app.key("Escape")
    app.wait_no_window("Ayarlar")


def journey_sharekeys(desktop, programs):
    """Sharing between accounts by keyboard alone: the third person moves a
    device-only vault to a new account from the settings; the owner shares a note
    (the address, the safety code, Return), the guest opens the invitation
    from the shared list and accepts it by Return, the owner walks the
    members sheet (a role changed by the arrows, a third person added and
    removed again) and ends the share, then the account's sheets of the
    settings; last an AI key kept from the settings (tried against the
    test server) and the note corrected by its sheet. Every stop named and with its ring; the focus back where it
    was, or on a named control of what stays. The third account is only
    made: a share's last member is not removed (the share is ended)."""
    server = TestServer(desktop, programs.server, ai_keys=(AI_KEY,), ai_replies=(AI_REPLY,))
    env = {"PELLUM_TEST_SERVER_URL": server.url}
    owner = App(Device(desktop, "owner"), programs.account_program, "owner-1", env)
    guest = App(Device(desktop, "guest"), programs.account_program, "guest-1", env)
    third = App(Device(desktop, "third"), programs.account_program, "third-1", env)
    # Started side by side; each signs up in turn, its window raised over
    # the others for the clicks.
    for app in (owner, guest, third):
        app.start(wait=False)
    for app in (owner, guest, third):
        app.wait_window("Pellum")
    # The third person's account is the move of a device-only vault to it.
    third.activate()
    create_local_vault(third, start="Hesapsız devam et")
    new_note(third, "Cihazdaki not", "Hesaptan once yazildi")
    upgrade(third, server)
    quit_and_check(third)
    for app, email in ((owner, EMAIL), (guest, GUEST_EMAIL)):
        app.activate()
        sign_up(app, server, email)

    # The owner: "Paylaş" in the note's header, "Kişiyle paylaş…" by its
    # letter; the address and Return find the person, whose safety code is
    # ticked as compared; Return on "Paylaş" shares, and the window moves
    # to the new share.
    new_note(owner, "Ortak liste", "Klavyeyle paylasildi")
    owner.activate()
    tab_to(owner, "Paylaş", "the note's header", backwards=True)

    def share():
        owner.type(GUEST_EMAIL)
        owner.key("Return")
        owner.find("Karşılaştırdım, aynı", "check box", timeout=30)
        wait_focus_on(owner, "Paylaş", "the share sheet once the person is found")
        tab_walk(owner, "the share sheet with the safety code")
        tab_to(owner, "Karşılaştırdım, aynı", "the share sheet's safety code")
        owner.key("space")
        tab_to(owner, "Paylaş", "the share sheet")
        owner.key("Return")
    visit_sheet(owner, "Notu paylaş", lambda: choose_in_menu(owner, lambda: owner.key("Return"), "k"),
                "Notu paylaş", work=share, escape=False, closes=True, back=False)
    owner.find("Sen paylaştın", timeout=30)

    # The guest: the shared notes from the sidebar, the invitation's row by
    # Return, its pane walked by Tab from the banner, Return on "Kabul et".
    guest.activate()
    guest.key("ctrl+alt+s")
    tab_to(guest, "Paylaşılanlar", "the sidebar")
    guest.key("Return")
    shared_list = guest.find("Paylaşılan notlar", "list", timeout=60)
    guest.find("Ortak liste", exact=False, timeout=30)
    for _ in range(40):
        seen = focused(guest)
        if seen is not None and seen.role in ("list", "list item") and "Ortak liste" in seen.text:
            break
        guest.key("Tab")
        time.sleep(0.1)
    else:
        raise JourneyFailure("Tab never reached the invitation's row; the focus is on %s" % describe(focused(guest)))
    check_focus(guest, "the shared notes' list")
    guest.key("Return")
    guest.find("Kabul et", "push button", timeout=30)
    list_right = sum(shared_list.extents()[::2])
    tab_to(guest, "Reddet", "the invitation's pane")
    # The note's body, as in the window's editor, shows the keyboard by its
    # caret.
    part_walk(guest, "the invitation's pane", lambda rect: rect[0] >= list_right, bare=("Not",))
    tab_to(guest, "Kabul et", "the invitation's banner", backwards=True)
    guest.key("Return")
    guest.find("Davet kabul edildi.", timeout=30)
    guest.wait_gone("Kabul et", "push button")
    after = check_focus(guest, "the pane after the acceptance", bare=("Not",))
    log("after the acceptance the focus is on %s" % describe(after))
    guest.find("Klavyeyle paylasildi", exact=False)
    quit_and_check(guest)

    # The owner: the members sheet from the share's header, walked with
    # the guest in it; the guest's role by the arrows (the chosen role
    # keeps the focus and its ring); the third person added by "Kişi ekle"
    # and removed again by Space and the confirmation's Return, the focus
    # then on the "… çıkar" of the row that took the removed one's place.
    owner.activate()
    tab_to(owner, "Kişiler", "the share's header")

    def members():
        tab_to(owner, "Düzenleyebilir", "the guest's row")
        owner.key("Right")
        owner.find("%s: Okuyabilir" % GUEST_EMAIL, timeout=30)
        wait_focus_on(owner, "Okuyabilir", "the members sheet after a role change")
        # A segment reads as a choice, yet it draws no focus of its own: the
        # ring stands around it.
        def ringed(nodes):
            seen = focused(owner, nodes)
            return seen is not None and seen.text == "Okuyabilir" and has_ring(owner, seen, nodes)
        try:
            wait_until("the ring around the chosen role", lambda: ringed(active_window(owner)), 10)
        except JourneyFailure:
            raise JourneyFailure("after the role change no ring stands around %s" % describe(focused(owner))) from None

        tab_to(owner, "Kişi ekle", "the members sheet")
        owner.key("space")
        wait_focus_on(owner, "Pellum e-postası", "the members sheet's adding")
        owner.type(THIRD_EMAIL)
        owner.key("Return")
        # The same form as the share sheet's, walked there.
        wait_focus_on(owner, "Ekle", "the adding once the person is found")
        owner.key("Return")
        owner.find("%s eklendi. Kabul edince görecek." % THIRD_EMAIL, timeout=30)
        wait_focus_on(owner, "Kişi ekle", "the members sheet after the adding")
        tab_walk(owner, "the members sheet with three people", distinct=True)

        tab_to(owner, THIRD_EMAIL + " çıkar", "the third person's row")
        windows = len(owner.windows())
        owner.key("space")
        wait_until("the removal's confirmation", opened_window(owner, windows), 10)
        check_focus(owner, "the removal's confirmation")
        tab_to(owner, "Çıkar", "the removal's confirmation")
        owner.key("Return")
        wait_until("the confirmation to close", lambda: len(owner.windows()) == windows, 10)
        owner.find("%s çıkarıldı." % THIRD_EMAIL, timeout=30)
        wait_focus_on(owner, GUEST_EMAIL + " çıkar", "the members sheet after the removal")
    visit_sheet(owner, "Kişiler", lambda: owner.key("Return"), "Kişiler", work=members)

    # "Paylaşımı bitir" and its confirmation by Return: the note is back
    # among the notes, open, its title with the keyboard.
    tab_to(owner, "Paylaşımı bitir", "the share's header")
    windows = len(owner.windows())

    def end_share():
        tab_to(owner, "Paylaşımı bitir", "the confirmation")
        owner.key("Return")
    visit_sheet(owner, "Paylaşımı bitir", lambda: owner.key("Return"), opened_window(owner, windows),
                work=end_share, escape=False, closes=True, back=False, bare=("Başlık",))
    owner.find("Paylaşım bitti, not notlarına geri döndü.", timeout=30)
    title = check_focus(owner, "the note after the share ended", bare=("Başlık",))
    if title.role not in owner.FIELD_ROLES or "Ortak liste" not in title.node.content():
        raise JourneyFailure("after the share ended the focus is on %s, not on the note's title" % describe(title))

    # The account's sheets in the settings, each from its button; the
    # sign-out's confirmation is titled as the settings window.
    owner.key("ctrl+comma")
    owner.wait_window("Ayarlar")
    for button, title in (("Ana parolayı değiştir", "Ana parolayı değiştir"), ("Hesabı sil", "Hesabı sil"),
                          ("Çıkış yap", None)):
        owner.activate("Ayarlar")
        tab_to(owner, button, "the settings")
        shown = title or opened_window(owner, len(owner.windows()))
        visit_sheet(owner, button, lambda: owner.key("Return"), shown, before="Ayarlar")

    ai_correction(owner)
    quit_and_check(owner)


JOURNEYS = {"device": journey_device, "backup": journey_backup, "account": journey_account,
            "twocopies": journey_twocopies, "oversized": journey_oversized, "fulldisk": journey_fulldisk,
            "onecpu": journey_onecpu, "memory": journey_memory, "sharequit": journey_sharequit,
            "keyboard": journey_keyboard, "sharekeys": journey_sharekeys}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("journey", choices=sorted(JOURNEYS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--account-program")
    parser.add_argument("--server")
    parser.add_argument("--make-vault", help="pellum-make-vault, which writes vault files")
    parser.add_argument("--keep", action="store_true")
    programs = parser.parse_args()
    root = tempfile.mkdtemp(prefix="pellum-journey-%s-" % programs.journey)
    started = time.monotonic()
    ok = False
    try:
        with Desktop(root) as desktop:
            JOURNEYS[programs.journey](desktop, programs)
        ok = True
    except (JourneyFailure, GLib.Error, OSError, subprocess.SubprocessError) as failure:
        log("FAILED: %s" % failure)
        if not isinstance(failure, JourneyFailure):
            traceback.print_exc()
    finally:
        log("%s: %.1f s" % (programs.journey, time.monotonic() - started))
        if ok and not programs.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            log("files kept in %s" % root)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
