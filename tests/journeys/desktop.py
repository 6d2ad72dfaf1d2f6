"""The desktop of a journey: an X server of its own (Xvfb, a display number
it picks itself), openbox, an accessibility bus on which the harness reads
what the windows show, and for every device a private session bus with an
unlocked gnome-keyring and its own HOME and XDG folders. The program is
driven with xdotool, keys and clicks, as a person would drive it.

Everything started here is ended here, by its process id.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

KEYRING_PASSWORD = b"pellum-journey-keyring"
# What a sanitizer writes when it finds a fault.
SANITIZER_REPORT = re.compile(
    r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer|"
    r"ThreadSanitizer|AddressSanitizer:DEADLYSIGNAL")
STEP_TIMEOUT = float(os.environ.get("PELLUM_JOURNEY_TIMEOUT", "60"))


class JourneyFailure(Exception):
    pass


def log(text):
    print("journey: %s" % text, flush=True)


def wait_until(what, check, timeout=STEP_TIMEOUT, interval=0.1):
    """Polls check() until it gives something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise JourneyFailure("timed out waiting for %s" % what)
        time.sleep(interval)


class Processes:
    """The processes a journey started, ended in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, name, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.started.append((name, process))
        return process

    def end(self, process, timeout=10):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def end_all(self):
        for _, process in reversed(self.started):
            self.end(process)
        self.started.clear()


def session_bus(processes, name, config_dir, env):
    """A private session bus; returns its address."""
    bus = processes.start(
        name, ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise JourneyFailure("%s did not start" % name)
    return address


class Desktop:
    def __init__(self, root, size=(1440, 900)):
        self.root = root
        self.processes = Processes()
        self.size = size
        self.display = None
        self.env = None
        self.a11y_address = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "AT_SPI", "DISPLAY", "WAYLAND", "QT_", "GNOME_KEYRING"))}
        return env

    def start(self):
        read_fd, write_fd = os.pipe()
        width, height = self.size
        self.processes.start(
            "Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
                     "-nolisten", "tcp", "-noreset", "+extension", "RANDR"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise JourneyFailure("Xvfb did not start")
        self.display = ":" + number
        env = self.base_env()
        env["DISPLAY"] = self.display
        home = os.path.join(self.root, "desktop-home")
        for sub in ("", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/run")
        env["DBUS_SESSION_BUS_ADDRESS"] = session_bus(self.processes, "desktop bus", home, env)
        self.env = env
        # The window manager, up once it names itself on the root window.
        self.processes.start("openbox", ["openbox", "--sm-disable"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("the window manager", lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout)
        # The accessibility bus, through the session's launcher.
        self.a11y_address = wait_until("the accessibility bus", self.ask_a11y_address)
        env["AT_SPI_BUS_ADDRESS"] = self.a11y_address
        os.environ["AT_SPI_BUS_ADDRESS"] = self.a11y_address
        os.environ["DISPLAY"] = self.display
        if Atspi.init() not in (0, 1):
            raise JourneyFailure("the accessibility library did not start")
        log("desktop on %s" % self.display)

    def ask_a11y_address(self):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True, timeout=30)
        return result.stdout.strip() if result.returncode == 0 else None

    def stop(self):
        self.processes.end_all()

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise JourneyFailure("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def windows_of(self, pid):
        """The mapped windows of a process, as (id, title)."""
        out = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "", check=False)
        windows = []
        for wid in out.split():
            title = self.xdotool("getwindowname", wid, check=False).strip()
            windows.append((wid, title))
        return windows


class Device:
    """One person's machine: its folders, its session bus and its keyring."""

    def __init__(self, desktop, name):
        self.desktop = desktop
        self.name = name
        self.home = os.path.join(desktop.root, name)
        self.env = dict(desktop.env)
        for sub in ("", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700, exist_ok=True)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                        XDG_DATA_HOME=self.home + "/data", XDG_CACHE_HOME=self.home + "/cache",
                        XDG_RUNTIME_DIR=self.home + "/run")
        processes = desktop.processes
        self.env["DBUS_SESSION_BUS_ADDRESS"] = session_bus(processes, name + " bus", self.home, self.env)
        keyring = processes.start(
            name + " keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        keyring.stdin.write(KEYRING_PASSWORD)
        keyring.stdin.close()
        wait_until("the keyring of " + name, self.keyring_is_up)

    def keyring_is_up(self):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=self.env, capture_output=True, text=True, timeout=30)
        return "true" in result.stdout

    @property
    def vault_file(self):
        return os.path.join(self.home, "data", "Pellum", "vault.json")

    def vault(self):
        with open(self.vault_file, encoding="utf-8") as f:
            return json.load(f)


def node_name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def node_role(node):
    try:
        return node.get_role_name() or ""
    except Exception:
        return ""


def node_text(node):
    """The name, else the text of a text field or label."""
    name = node_name(node)
    if name:
        return name
    try:
        text = node.get_text_iface()
        if text:
            return Atspi.Text.get_text(text, 0, -1) or ""
    except Exception:
        pass
    return ""


def is_showing(node):
    try:
        states = node.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)
    except Exception:
        return False


