"""The main window and its dialogs read through the accessibility bus, and their main jobs done
from the keyboard alone, each checked against the simulated processor's own state.

Run by atspi_session.sh inside a private session bus with a display of its own:
    atspi_session.py QM3DEMO QM3SIM LANG WORKDIR
"""

import json
import os
import subprocess
import sys
import threading
import time

import pyatspi

DEMO, SIM, LANG, WORK = sys.argv[1:5]
CTL = os.path.join(os.path.dirname(DEMO), "qm3ctl")
PASSWORD = "ab12cd"
DEMO_PID = None
ZH = LANG == "zh"

# What each control is called, as the window's text tables say it (see resources/apptexts.cpp).
T = {
    "window": "QM3 控制程序" if ZH else "QM3 control program",
    "connection": "连接" if ZH else "CONNECTION",
    "program": "程序" if ZH else "Program",
    "level": "{ch} {block} 电平" if ZH else "{ch} {block} level",
    "bypass": "{ch} {block} 直通" if ZH else "{ch} {block} BYPASS",
    "recall": "P{n}",
    "saved": "程序{n}已保存到设备" if ZH else "Program {n} saved to the device",
    "about": "关于" if ZH else "About",
    "device_id": "设备ID" if ZH else "DeviceID",
    "system": "系统" if ZH else "System",
    "lock": "锁定" if ZH else "Lock",
    "startup": "启动设置" if ZH else "Startup settings",
    "central": "中控代码" if ZH else "Central control code",
    "upgrade": "设备版本更新" if ZH else "Device version update",
    "input_lock": "输入锁定" if ZH else "Input Lock",
    "frames": "帧" if ZH else "Frames",
    "ok": "确定" if ZH else "OK",
    "yes": "是" if ZH else "Yes",
    "password_setup": "设置密码" if ZH else "Password Setup",
    "remove_password": "解除密码" if ZH else "Remove the password",
    "usb_update": "USB更新" if ZH else "USB update",
    "browse": "浏览文件" if ZH else "Browse files",
    "upgrade_done": "升级完成" if ZH else "Upgrade done",
    "modify_items": "修改锁定项" if ZH else "Modify the lock items",
    "frame_details": "帧详细信息" if ZH else "Frame details",
}
INTERACTIVE = {"push button", "check box", "radio button", "spin button", "text", "combo box", "table",
               "list", "tree", "slider", "password text", "toggle button", "page tab", "entry"}
BLOCKS = ("AFC", "ANR", "AEQ")
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


