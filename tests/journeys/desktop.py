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
import signal
import subprocess
import threading
import time

from gi.repository import Gio, GLib

KEYRING_PASSWORD = b"pellum-journey-keyring"
# What a sanitizer writes when it finds a fault.
SANITIZER_REPORT = re.compile(
    r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer|"
    r"ThreadSanitizer|AddressSanitizer:DEADLYSIGNAL")
STEP_TIMEOUT = float(os.environ.get("PELLUM_JOURNEY_TIMEOUT", "60"))


class JourneyFailure(Exception):
    pass


STARTED = time.monotonic()


def log(text):
    print("journey: %6.1f s %s" % (time.monotonic() - STARTED, text), flush=True)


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
        # The sanitizers' settings of the tests, each report in the program's output.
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
        self.env = env
        # The window manager, up once it names itself on the root window.
        self.processes.start("openbox", ["openbox", "--sm-disable"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("the window manager", lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout)
        log("desktop on %s" % self.display)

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
        # The device's bus has no display: the accessibility launcher it
        # starts names no bus on the shared root window, so each device's
        # program talks on its own accessibility bus, found through the
        # session bus (and Qt 6.4 turns its bridge on only that way).
        bus_env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        self.env["DBUS_SESSION_BUS_ADDRESS"] = session_bus(processes, name + " bus", self.home, bus_env)
        bus_env["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        self.a11y_address = wait_until("the accessibility bus of " + name, lambda: self.ask_a11y(bus_env))
        subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], env=bus_env, capture_output=True, timeout=30, check=True)
        # The registry the program announces itself to, on that bus.
        registry_env = dict(bus_env, AT_SPI_BUS_ADDRESS=self.a11y_address)
        processes.start(name + " accessibility registry", ["/usr/libexec/at-spi2-registryd"], env=registry_env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.a11y = A11yBus(self.a11y_address)
        wait_until("the accessibility registry of " + name,
                   lambda: self.a11y.has_name("org.a11y.atspi.Registry"))
        keyring = processes.start(
            name + " keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        keyring.stdin.write(KEYRING_PASSWORD)
        keyring.stdin.close()
        wait_until("the keyring of " + name, self.keyring_is_up)

    @staticmethod
    def ask_a11y(env):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True, timeout=30)
        return result.stdout.strip() if result.returncode == 0 else None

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


# AT-SPI over D-Bus, spoken directly: a device's bus, a program's objects.
ACCESSIBLE = "org.a11y.atspi.Accessible"
STATE_SHOWING = 25
STATE_VISIBLE = 30


# When each program last answered a call of the harness, by its name on the
# accessibility bus (time.monotonic()).
LAST_ANSWER = {}


class A11yBus:
    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, dest, path, interface, method, args=None, timeout=10000):
        answer = self.connection.call_sync(dest, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                                           timeout, None).unpack()
        LAST_ANSWER[dest] = time.monotonic()
        return answer

    def bus(self, method, *args):
        variant = GLib.Variant("(%s)" % ("s" * len(args)), args) if args else None
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, variant)[0]

    def has_name(self, name):
        return self.bus("NameHasOwner", name)

    def name_of_process(self, pid):
        for name in self.bus("ListNames"):
            if name.startswith(":"):
                try:
                    if self.bus("GetConnectionUnixProcessID", name) == pid:
                        return name
                except GLib.Error:
                    continue
        return None


