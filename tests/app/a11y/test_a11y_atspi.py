"""The desktop program as a screen reader meets it on Linux: through AT-SPI alone.

Run by run-a11y.sh (a private display and accessibility bus) with the demo's path. Every
control is found by its role and name, pressed through its action, and read through its
name, value and states, as Orca does; keys go in through the registry, as a user's do.
"""
import os
import subprocess
import sys
import time
import unittest

import pyatspi
from gi.repository import Atspi, GLib

DEMO = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ORVANE12_DEMO", "")
# Bounds against hangs only; nothing is timed.
WAIT_S = 60
# The pause after a key; X's Mod1 (Alt) modifier.
KEY_GAP_S = 0.2
MOD1_MASK = 1 << 3

LICENCE_CAPTION = "ORVANE-12 Licensing Agreement"
MAIN_CAPTION = "ORVANE-12 FW-Updater"
PROGRESS_CAPTION = "ORVANE-12 Firmware updating..."
WARNING = "!!! DON'T DISCONNECT THE ORVANE-12 FROM THE USB PORT !!!"
READY = 'After closing all applications using ORVANE-12, press the "Start" button.'
ABSENT = "Connect ORVANE-12 to USB port."
UPDATING = "Updating..."
UPDATED = "Firmware has been updated."


def pump():
    """Lets the events that arrived reach their listeners."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(check, what, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        try:
            result = check()
        except Exception:  # an object that went away while it was read
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("no " + what + " after %d s" % timeout)
        time.sleep(0.05)


def has_state(accessible, state):
    return accessible.getState().contains(state)


def find(root, role, name=None):
    """The first descendant of that role (and name), in the tree's order."""
    return pyatspi.findDescendant(
        root, lambda a: a.getRole() == role and (name is None or a.name == name))


def find_all(root, role):
    return pyatspi.findAllDescendants(root, lambda a: a.getRole() == role)


def press(accessible):
    """Presses a control through its first action, as a screen reader's command does."""
    action = accessible.queryAction()
    assert action.nActions > 0, accessible.name
    action.doAction(0)


def key(keysym_name, alt=False):
    """A key pressed and released, through the registry as the keyboard's would be; with
    Alt held (locked as a modifier for the key's time) for a mnemonic."""
    keysym = {"Tab": 0xFF09, "Return": 0xFF0D, "Escape": 0xFF1B, "space": 0x20,
              "s": 0x73}[keysym_name]
    if alt:
        pyatspi.Registry.generateKeyboardEvent(MOD1_MASK, None, Atspi.KeySynthType.LOCKMODIFIERS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    if alt:
        pyatspi.Registry.generateKeyboardEvent(MOD1_MASK, None,
                                               Atspi.KeySynthType.UNLOCKMODIFIERS)
    # The server takes the next key once the program had this one, as a typist's are.
    time.sleep(KEY_GAP_S)


class Demo:
    """The demo program, started as a user would, and its application on the bus."""

    def __init__(self, *arguments):
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "ORVANE12_TEST_TIMINGS": "1", "LC_ALL": "C.UTF-8", "LANGUAGE": ""})
        self.process = subprocess.Popen([DEMO, *arguments], env=env)
        self.app = wait_for(self._application, "application on the accessibility bus")

    def _application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def window(self, caption):
        """A top-level window of the program, shown, with that caption."""
        return wait_for(lambda: next((w for w in self.app if w is not None
                                      and w.name == caption
                                      and has_state(w, pyatspi.STATE_SHOWING)), None),
                        "window " + caption)

    def focused(self):
        """The control with the keyboard focus, in whichever window of the program."""
        for window in self.app:
            found = pyatspi.findDescendant(
                window, lambda a: has_state(a, pyatspi.STATE_FOCUSED))
            if found is not None:
                return found
        return None

    def wait_focus(self, role, name):
        """The control of that role and name, once it has the focus."""
        def focused_one():
            focused = self.focused()
            if focused is not None and focused.getRole() == role and focused.name == name:
                return focused
            return None
        return wait_for(focused_one, "focus on %s %r" % (role, name))

    def exit_code(self):
        return self.process.wait(WAIT_S)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Events:
    """The events a screen reader listens to, as they arrive."""

    KINDS = ("object:property-change:accessible-name",
             "object:property-change:accessible-value",
             "object:state-changed:focused")

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self._on_event, *self.KINDS)

    def _on_event(self, event):
        try:
            role = event.source.getRole()
            name = event.source.name
            value = None
            if event.type == "object:property-change:accessible-value":
                value = event.source.queryValue().currentValue
                # A bar whose dialog has closed answers nothing that means anything.
                if not has_state(event.source, pyatspi.STATE_SHOWING):
                    return
        except Exception:  # gone already: a quick update closes its dialog at once
            return
        self.seen.append((event.type, role, name, value, event.detail1))

    def names(self, role):
        return [n for (t, r, n, _, _) in self.seen
                if t.endswith("accessible-name") and r == role]

    def values(self, role):
        return [v for (t, r, _, v, _) in self.seen if t.endswith("accessible-value") and r == role]

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on_event, *self.KINDS)