def wait(pred, seconds=10.0, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = pred()
            if value:
                return value
        except Exception:   # the tree changes under us while a window opens or closes
            pass
        time.sleep(step)
    return None


# ---- the simulated processor --------------------------------------------------------------------

class Sim:
    def __init__(self):
        self.socket = os.path.join(WORK, "usb.sock")
        self.proc = subprocess.Popen([SIM, "--no-tcp", "--no-wifi", "--udp-port", "0", "--usb-socket", self.socket],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)
        for line in self.proc.stdout:
            if line.strip() == "ready":
                break
        self.lock = threading.Lock()

    def state(self):
        with self.lock:
            self.proc.stdin.write("state\n")
            self.proc.stdin.flush()
            for line in self.proc.stdout:
                if line.startswith("state "):
                    return json.loads(line[len("state "):])
        return {}

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


# ---- the accessible tree ------------------------------------------------------------------------

def walk(acc, depth=0):
    if acc is None or depth > 12:
        return
    yield acc
    try:
        n = acc.childCount
    except Exception:
        return
    # A table's cells are many and say nothing new about the window.
    if acc.getRoleName() == "table":
        return
    for i in range(n):
        try:
            yield from walk(acc.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.startswith("qm3"):
            return app
    return None


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def find(root, name, role=None):
    for acc in walk(root):
        if acc.name == name and (role is None or acc.getRoleName() == role):
            return acc
    return None


def focused(app):
    for w in windows(app):
        for acc in walk(w):
            if acc.getState().contains(pyatspi.STATE_FOCUSED) and acc.getRoleName() not in ("dialog", "frame"):
                return acc
    return None


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def labelled(acc):
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY and rel.getNTargets() > 0:
            return True
    return False


def check_window(window, where):
    """Every interactive control a user can reach has a name (a combo box, whose name is its value
    on this platform, a linked label); spin buttons and indicators carry a value and a range."""
    for acc in walk(window):
        role = acc.getRoleName()
        if not showing(acc) or role not in INTERACTIVE | {"progress bar"}:
            continue
        name = (acc.name or "").strip()
        if role == "combo box":
            if not labelled(acc):
                fail("%s: combo box showing %r has no label" % (where, name))
        elif role == "text" and acc.parent is not None and acc.parent.getRoleName() == "combo box":
            pass   # an editable combo box's own line: the combo box is labelled
        elif not name:
            fail("%s: a %s has no name" % (where, role))
        if role in ("spin button", "progress bar"):
            try:
                v = acc.queryValue()
                if not (v.minimumValue <= v.currentValue <= v.maximumValue) or v.maximumValue <= v.minimumValue:
                    fail("%s: %r value %s outside %s..%s" % (where, name, v.currentValue, v.minimumValue,
                                                            v.maximumValue))
            except NotImplementedError:
                fail("%s: %s %r has no value" % (where, role, name))


# ---- the keyboard -------------------------------------------------------------------------------

def key(*keys, settle=0.15):
    subprocess.run(["xdotool", "key", "--delay", "30"] + list(keys), check=True)
    time.sleep(settle)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    time.sleep(0.15)


def tab_to_role(app, role, limit=20):
    """Tab until a control of that role has the focus."""
    for _ in range(limit):
        f = focused(app)
        if f is not None and f.getRoleName() == role:
            return f
        key("Tab")
    fail("Tab never reached a %s" % role)
    return None


def tab_to(app, name, role=None, limit=60, back=False):
    """Tab (or Shift+Tab) until the named control has the focus."""
    for _ in range(limit):
        f = focused(app)
        if f is not None and f.name == name and (role is None or f.getRoleName() == role):
            return f
        key("shift+Tab" if back else "Tab")
    f = focused(app)
    fail("Tab never reached %r (focus on %s %r in %s)" % (name, f.getRoleName() if f else None, f.name if f else None,
                                                         [w.name for w in windows(app)]))
    return None


def system_job(app, dialog, sim):
    """The start-up program chosen with the arrow keys reaches the processor."""
    combo = next((a for a in walk(dialog) if a.getRoleName() == "combo box"), None)
    before = sim.state()["settings"]["startup"]
    f = focused(app)
    if combo is None or f is None or f.getRoleName() != "combo box":
        fail("the system window does not open on its start-up list (focus on %s)" % (f.getRoleName() if f else None))
        return
    key("Down")
    if not wait(lambda: sim.state()["settings"]["startup"] == before + 1, 10):
        fail("Down in the start-up list did not set the start-up program (%s)" % sim.state()["settings"])


def renumber_job(to):
    """The Device ID window's new-id list moved with the arrow keys to TO, then OK: the processor
    takes the new id, and the window goes on talking to it."""
    def job(app, dialog, sim):
        before = sim.state()["settings"]["deviceId"]
        combo = next((a for a in walk(dialog) if a.getRoleName() == "combo box"), None)
        if combo is None or tab_to(app, combo.name, "combo box") is None:
            fail("the Device ID window has no new-id list in the Tab order")
            return
        key("Down" if to > before else "Up")
        if not wait(lambda: combo.name == str(to), 5):
            fail("the new-id list says %r, not %d" % (combo.name, to))
            return
        tab_to(app, T["ok"], "push button")
        key("space")
        if not wait(lambda: sim.state()["settings"]["deviceId"] == to, 15):
            fail("OK did not renumber the processor to %d (it has %s)" % (to, sim.state()["settings"]["deviceId"]))
    return job


def input_lock_byte(sim):
    """The item flags of the working program's Input Lock block, and whether its password is set."""
    lock = sim.state()["working"]["inputLock"]
    return int(lock["hex"].replace(" ", "")[:2], 16), lock["passwordSet"]


def chain_step(app, sim, where, title_not):
    """The next window of the lock chain: each closes before it opens the next one."""
    dialog = wait(lambda: next((w for w in windows(app) if w.name not in title_not), None), 10)
    if dialog is None:
        fail("%s: no window opened (windows %s)" % (where, [w.name for w in windows(app)]))
        return None
    check_window(dialog, where)
    return dialog


def set_password_job(app, dialog, sim):
    """No password yet: Password Setup, the password twice, then AFC locked in the items window."""
    above = (T["window"], T["lock"], dialog.name)
    if tab_to(app, T["password_setup"], "push button") is None:
        return
    key("space")
    setup = chain_step(app, sim, "Lock / Password Setup", above)
    if setup is None:
        return
    tab_to_role(app, "password text")
    type_text(PASSWORD)
    key("Tab")
    type_text(PASSWORD)
    key("Return")
    items = chain_step(app, sim, "Lock / lock items", above + (setup.name,))
    if items is None:
        return
    if not wait(lambda: input_lock_byte(sim)[1], 10):
        fail("the password was not set on the processor (%s)" % sim.state()["working"]["inputLock"])
    if tab_to(app, "1.AFC", "check box") is None:
        return
    key("space")
    tab_to(app, T["ok"], "push button")
    key("space")
    if not wait(lambda: input_lock_byte(sim)[0] & 1, 10):
        fail("AFC is not locked on the processor (%s)" % sim.state()["working"]["inputLock"])


def enter_password(app, dialog, sim):
    """The Input Lock with a password: the password entry window, then the next step's window."""
    tab_to_role(app, "password text")
    type_text(PASSWORD)
    key("Return")
    return chain_step(app, sim, "Lock / Locking modification", (T["window"], T["lock"], dialog.name))


def unlock_items_job(app, dialog, sim):
    """The password proves itself; Modify the lock items; AFC unlocked again."""
    step = enter_password(app, dialog, sim)
    if step is None or tab_to(app, T["modify_items"], "push button") is None:
        return
    key("space")
    items = chain_step(app, sim, "Lock / lock items", (T["window"], T["lock"], dialog.name, step.name))
    if items is None or tab_to(app, "1.AFC", "check box") is None:
        return
    key("space")
    tab_to(app, T["ok"], "push button")
    key("space")
    if not wait(lambda: input_lock_byte(sim) == (0, True), 10):
        fail("AFC is still locked, or the password went (%s)" % sim.state()["working"]["inputLock"])


def remove_password_job(app, dialog, sim):
    """The password proves itself; Remove the password; Yes: the processor holds none."""
    step = enter_password(app, dialog, sim)
    if step is None or tab_to(app, T["remove_password"], "push button") is None:
        return
    key("space")
    sure = chain_step(app, sim, "Lock / Remove password", (T["window"], T["lock"], dialog.name, step.name))
    if sure is None or tab_to(app, T["yes"], "push button") is None:
        return
    key("space")
    chain_step(app, sim, "Lock / password removed", (T["window"], T["lock"], dialog.name, step.name, sure.name))
    if not wait(lambda: not input_lock_byte(sim)[1], 10):
        fail("the processor still holds a password (%s)" % sim.state()["working"]["inputLock"])


def central_job(app, dialog, sim):
    """A level typed into the generator: its write command, decoded, sets that level."""
    if tab_to(app, "AFC", "spin button") is None:
        return
    key("ctrl+a")
    type_text("4")
    key("Return")
    # The write command: 6A 6A 6A, id, CD, 02, channel, AFC, ANR, AEQ, 0, 0, the XOR of bytes 3..11.
    body = [sim.state()["settings"]["deviceId"], 0xCD, 0x02, 1, 4, 0, 0, 0, 0]
    check = 0
    for b in body:
        check ^= b
    wanted = " ".join("%02X" % b for b in [0x6A] * 3 + body + [check])
    shown = [a.queryText().getText(0, -1) for a in walk(dialog) if a.getRoleName() == "text" and showing(a)]
    if wanted not in shown:
        fail("the generator does not show the write command %r for AFC 4 (it shows %s)" % (wanted, shown))


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def upgrade_job(app, dialog, sim):
    """Browse (the file's name typed into the file window), USB update, OK to close the main link:
    the processor's loader holds the image."""
    image = os.urandom(3000)
    path = os.path.join(WORK, "image.bin")
    with open(path, "wb") as f:
        f.write(image)
    if tab_to(app, T["browse"], "push button") is None:
        return
    key("space")
    files = wait(lambda: next((w for w in windows(app) if w.name not in (T["window"], T["system"], dialog.name)),
                              None), 10)
    if files is None:
        fail("Browse opened no file window")
        return
    time.sleep(0.5)
    type_text(path)
    key("Return")
    if not wait(lambda: files not in windows(app) and files.name not in [w.name for w in windows(app)], 10):
        fail("the file window did not close on Enter (windows %s)" % [w.name for w in windows(app)])
        return
    give_focus(DEMO_PID, dialog.name)
    if tab_to(app, T["usb_update"], "push button") is None:
        return
    # The main window is connected: the dialog asks before it closes that link (OK).
    count = len(windows(app))
    key("space")
    if not wait(lambda: len(windows(app)) > count, 10):
        fail("USB update did not ask before closing the main window's link")
        return
    check_window(windows(app)[-1], "the upgrade's question")
    key("Return")
    wait(lambda: len(windows(app)) == count, 5)
    give_focus(DEMO_PID, dialog.name)
    if not wait(lambda: sim.state()["loader"]["imageHash"] == fnv1a(image), 60):
        fail("the loader holds %s, not the image (%s)" % (sim.state()["loader"], fnv1a(image)))
    def said():
        return " ".join((a.name or "") + " " + (a.description or "") for a in walk(dialog))
    if not wait(lambda: T["upgrade_done"] in said(), 20):
        fail("the upgrade window does not say it is done: %r" % said())


def main():
    if not wait(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True).returncode == 0, 20):
        print("FAIL: the display %s does not answer" % os.environ.get("DISPLAY"))
        sys.exit(1)
    sim = Sim()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QM3_FAKEHID_SOCKET=sim.socket, QM3_SEARCH_ADDRESS="127.0.0.1:9")
    # The accessibility bus is started by the private session bus when the program first asks
    # for it (D-Bus activation of org.a11y.Bus): nothing of the system's is run by hand.
    demo_log = open(os.path.join(WORK, "demo.log"), "w")
    demo = subprocess.Popen([DEMO, "--lang", LANG], env=env, stdout=demo_log, stderr=subprocess.STDOUT)
    try:
        run(sim, demo.pid)
    finally:
        demo.terminate()
        try:
            demo.wait(10)
        except subprocess.TimeoutExpired:
            demo.kill()
        sim.stop()
    if failures:
        demo_log.close()
        with open(os.path.join(WORK, "demo.log")) as f:
            said = f.read().strip()
        if said:
            # A sanitizer's report from its start; otherwise the last lines.
            start = said.find("ERROR: ")
            print("the program said:\n" + (said[start:start + 12000] if start >= 0 else said[-3000:]))
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all checks passed (%s)" % LANG)


