"""The keyboard journey's checks: where the keyboard focus is, read over the
accessibility bus, whether the focus ring stands around it, and the walk of
Tab through a window."""
import time

from gi.repository import GLib

from desktop import STATE_FOCUSED, JourneyFailure, batch, log, wait_until, walk

# The roles whose controls draw their own focus (a check box's mark) or
# show it by their selection (a list's current row): no ring around them.
OWN_FOCUS_ROLES = ("check box", "radio button", "list", "list item", "table", "tree", "tree table")
# A multi-line editor without a box of its own (a note's body) shows its
# focus by its caret, as in the window's editors: no ring around it. The
# caller names such editors (check_focus's `bare`); any other field has
# its ring.
STATE_MULTI_LINE = 17
# The ring stands this far outside the control or the box of its field.
RING_MARGIN = 3


def _rect(seen):
    try:
        return tuple(seen.extents())
    except Exception:  # the node went while it was read
        return None


STATE_ACTIVE = 1


def active_window(app):
    """The nodes of the active window (the application's child with the
    active state), the window first; empty when none is active. Only that
    window is walked."""
    root = app.a11y_root()
    if root is None:
        return []
    children = root.children()
    states = batch(root.bus, [(child, "org.a11y.atspi.Accessible", "GetState", None) for child in children])
    for child, words in zip(children, states):
        if isinstance(words, Exception):
            continue
        if words[0][STATE_ACTIVE // 32] & (1 << (STATE_ACTIVE % 32)):
            nodes = walk(child)
            return nodes if nodes and STATE_ACTIVE in nodes[0].states else []
    return []


# A list's rows, and the lists they are rows of.
ITEM_ROLES = ("list item", "table cell", "tree item")
LIST_ROLES = ("list", "table", "tree", "tree table")


def _in_focused_list(seen):
    parent = seen.parent
    while parent is not None and parent.role not in LIST_ROLES:
        parent = parent.parent
    return parent is not None and STATE_FOCUSED in parent.states


def focused(app, nodes=None):
    """The first node with the focused state in the active window (a text
    editor's, not its viewport's inside it), or None. Each window keeps
    its focused control while another one is active. A container whose
    focus goes to a control inside it (its focus proxy) reports the state
    too: an unnamed filler followed by another focused node is passed
    over for that one. A focused list has the keyboard on its current row,
    which is what a screen reader speaks; a list's current row reports the
    state also while the list has lost the focus, and is passed over then."""
    nodes = [seen for seen in (active_window(app) if nodes is None else nodes)[1:] if STATE_FOCUSED in seen.states]
    for i, seen in enumerate(nodes):
        if seen.role == "filler" and not seen.text and i + 1 < len(nodes):
            continue
        if seen.role in ITEM_ROLES and not _in_focused_list(seen):
            continue
        if seen.role in LIST_ROLES:
            row = next((later for later in nodes[i + 1:] if later.role in ITEM_ROLES and _in_focused_list(later)), None)
            return row or seen
        return seen
    return None


def has_ring(app, seen, nodes=None):
    """Whether the focus ring (a nameless filler RING_MARGIN outside the
    control, or outside a box that holds it) stands around `seen`."""
    nodes = app.nodes() if nodes is None else nodes
    rect = _rect(seen)
    if rect is None:
        return False
    x, y, w, h = rect
    # Every filler's extents in one round trip.
    fillers = [other for other in nodes if other.role == "filler" or other.node.path == seen.node.path]
    answers = batch(seen.node.bus, [(other.node, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)))
                                    for other in fillers])
    boxes = []
    for answer in answers:
        if isinstance(answer, Exception):
            continue
        ox, oy, ow, oh = answer[0]
        if ox <= x and oy <= y and ox + ow >= x + w and oy + oh >= y + h:
            boxes.append((ox, oy, ow, oh))
    boxes.append(rect)
    for ring in boxes:
        rx, ry, rw, rh = ring
        for box in boxes:
            bx, by, bw, bh = box
            if (rx, ry, rw, rh) == (bx - RING_MARGIN, by - RING_MARGIN, bw + 2 * RING_MARGIN, bh + 2 * RING_MARGIN):
                return True
    return False


def describe(seen):
    return "%s '%s'" % (seen.role, seen.text) if seen is not None else "nothing"