def walk(node):
    """Every showing node under `node`, depth first."""
    stack = [node]
    while stack:
        current = stack.pop()
        yield current
        try:
            count = current.get_child_count()
        except Exception:
            continue
        children = []
        for i in range(count):
            try:
                child = current.get_child_at_index(i)
            except Exception:
                child = None
            if child is not None and is_showing(child):
                children.append(child)
        stack.extend(reversed(children))


class App:
    """One run of the program on a device."""

    def __init__(self, device, program, label, extra_env=None):
        self.device = device
        self.desktop = device.desktop
        self.program = program
        self.label = label
        self.process = None
        self.log_path = os.path.join(device.home, "%s.log" % label)
        self.env = dict(device.env)
        self.env.update(extra_env or {})
        self.env.update(
            QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            AT_SPI_BUS_ADDRESS=self.desktop.a11y_address,
            QT_ACCESSIBILITY="1")

    # ---- life ---------------------------------------------------------------

    def start(self):
        log("%s: start" % self.label)
        self.output = open(self.log_path, "w")
        self.process = self.desktop.processes.start(
            self.label, [self.program], env=self.env, stdout=self.output, stderr=subprocess.STDOUT)
        self.root = None
        self.wait_window("Pellum")
        return self

    def check_running(self):
        if self.process.poll() is not None:
            raise JourneyFailure("%s ended (status %s):\n%s" % (self.label, self.process.returncode, self.tail()))

    def tail(self, lines=80):
        self.output.flush()
        with open(self.log_path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def ended(self, timeout=STEP_TIMEOUT, expect_status=0):
        """Waits for the program to end by itself; fails on a sanitizer report,
        another status than `expect_status` or a window still there."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            windows = self.desktop.windows_of(self.process.pid)
            raise JourneyFailure("%s did not end; windows left: %s" % (self.label, windows))
        self.output.close()
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        if SANITIZER_REPORT.search(text):
            raise JourneyFailure("%s: sanitizer report:\n%s" % (self.label, text[-20000:]))
        if self.process.returncode != expect_status:
            raise JourneyFailure("%s ended with status %s:\n%s" % (self.label, self.process.returncode, text[-8000:]))
        log("%s: ended" % self.label)

    def quit(self):
        """Ctrl+Q, then the checks of the end."""
        self.key("ctrl+q")
        self.ended()

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)
        self.ended()

    # ---- what is on screen --------------------------------------------------

    def a11y_root(self):
        self.check_running()
        if self.root is not None:
            return self.root
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    self.root = app
                    return app
            except Exception:
                continue
        return None

    def nodes(self):
        root = self.a11y_root()
        if root is None:
            return []
        try:
            root.clear_cache()
        except Exception:
            pass
        return list(walk(root))

    def find_all(self, text, role=None, exact=True):
        found = []
        for node in self.nodes():
            value = node_text(node)
            if (value == text) if exact else (text in value):
                if role is None or node_role(node) in (role if isinstance(role, tuple) else (role,)):
                    found.append(node)
        return found

    def find(self, text, role=None, exact=True, timeout=STEP_TIMEOUT):
        """Waits until a showing node names `text`; the first of them."""
        return wait_until("'%s' on %s" % (text, self.label),
                          lambda: (self.find_all(text, role, exact) or [None])[0], timeout)

    def wait_gone(self, text, role=None, exact=True, timeout=STEP_TIMEOUT):
        wait_until("'%s' to go away on %s" % (text, self.label),
                   lambda: not self.find_all(text, role, exact), timeout)

    def shows(self, text, role=None, exact=True):
        return bool(self.find_all(text, role, exact))

    def texts(self):
        return [(node_role(n), node_text(n)) for n in self.nodes()]

    # ---- windows ------------------------------------------------------------

    def windows(self):
        return self.desktop.windows_of(self.process.pid)

    def wait_window(self, title, timeout=STEP_TIMEOUT):
        def check():
            self.check_running()
            for wid, name in self.windows():
                if name == title:
                    return wid
            return None
        return wait_until("window '%s' of %s" % (title, self.label), check, timeout)

    def wait_no_window(self, title, timeout=STEP_TIMEOUT):
        wait_until("window '%s' of %s to close" % (title, self.label),
                   lambda: all(name != title for _, name in self.windows()), timeout)

    def activate(self, title="Pellum"):
        wid = self.wait_window(title)
        self.desktop.xdotool("windowactivate", "--sync", wid, check=False)
        wait_until("window '%s' to be active" % title,
                   lambda: self.desktop.xdotool("getactivewindow", check=False).strip() == wid, 10)
        return wid

    # ---- input --------------------------------------------------------------

    def key(self, *keys):
        self.check_running()
        for k in keys:
            self.desktop.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.05)

    def type(self, text):
        self.check_running()
        self.desktop.xdotool("type", "--delay", "15", "--clearmodifiers", text)

    def click(self, node_or_text, role=None, exact=True):
        node = node_or_text if not isinstance(node_or_text, str) else self.find(node_or_text, role, exact)
        extents = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        x = extents.x + extents.width // 2
        y = extents.y + extents.height // 2
        self.desktop.xdotool("mousemove", "--sync", str(x), str(y))
        self.desktop.xdotool("click", "1")
        return node

    def fill(self, field_name, text, role=("password text", "text", "entry")):
        """Clicks the field named `field_name` and types `text` into it."""
        self.click(field_name, role)
        self.key("ctrl+a")
        self.type(text)