class Node:
    def __init__(self, bus, name, path):
        self.bus = bus
        self.name = name
        self.path = path

    def call(self, interface, method, args=None):
        return self.bus.call(self.name, self.path, interface, method, args)

    def property(self, interface, prop):
        return self.call("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, prop)))[0]

    def children(self):
        return [Node(self.bus, name, path) for name, path in self.call(ACCESSIBLE, "GetChildren")[0]]

    def role(self):
        return self.call(ACCESSIBLE, "GetRoleName")[0]

    def label(self):
        return self.property(ACCESSIBLE, "Name")

    def states(self):
        words = self.call(ACCESSIBLE, "GetState")[0]
        return {i for i in range(64) if words[i // 32] & (1 << (i % 32))}

    def text(self):
        """The name, else the text of a text field."""
        name = self.label()
        if name:
            return name
        try:
            return self.call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)))[0]
        except GLib.Error:
            return ""

    def content(self):
        """The text of a text field."""
        try:
            return self.call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)))[0]
        except GLib.Error:
            return ""

    def extents(self):
        return self.call("org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)))[0]


STATE_FOCUSED = 12


class Seen:
    """A node as read in one pass: its role, text and states; a text
    field's content as `value` (its text too when it has no name)."""

    def __init__(self, node, role, text, states=()):
        self.node = node
        self.role = role
        self.text = text
        self.value = ""
        self.states = states
        # The node it is a child of, as read in the same pass.
        self.parent = None

    def reads(self, text, exact=True):
        """Whether its name or its content is (or holds) `text`."""
        return any((shown == text) if exact else (text in shown) for shown in (self.text, self.value) if shown)

    def extents(self):
        return self.node.extents()


FIELD_ROLES = ("password text", "text", "entry")


def batch(bus, requests):
    """Sends every call at once and waits for all their answers: a walk of
    the tree costs one round trip per level, not one per node."""
    results = [None] * len(requests)
    pending = [len(requests)]

    def answered(connection, result, index):
        try:
            results[index] = connection.call_finish(result).unpack()
            LAST_ANSWER[requests[index][0].name] = time.monotonic()
        except GLib.Error as error:
            results[index] = error
        pending[0] -= 1

    for index, (node, interface, method, args) in enumerate(requests):
        bus.connection.call(node.name, node.path, interface, method, args, None, Gio.DBusCallFlags.NONE, 10000,
                            None, answered, index)
    context = GLib.MainContext.default()
    while pending[0]:
        context.iteration(True)
    return results


def walk(root):
    """Every showing node under `root` with its role and text, in the
    order of the tree (a caption before its field)."""
    bus = root.bus
    children_of = {}
    seen_of = {}
    level = [root]
    while level:
        states = batch(bus, [(node, ACCESSIBLE, "GetState", None) for node in level])
        kept = []
        for node, words in zip(level, states):
            if isinstance(words, GLib.Error):
                continue
            words = words[0]
            bits = {i for i in range(64) if words[i // 32] & (1 << (i % 32))}
            if node is root or (STATE_SHOWING in bits and STATE_VISIBLE in bits):
                kept.append((node, bits))
        requests = []
        for node, _ in kept:
            requests += [(node, ACCESSIBLE, "GetRoleName", None),
                         (node, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name"))),
                         (node, ACCESSIBLE, "GetChildren", None)]
        answers = batch(bus, requests)
        level = []
        fields = []
        for i, (node, bits) in enumerate(kept):
            role, name, children = answers[3 * i:3 * i + 3]
            if any(isinstance(answer, GLib.Error) for answer in (role, name, children)):
                continue
            seen = Seen(node, role[0], name[0], bits)
            seen_of[node.path] = seen
            if seen.role in FIELD_ROLES:
                fields.append(seen)
            kids = [Node(bus, child_name, path) for child_name, path in children[0]]
            children_of[node.path] = kids
            level += kids
        texts = batch(bus, [(seen.node, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)))
                            for seen in fields])
        for seen, text in zip(fields, texts):
            if not isinstance(text, GLib.Error):
                seen.value = text[0]
                if not seen.text:
                    seen.text = seen.value
    ordered = []
    stack = [(root, None)]
    while stack:
        node, parent = stack.pop()
        seen = seen_of.get(node.path)
        if seen is None:
            continue
        seen.parent = parent
        ordered.append(seen)
        stack.extend((child, seen) for child in reversed(children_of.get(node.path, [])))
    return ordered


def titled(name, title):
    """Whether a window's name is `title` (Qt adds " — " and the program's name)."""
    return name == title or name == title + " — Pellum"


class App:
    """One run of the program on a device."""

    def __init__(self, device, program, label, extra_env=None, launcher=()):
        self.device = device
        self.desktop = device.desktop
        self.program = program
        self.label = label
        # What the program is started through (taskset and its CPUs), if anything.
        self.launcher = list(launcher)
        # The AnswerWatch of the run, while one watches.
        self.watch = None
        self.process = None
        self.log_path = os.path.join(device.home, "%s.log" % label)
        self.env = dict(device.env)
        self.env.update(extra_env or {})
        # libxkbcommon-x11 reads the X server's atom names with strndup over
        # buffers that are not terminated, which the strict string checks
        # of the tests take for an overflow: off for the program on X.
        asan = [option for option in self.env.get("ASAN_OPTIONS", "").split(":")
                if option and not option.startswith("strict_string_checks")]
        self.env["ASAN_OPTIONS"] = ":".join(asan + ["strict_string_checks=0"])
        self.env.update(
            QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    # ---- life ---------------------------------------------------------------

    def start(self, wait=True):
        """Starts the program; with `wait`, until its window is there (else
        the caller waits for it, after starting others beside it)."""
        log("%s: start" % self.label)
        self.output = open(self.log_path, "w")
        self.process = self.desktop.processes.start(
            self.label, [*self.launcher, self.program], env=self.env, stdout=self.output, stderr=subprocess.STDOUT)
        self.root = None
        if wait:
            self.wait_window("Pellum")
        return self

    def check_running(self):
        if self.process.poll() is not None:
            raise JourneyFailure("%s ended (status %s):\n%s" % (self.label, self.process.returncode, self.tail()))
        if self.watch is not None:
            self.watch.check()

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
        if self.root is None:
            name = self.device.a11y.name_of_process(self.process.pid)
            if name:
                self.root = Node(self.device.a11y, name, "/org/a11y/atspi/accessible/root")
        return self.root

    def nodes(self):
        root = self.a11y_root()
        return walk(root) if root is not None else []

    def find_all(self, text, role=None, exact=True):
        roles = role if isinstance(role, tuple) else (role,)
        return [seen for seen in self.nodes()
                if seen.reads(text, exact) and (role is None or seen.role in roles)]

    def find(self, text, role=None, exact=True, timeout=STEP_TIMEOUT):
        """Waits until a showing node names `text`; the first of them."""
        try:
            return wait_until("'%s' on %s" % (text, self.label),
                              lambda: (self.find_all(text, role, exact) or [None])[0], timeout)
        except JourneyFailure as failure:
            raise JourneyFailure("%s; on screen: %s" % (failure, self.screen())) from None

    def screen(self):
        """What the program shows, for a failure's message."""
        try:
            return "; ".join("%s '%s'%s" % (seen.role, seen.text, " = '%s'" % seen.value
                                            if seen.value and seen.value != seen.text else "")
                             for seen in self.nodes() if seen.text or seen.value)
        except Exception as error:  # the program may be gone
            return "(unreadable: %s)" % error

    def wait_gone(self, text, role=None, exact=True, timeout=STEP_TIMEOUT):
        wait_until("'%s' to go away on %s" % (text, self.label),
                   lambda: not self.find_all(text, role, exact), timeout)

    def shows(self, text, role=None, exact=True):
        return bool(self.find_all(text, role, exact))

    def texts(self):
        return [(seen.role, seen.text) for seen in self.nodes()]

    # ---- windows ------------------------------------------------------------

    def windows(self):
        return self.desktop.windows_of(self.process.pid)

    def wait_window(self, title, timeout=STEP_TIMEOUT):
        def check():
            self.check_running()
            for wid, name in self.windows():
                if titled(name, title):
                    return wid
            return None
        try:
            return wait_until("window '%s' of %s" % (title, self.label), check, timeout)
        except JourneyFailure as failure:
            raise JourneyFailure("%s; windows: %s; on screen: %s" % (failure, self.windows(), self.screen())) from None

    def wait_no_window(self, title, timeout=STEP_TIMEOUT):
        wait_until("window '%s' of %s to close" % (title, self.label),
                   lambda: not any(titled(name, title) for _, name in self.windows()), timeout)

    def wait_active(self, title, timeout=STEP_TIMEOUT):
        """The window titled `title` has the keyboard again (X's active
        window), as it must before a key meant for it is sent."""
        def check():
            self.check_running()
            active = self.desktop.xdotool("getactivewindow", check=False).strip()
            return any(wid == active and titled(name, title) for wid, name in self.windows())
        wait_until("window '%s' of %s to have the keyboard" % (title, self.label), check, timeout)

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

    def point_of(self, seen):
        left, top, width, height = seen.extents()
        return left + width // 2, top + height // 2

    def click_at(self, point):
        self.check_running()
        # One command: the server takes the move before the click. (--sync
        # would wait for a move that never comes when the pointer is there.)
        self.desktop.xdotool("mousemove", str(point[0]), str(point[1]), "click", "1")

    def click(self, node_or_text, role=None, exact=True):
        """Clicks the middle of a node, or of the first showing node of a text
        (found again when the view was rebuilt between reading and clicking)."""
        if not isinstance(node_or_text, str):
            self.click_at(self.point_of(node_or_text))
            return node_or_text
        self.click_at(self.locate(node_or_text, role, exact))

    def locate(self, text, role=None, exact=True):
        """The middle of the first showing node of `text`."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            seen = self.find(text, role, exact)
            try:
                return self.point_of(seen)
            except GLib.Error:
                if time.monotonic() > deadline:
                    raise

    FIELD_ROLES = FIELD_ROLES

    def field(self, caption):
        """The text field named `caption`, else the first one after the label
        `caption` (a field under its caption)."""
        def look():
            nodes = self.nodes()
            for seen in nodes:
                if seen.role in self.FIELD_ROLES and seen.node.label() == caption:
                    return seen
            for i, seen in enumerate(nodes):
                if seen.role == "label" and seen.text == caption:
                    for after in nodes[i + 1:]:
                        if after.role in self.FIELD_ROLES:
                            return after
            return None
        try:
            return wait_until("field '%s' on %s" % (caption, self.label), look)
        except JourneyFailure as failure:
            raise JourneyFailure("%s; on screen: %s" % (failure, self.screen())) from None

    def click_settled(self, text, role=None, window="Pellum"):
        """Clicks the middle of the first showing node of `text` once it
        stands still inside `window`: a view scrolled a moment ago may not
        have taken every step of the scroll yet, and a click on where the
        node was lands on something else."""
        wid = self.wait_window(window)
        last = [None]

        def settled():
            point = self.locate(text, role)
            still = point == last[0]
            last[0] = point
            return point if still and self.window_holds(wid, point) else None
        try:
            point = wait_until("'%s' to stand still in window '%s'" % (text, window), settled, interval=0.25)
        except JourneyFailure as failure:
            raise JourneyFailure("%s (last at %s); on screen: %s" % (failure, last[0], self.screen())) from None
        self.click_at(point)

    def window_holds(self, wid, point):
        """Whether a point of the screen lies inside the window."""
        out = self.desktop.xdotool("getwindowgeometry", "--shell", wid, check=False)
        geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            x, y, width, height = (int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return False
        return x <= point[0] < x + width and y <= point[1] < y + height

    def focused_field(self, timeout=STEP_TIMEOUT):
        """Waits for a text field with the keyboard focus."""
        return wait_until("a focused field on %s" % self.label, lambda: next(
            (seen for seen in self.nodes() if seen.role in self.FIELD_ROLES and STATE_FOCUSED in seen.states), None),
            timeout)

    def type_checked(self, field, text):
        """Types into the focused `field` and waits until it reads `text`."""
        self.type(text)
        try:
            wait_until("the field to read '%s'" % text, lambda: field.node.content() == text, 20)
        except JourneyFailure:
            raise JourneyFailure("the field reads '%s', not '%s'" % (field.node.content(), text)) from None

    def fill(self, caption, text):
        """Clicks the field of `caption` and types `text` into it."""
        self.click(self.field(caption))
        self.key("ctrl+a")
        self.type(text)


# An answer slower than this is logged, whatever the watch's limit.
SLOW_ANSWER = 1.0


class AnswerWatch:
    """Asks the program's accessibility root for its name every quarter of a
    second, on a thread, a bus connection and a main context of its own,
    while the journey drives the program. The program answers on its GUI
    thread, this call as those of the journey's own steps: a stretch in
    which it answers none of them while asked is a window that stopped
    answering. While it watches, every step that reads the screen fails
    once such a stretch is longer than `limit` seconds, naming the step it
    fell in; the longest stretch is kept for the journey's log."""

    def __init__(self, app, limit, interval=0.25):
        self.app = app
        self.limit = limit
        self.interval = interval
        self.step = "the start"
        self.longest = 0.0
        self.longest_step = None
        self.calls = 0
        self.failure = None
        self.sent = None  # when the call not answered yet went out
        self.stopping = threading.Event()
        self.thread = None

    def __enter__(self):
        root = wait_until("the accessibility root of " + self.app.label, self.app.a11y_root)
        self.name = root.name
        self.thread = threading.Thread(target=self.run, name="answer watch", daemon=True)
        self.thread.start()
        self.app.watch = self
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def now(self, step):
        """Names the step the journey is in, for the report."""
        self.step = step
        log("%s: %s" % (self.app.label, step))

    def unanswered(self):
        """How long the program has been asked without answering anything."""
        sent = self.sent
        if sent is None:
            return 0.0
        return time.monotonic() - max(sent, LAST_ANSWER.get(self.name, sent))

    def run(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        bus = A11yBus(self.app.device.a11y_address)
        args = GLib.Variant("(ss)", (ACCESSIBLE, "Name"))
        replies = []

        def answered(connection, result, _):
            try:
                connection.call_finish(result)
                LAST_ANSWER[self.name] = time.monotonic()
                replies.append(None)
            except GLib.Error as error:
                replies.append(error)

        while not self.stopping.is_set():
            replies.clear()
            self.sent = time.monotonic()
            bus.connection.call(self.name, "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties",
                                "Get", args, None, Gio.DBusCallFlags.NONE, 120000, None, answered, None)
            waited = 0.0
            while not replies and not self.stopping.is_set():
                while context.iteration(False):
                    pass
                if not replies:
                    waited = max(waited, self.unanswered())
                    self.note(waited)
                    self.stopping.wait(0.05)
            if replies and isinstance(replies[0], GLib.Error):
                if not self.stopping.is_set():
                    self.failure = "the accessibility root did not answer during %s: %s" % (
                        self.step, replies[0].message)
                break
            # A long wait is named when it ends, so that a run that stays
            # under the limit still shows how near it came, and where.
            if waited > SLOW_ANSWER:
                log("%s: no answer for %.2f s during %s" % (self.app.label, waited, self.step))
            self.sent = None
            self.calls += 1
            self.stopping.wait(self.interval)
        context.pop_thread_default()

    def note(self, stretch):
        if stretch > self.longest:
            self.longest, self.longest_step = stretch, self.step

    def stop(self):
        """Ends the watch; a call still waiting is left to its thread."""
        self.app.watch = None
        if self.thread is not None:
            self.stopping.set()
            self.thread.join(5)
            self.thread = None

    def check(self):
        if self.failure:
            raise JourneyFailure(self.failure)
        stretch = self.unanswered()
        if stretch > self.limit:
            raise JourneyFailure("the window has answered nothing for %.1f s, during %s" % (stretch, self.step))
        if self.longest > self.limit:
            raise JourneyFailure("the window answered nothing for %.1f s during %s" % (self.longest,
                                                                                      self.longest_step))