def fills_window(app, seen, nodes=None):
    """Whether `seen` spans the whole width of the active window and most
    of its height: a view in the window's place (an image's viewer), whose
    ring would stand outside the window; it is its own sign of the focus."""
    nodes = active_window(app) if nodes is None else nodes
    window, rect = (_rect(nodes[0]) if nodes else None), _rect(seen)
    if window is None or rect is None:
        return False
    return rect[0] <= window[0] and rect[0] + rect[2] >= window[0] + window[2] and rect[3] * 2 > window[3]


def check_focus(app, where, settle=0.3, bare=()):
    """The focus is on a visible, named control with a ring (or a control
    that shows its focus itself, or a multi-line editor named in `bare`);
    returns that node."""
    def ready():
        nodes = active_window(app)
        seen = focused(app, nodes)
        if seen is None:
            return None
        caret = STATE_MULTI_LINE in seen.states and seen.text in bare
        if seen.role in OWN_FOCUS_ROLES or caret or fills_window(app, seen, nodes):
            return seen
        return seen if has_ring(app, seen, nodes) else None
    try:
        seen = wait_until("the focus with its ring in %s" % where, ready, 10)
    except JourneyFailure:
        raise JourneyFailure("%s: the focus is on %s, without a ring" % (where, describe(focused(app)))) from None
    if not seen.text:
        raise JourneyFailure("%s: the focused %s has no name" % (where, seen.role))
    time.sleep(settle)
    return seen


def follows(before, after):
    """Whether `after` comes after `before` in reading order: on a lower
    row, or on the same row further right, or inside it (the controls of
    a view that takes the focus itself, such as an image's viewer)."""
    bx, by, bw, bh = before
    ax, ay, aw, ah = after
    if bx <= ax and by <= ay and ax + aw <= bx + bw and ay + ah <= by + bh:
        return True
    same_row = ay < by + bh and by < ay + ah
    return ax >= bx + bw - 1 if same_row else ay >= by + bh - 1


def reading(seen):
    """What a screen reader says at a stop: a choice with its group's name."""
    if seen.role == "radio button" and seen.parent is not None and seen.parent.text:
        return "%s %s" % (seen.parent.text, seen.text)
    return seen.text


def tab_from(app, previous, where):
    """Tab once from the stop `previous`: the stop the focus moves on to."""
    app.key("Tab")
    try:
        return wait_until("the focus to move on in %s" % where,
                          lambda: (lambda seen: seen if seen is not None
                                   and seen.node.path != previous.node.path else None)(focused(app)), 5)
    except JourneyFailure:
        raise JourneyFailure("%s: Tab left the focus on %s" % (where, describe(previous))) from None


def tab_walk(app, where, limit=30, distinct=False):
    """Tab from the focus until it comes back round: every stop named, with
    its ring, in reading order; with `distinct`, none read as another one
    is (rows whose controls name their row). Returns the names of the
    stops."""
    start = check_focus(app, where, settle=0)
    stops = [start]
    for _ in range(limit):
        previous = stops[-1]
        now = tab_from(app, previous, where)
        if now.node.path == start.node.path:
            break
        now = check_focus(app, where + " after %s" % describe(previous), settle=0)
        stops.append(now)
    else:
        raise JourneyFailure("%s: Tab never came back to %s: %s" % (where, describe(start),
                                                                   [describe(s) for s in stops]))
    rects = [_rect(s) for s in stops]
    # The walk starts where the sheet put the focus: from the first stop on
    # screen on, each comes after the one before (the last one wraps). The
    # first is one that no other stop comes before: on the top row the
    # leftmost, whichever of that row's controls reaches highest (a short
    # control is centred on its row, a tall one starts above it).
    firsts = [i for i in range(len(stops))
              if not any(follows(rects[j], rects[i]) for j in range(len(stops)) if j != i)]
    first = min(firsts or range(len(stops)), key=lambda i: (rects[i][1], rects[i][0]))
    ordered = stops[first:] + stops[:first]
    ordered_rects = rects[first:] + rects[:first]
    for i in range(1, len(ordered)):
        if not follows(ordered_rects[i - 1], ordered_rects[i]):
            raise JourneyFailure("%s: Tab goes from %s at %s back to %s at %s; the stops: %s" % (
                where, describe(ordered[i - 1]), ordered_rects[i - 1][:2], describe(ordered[i]),
                ordered_rects[i][:2], ["%s at %s" % (describe(s), r[:2]) for s, r in zip(stops, rects)]))
    names = [s.text for s in stops]
    log("%s: %s" % (where, names))
    readings = [reading(s) for s in stops]
    alike = sorted({said for said in readings if readings.count(said) > 1})
    if distinct and alike:
        raise JourneyFailure("%s: stops read alike: %s" % (where, alike))
    return names