class WholeUpdateThroughAtSpi(unittest.TestCase):
    def test_accept_start_follow_and_read_the_result(self):
        events = Events()
        demo = Demo()
        self.addCleanup(demo.close)
        self.addCleanup(events.close)

        # The licence: its text named by the caption, the two choices, OK only once accepted.
        licence = demo.window(LICENCE_CAPTION)
        self.assertEqual(licence.getRole(), pyatspi.ROLE_DIALOG)
        text = find(licence, pyatspi.ROLE_TEXT, LICENCE_CAPTION)
        self.assertIsNotNone(text, "the licence's text by its name")
        self.assertTrue(has_state(text, pyatspi.STATE_MULTI_LINE))
        self.assertFalse(has_state(text, pyatspi.STATE_EDITABLE))
        self.assertIn("ORVANE-12", text.queryText().getText(0, 200))
        accept = find(licence, pyatspi.ROLE_RADIO_BUTTON,
                      "Accept all terms of the license agreement")
        decline = find(licence, pyatspi.ROLE_RADIO_BUTTON, "Don't accept the license agreement")
        ok = find(licence, pyatspi.ROLE_PUSH_BUTTON, "OK")
        cancel = find(licence, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
        for control in (accept, decline, ok, cancel):
            self.assertIsNotNone(control)
        self.assertTrue(has_state(decline, pyatspi.STATE_CHECKED))
        self.assertFalse(has_state(ok, pyatspi.STATE_SENSITIVE))
        self.assertTrue(has_state(ok, pyatspi.STATE_IS_DEFAULT))
        press(accept)
        wait_for(lambda: has_state(ok, pyatspi.STATE_SENSITIVE), "OK enabled after accepting")
        self.assertTrue(has_state(accept, pyatspi.STATE_CHECKED))
        press(ok)

        # The main window: the fields named by their labels, the status read by its name.
        main = demo.window(MAIN_CAPTION)
        self.assertEqual(main.getRole(), pyatspi.ROLE_DIALOG)
        start = wait_for(lambda: (lambda b: b if b is not None and has_state(
            b, pyatspi.STATE_SENSITIVE) else None)(find(main, pyatspi.ROLE_PUSH_BUTTON, "Start")),
            "Start enabled")
        status = wait_for(lambda: find(main, pyatspi.ROLE_LABEL, READY), "the ready status")
        self.assertTrue(has_state(status, pyatspi.STATE_SHOWING))
        wait_for(lambda: find(main, pyatspi.ROLE_LABEL, "Current version 1.03"),
                 "the current version named by its label")
        self.assertIsNotNone(find(main, pyatspi.ROLE_LABEL, "Updated version 1.04"))
        # Start's mnemonic, and Close as the default button.
        self.assertIn("Alt", start.queryAction().getKeyBinding(0))
        self.assertTrue(start.queryAction().getKeyBinding(0).lower().endswith("s"))
        close = find(main, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
        self.assertTrue(has_state(close, pyatspi.STATE_IS_DEFAULT))

        press(start)

        # The status says so, the progress dialog's bar moves to the end and its line is
        # announced, and the result is read from the status.
        wait_for(lambda: UPDATED in events.names(pyatspi.ROLE_LABEL), "the result announced")
        self.assertEqual(status.name, UPDATED)
        names = events.names(pyatspi.ROLE_LABEL)
        self.assertIn(UPDATING, names)
        self.assertLess(names.index(UPDATING), names.index(UPDATED))
        values = events.values(pyatspi.ROLE_PROGRESS_BAR)
        self.assertTrue(values, "the bar's value announced")
        # Rising, step by step; the events are read as they come, so the last ones may
        # be gone with the dialog before they are read.
        self.assertEqual(values, sorted(values), values)
        self.assertGreater(len(set(values)), 2, values)
        self.assertTrue(all(0 <= v <= 100 for v in values), values)
        self.assertTrue(any("%" in n for n in names), "the line under the bar announced")
        progress_seen = [r for (t, r, n, _, _) in events.seen if n == WARNING]
        self.assertIn(pyatspi.ROLE_PROGRESS_BAR, progress_seen, "the bar named by the warning")

        # The focus is back in the main window, on Close; Start is off; 1.04 is read again.
        demo.wait_focus(pyatspi.ROLE_PUSH_BUTTON, "Close")
        close = find(main, pyatspi.ROLE_PUSH_BUTTON, "Close")
        self.assertTrue(has_state(main, pyatspi.STATE_ACTIVE))
        self.assertFalse(has_state(start, pyatspi.STATE_SENSITIVE))
        wait_for(lambda: find(main, pyatspi.ROLE_LABEL, "Current version 1.04"),
                 "the version read again")
        press(close)
        self.assertEqual(demo.exit_code(), 2)


class KeyboardAndFocus(unittest.TestCase):
    def licence_focused(self):
        """The demo without a speakerphone, its licence's text focused."""
        demo = Demo("--sim-fault", "absent")
        self.addCleanup(demo.close)
        licence = demo.window(LICENCE_CAPTION)
        licence.queryComponent().grabFocus()
        demo.wait_focus(pyatspi.ROLE_TEXT, LICENCE_CAPTION)
        return demo, licence

    def test_focus_order_mnemonics_default_and_escape(self):
        # The licence from the keyboard: the text first, Tab to the choice, Space chooses
        # it, Enter is OK, the default button.
        demo, licence = self.licence_focused()
        key("Tab")
        accept = demo.wait_focus(pyatspi.ROLE_RADIO_BUTTON,
                                 "Accept all terms of the license agreement")
        ok = find(licence, pyatspi.ROLE_PUSH_BUTTON, "OK")
        self.assertFalse(has_state(ok, pyatspi.STATE_SENSITIVE))
        key("space")
        wait_for(lambda: has_state(accept, pyatspi.STATE_CHECKED), "accept chosen")
        wait_for(lambda: has_state(ok, pyatspi.STATE_SENSITIVE), "OK enabled")
        self.assertTrue(has_state(ok, pyatspi.STATE_IS_DEFAULT))
        key("Return")

        # The main window: Cancel has the focus and is the default; Start stays off without
        # a speakerphone and Tab does not stop on it; Escape ends the program with 2.
        main = demo.window(MAIN_CAPTION)
        wait_for(lambda: find(main, pyatspi.ROLE_LABEL, ABSENT), "the absent status")
        main.queryComponent().grabFocus()
        cancel = demo.wait_focus(pyatspi.ROLE_PUSH_BUTTON, "Cancel")
        self.assertTrue(has_state(cancel, pyatspi.STATE_IS_DEFAULT))
        start = find(main, pyatspi.ROLE_PUSH_BUTTON, "Start")
        self.assertFalse(has_state(start, pyatspi.STATE_SENSITIVE))
        key("Tab")
        demo.wait_focus(pyatspi.ROLE_PUSH_BUTTON, "Cancel")
        # Alt+S does nothing while Start is off.
        key("s", alt=True)
        time.sleep(0.3)
        pump()
        self.assertIsNone(demo.process.poll())
        self.assertEqual(len([w for w in demo.app if w is not None
                              and w.name == PROGRESS_CAPTION]), 0)
        key("Escape")
        self.assertEqual(demo.exit_code(), 2)

    def test_escape_declines_the_licence(self):
        demo, _ = self.licence_focused()
        key("Escape")
        self.assertEqual(demo.exit_code(), 2)

    def test_alt_s_starts_and_the_focus_comes_back(self):
        demo = Demo()
        self.addCleanup(demo.close)
        licence = demo.window(LICENCE_CAPTION)
        press(find(licence, pyatspi.ROLE_RADIO_BUTTON, "Accept all terms of the license agreement"))
        ok = find(licence, pyatspi.ROLE_PUSH_BUTTON, "OK")
        wait_for(lambda: has_state(ok, pyatspi.STATE_SENSITIVE), "OK enabled after accepting")
        press(ok)
        main = demo.window(MAIN_CAPTION)
        start = find(main, pyatspi.ROLE_PUSH_BUTTON, "Start")
        wait_for(lambda: has_state(start, pyatspi.STATE_SENSITIVE), "Start enabled")
        main.queryComponent().grabFocus()
        demo.wait_focus(pyatspi.ROLE_PUSH_BUTTON, "Cancel")
        key("s", alt=True)
        status = wait_for(lambda: find(main, pyatspi.ROLE_LABEL, UPDATED), "the result")
        self.assertTrue(has_state(status, pyatspi.STATE_SHOWING))
        demo.wait_focus(pyatspi.ROLE_PUSH_BUTTON, "Close")
        key("Return")
        self.assertEqual(demo.exit_code(), 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