def give_focus(pid, title=None):
    """No window manager runs on this display: the window (the main one, or the dialog of that
    title) is given the keyboard as a window manager would when the one above it closes."""
    search = ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)]
    if title:
        search += ["--name", "^%s$" % title]
    found = subprocess.run(search, capture_output=True, text=True, timeout=30).stdout.split()
    for wid in found[-1:]:
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], timeout=10)


def run(sim, pid):
    global DEMO_PID
    DEMO_PID = pid
    # A sanitizer build on a busy machine takes a while to show its window.
    app = wait(find_app, 90)
    if app is None:
        fail("the program never appeared on the accessibility bus")
        return
    main_window = wait(lambda: find(app, T["window"], "dialog"), 15)
    if main_window is None:
        fail("no window named %r (windows: %s)" % (T["window"], [w.name for w in windows(app)]))
        return
    check_window(main_window, "main window")
    give_focus(pid)

    # The first focus is on the connection button, and it is drawn (the button paints its own).
    f = wait(lambda: focused(app), 10)
    if f is None or f.name != T["connection"]:
        fail("first focus on %r, not the connection button" % (f.name if f else None))

    # Connect: Space opens the connect dialog; its first Connect is the USB one.
    key("space")
    connect_dialog = wait(lambda: next((w for w in windows(app) if w.name not in (T["window"], "")), None), 10)
    if connect_dialog is None:
        fail("Space on the connection button opened no dialog")
        return
    check_window(connect_dialog, "connect dialog")
    usb_connect = wait(lambda: focused(app), 5)
    if usb_connect is None or usb_connect.getRoleName() != "push button":
        tab_to(app, "连接" if ZH else "Connect", "push button")
    key("space")
    button = find(main_window, T["connection"], "push button")
    if not wait(lambda: button.getState().contains(pyatspi.STATE_CHECKED), 30):
        fail("not connected (the connection button is not checked)")
        return
    # A closed dialog hands the keyboard back to the root window where no window manager runs.
    give_focus(pid)
    if not wait(lambda: focused(app), 5):
        fail("no focus in the main window after the connect dialog closed")

    # Six levels typed into their fields, each committed with Enter, which leaves the focus there.
    wanted = {}
    for ch in (0, 1):
        for b, block in enumerate(BLOCKS):
            name = T["level"].format(ch="CH%d" % (ch + 1), block=block)
            if tab_to(app, name, "spin button") is None:
                continue
            value = (2 + ch + b) % 6 if block != "ANR" else 9 + ch
            # Escape drops what was typed and leaves the focus where it was.
            field = find(main_window, name, "spin button")
            before = field.queryValue().currentValue
            key("ctrl+a")
            type_text("1")
            key("Escape")
            after = focused(app)
            if after is None or after.name != name:
                fail("Escape in %r moved the focus to %r" % (name, after.name if after else None))
            if field.queryValue().currentValue != before:
                fail("Escape in %r kept the typed value" % name)
            key("ctrl+a")
            type_text(str(value))
            key("Return")
            wanted[(ch, block.lower())] = value
            after = focused(app)
            if after is None or after.name != name:
                fail("Enter in %r moved the focus to %r" % (name, after.name if after else None))
            field = find(main_window, name, "spin button")
            if field is None or not wait(lambda: field.queryValue().currentValue == value, 5):
                fail("%r does not say %d" % (name, value))

    def device_has(levels):
        st = sim.state()
        return all(st["working"]["ch"][ch][block] == v for (ch, block), v in levels.items())

    if not wait(lambda: device_has(wanted), 20):
        fail("the processor's levels are %s, not %s" % (sim.state()["working"]["ch"], wanted))

    # Six bypasses switched on with Space: the box is checked and the processor's level is 0.
    for ch in (0, 1):
        for block in BLOCKS:
            name = T["bypass"].format(ch="CH%d" % (ch + 1), block=block)
            box = tab_to(app, name, "check box")
            if box is None:
                continue
            if box.getState().contains(pyatspi.STATE_CHECKED):
                fail("%r is checked before Space" % name)
            key("space")
            if not wait(lambda: box.getState().contains(pyatspi.STATE_CHECKED), 5):
                fail("%r is not checked after Space" % name)
            wanted[(ch, block.lower())] = 0
    if not wait(lambda: device_has(wanted), 20):
        fail("after the bypasses the processor's levels are %s" % sim.state()["working"]["ch"])

    # A recall from the keyboard: P3 with Space; the processor runs program 3.
    if tab_to(app, T["recall"].format(n=3), "push button") is not None:
        key("space")
        if not wait(lambda: sim.state()["working"]["program"] == 3, 20):
            fail("P3 did not recall program 3 (working program %s)" % sim.state()["working"]["program"])
        answer = wait(lambda: next((w for w in windows(app) if w.name != T["window"]), None), 20)
        if answer is None:
            fail("the recall said nothing")
        else:
            check_window(answer, "recall's answer")
            key("Return")
            wait(lambda: len(windows(app)) == 1, 5)
            give_focus(pid)

    # Store into a chosen program: the program dialog, row 5 chosen with the arrow keys, then
    # Tab to Save (the selection stays) and Space.
    if tab_to(app, T["program"], "push button") is not None:
        key("space")
        dialog = wait(lambda: next((w for w in windows(app) if w.name == T["program"]), None), 10)
        if dialog is None:
            fail("the program dialog did not open")
        else:
            check_window(dialog, "program dialog")
            table = next((a for a in walk(dialog) if a.getRoleName() == "table"), None)
            if table is None or not table.name:
                fail("the program table has no name")
            tab_to(app, table.name if table else "", "table")
            key("Home")
            for _ in range(4):
                key("Down")
            save = "保存" if ZH else "Save"
            tab_to(app, save, "push button")
            expected = sim.state()["working"]["ch"]
            key("space")
            box = wait(lambda: next((w for w in windows(app) if w.name not in (T["window"], T["program"], "")), None),
                       20)
            said = " ".join(a.name for a in walk(box) if a.getRoleName() == "label") if box else ""
            if T["saved"].format(n=5) not in said:
                fail("the answer does not name program 5: %r" % said)
            key("Return")
            if sim.state()["programs"][4]["ch"] != expected:
                fail("program 5 holds %s, not the working program's %s" % (sim.state()["programs"][4]["ch"], expected))
            key("Escape")
            wait(lambda: len(windows(app)) == 1, 5)
            give_focus(pid)

    # The other windows, each opened from the keyboard: every control named, then its main job
    # where it has one that the processor's state shows.
    # A button of that window may lead on to another (the system window to the central control
    # generator and the firmware upgrade, the lock window to the Input Lock's chain).
    # The upgrade comes last: it closes the main window's link.
    for button, then, job in ((T["device_id"], None, renumber_job(2)), (T["device_id"], None, renumber_job(1)),
                              (T["system"], None, system_job), (T["system"], T["central"], central_job),
                              (T["lock"], T["input_lock"], set_password_job),
                              (T["lock"], T["input_lock"], unlock_items_job),
                              (T["lock"], T["input_lock"], remove_password_job),
                              (T["system"], T["upgrade"], upgrade_job)):
        if tab_to(app, button, "push button") is None:
            continue
        key("space")
        dialog = wait(lambda: next((w for w in windows(app) if w.name != T["window"]), None), 10)
        if dialog is None:
            fail("%r opened no window" % button)
            continue
        where = button
        if then:
            if tab_to(app, then, "push button") is None:
                continue
            first = dialog.name
            key("space")
            dialog = wait(lambda: next((w for w in windows(app) if w.name not in (T["window"], first)), None), 10)
            if dialog is None:
                fail("%r in the %s window opened no window" % (then, button))
                continue
            where = "%s / %s" % (button, then)
        check_window(dialog, "%s window" % where)
        if job:
            job(app, dialog, sim)
        for _ in range(3):
            if len(windows(app)) == 1:
                break
            key("Escape", settle=0.5)
            # A chain's step closed: the window under it takes the keyboard back.
            if len(windows(app)) > 1 and focused(app) is None:
                give_focus(pid, windows(app)[-1].name)
        if not wait(lambda: len(windows(app)) == 1, 5):
            f = focused(app)
            fail("Escape did not close the %s window (windows %s, focus on %s %r)" % (
                where, [w.name for w in windows(app)], f.getRoleName() if f else None, f.name if f else None))
        give_focus(pid)

    # The communication log (Ctrl+L): its lines are a list of named items, its detail pane named.
    key("ctrl+l")
    log = wait(lambda: next((w for w in windows(app) if w.name != T["window"]), None), 10)
    if log is None:
        fail("Ctrl+L opened no communication log")
    else:
        check_window(log, "communication log")
        lines = find(log, T["frames"], "list")
        if lines is None or lines.childCount == 0:
            fail("the log's lines are not a list with items (%r)" % (lines.childCount if lines else None))
        elif not lines.getChildAtIndex(lines.childCount - 1).name:
            fail("the log's last line has no text")
        if find(log, T["frame_details"]) is None:
            fail("the log's detail pane has no name")
        key("Escape")
        wait(lambda: len(windows(app)) == 1, 5)
        give_focus(pid)

    # The context menu from the keyboard (its popup is not in the tree: screen readers follow its
    # focus). It opens on its first entry: Shift+F10 then Enter is About; the Menu key, Down,
    # Enter switches the language.
    wait(lambda: len(windows(app)) == 1, 5)
    key("shift+F10", settle=1.0)   # a popup takes a moment to take the keyboard
    key("Return")
    about = wait(lambda: next((w for w in windows(app) if w.name != T["window"]), None), 10)
    if about is None:
        fail("Shift+F10 and Enter did not open About")
    else:
        check_window(about, "About")
        key("Return")
        wait(lambda: len(windows(app)) == 1, 5)
        give_focus(pid)
    other = "QM3 control program" if ZH else "QM3 控制程序"
    key("Menu", settle=1.0)
    key("Down")
    key("Return")
    if not wait(lambda: main_window.name == other, 10):
        fail("the Menu key, Down and Enter did not switch the language (window named %r)" % main_window.name)
    else:
        check_window(main_window, "main window in the other language")
        names = {a.name for a in walk(main_window)}
        if T["connection"] in names:
            fail("a name of the old language is left after the switch")
        give_focus(pid)
        key("Menu", settle=1.0)
        key("Down")
        key("Return")
        if not wait(lambda: main_window.name == T["window"], 10):
            fail("the language did not switch back")

if __name__ == "__main__":
    main()
