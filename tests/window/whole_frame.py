#!/usr/bin/env python3
"""The whole frame on every screen: Ordrake runs under Xvfb with no window manager (so nobody
grants a request for full screen) on screens of 800 x 600, 1024 x 768, 1280 x 1024 and
1920 x 1080. On each the title must stand as large as fits with its aspect kept, centred: the
status line's yellow where the frame's top left should be, the frame's four corners where they
should be, black bars beside it or above and below it where it does not fill the screen, and the
drawn cursor where the pointer rested when the game started. On the widest screen the window is
then made smaller, and the frame must follow it. Alt+F4 ends the game with 0 each time.

usage: whole_frame.py GAME_PROGRAM DEMO_CONTENT_FOLDER

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick are missing. Screenshots go to the folder
that ORDRAKE_PNG_DIR names, when it is set.
"""
import os
import subprocess
import sys

# The shared window code is imported from the source tree, which gets no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_smoke import (SKIP, Failure, Session, difference, missing_tools,  # noqa: E402
                          placement, title_shown, wait_until)

SCREENS = [(800, 600), (1024, 768), (1280, 1024), (1920, 1080)]
# The window's size after it is made smaller on the widest screen: wider than the frame.
SMALLER = (1000, 500)
# Where the pointer rests when the game starts, and where it goes then (frame pixels): as in the
# window test, clear of everything that moves on the title.
POINTER = (900, 640)
AWAY = (60, 700)
CURSOR = 16  # the drawn cursor's size in frame pixels


def shown(r, g, b):
    return max(r, g, b) >= 8  # the title's darkest parts are dark blue, never black


def black(r, g, b):
    return max(r, g, b) <= 2


def misplaced(s, frame):
    """What is wrong with the frame's corners and bars on this screenshot; empty when nothing.
    One pixel of slack at every edge for the scaling's rounding. A corner is two rows of six
    pixels at the frame's edge: the help ticker's dark shadow passes just above the bottom ones."""
    l, t, fw, fh = s.place
    r, b = l + fw, t + fh
    wrong = []
    corners = {"top left": (l + 1, t + 1), "top right": (r - 7, t + 1),
               "bottom left": (l + 1, b - 3), "bottom right": (r - 7, b - 3)}
    for name, (x, y) in corners.items():
        if frame.count((x, y, x + 6, y + 2), shown) < 10:
            wrong.append(f"the frame's {name} corner is not near ({x}, {y})")
    sw, sh = frame.width, frame.height
    bars = []
    if l > 0:
        bars += [("left", (max(0, l - 8), t, l - 1, b)), ("right", (r + 1, t, min(sw, r + 8), b))]
    if t > 0:
        bars += [("top", (l, max(0, t - 8), r, t - 1)), ("bottom", (l, b + 1, r, min(sh, b + 8)))]
    for name, box in bars:
        lit = frame.count(box, lambda *p: not black(*p), step=2)
        if lit:
            wrong.append(f"{lit} pixels drawn in the bar {name} of the frame {box}")
    return wrong


def whole_frame(s, label):
    """Waits for the title at the frame's place, with its corners and bars right."""
    last = ["the title never showed its status line where the frame's top left should be"]

    def probe():
        got = title_shown(s)
        if not got:
            return None
        frame, png = got
        last[:] = misplaced(s, frame)
        return None if last else png
    try:
        png = wait_until(f"the whole frame on {label}", 120, probe)
    except Failure as e:
        raise Failure(f"{e}: " + "; ".join(last))
    s.keep(png, f"whole-frame-{label}.png")


def window_id(s):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Ordrake"],
                         env=s.env(), stdout=subprocess.PIPE, check=True, timeout=30).stdout
    ids = out.decode().split()
    if len(ids) != 1:
        raise Failure(f"{len(ids)} windows of the game, not one")
    return ids[0]


def one_screen(game, content, screen):
    label = f"{screen[0]}x{screen[1]}"
    s = Session(game, content, screen)
    try:
        s.start_x()
        s.xdotool("mousemove", *map(str, s.point_on_screen(*POINTER)))
        s.start_game()
        whole_frame(s, label)

        # The cursor is drawn where the pointer rests: moving it away uncovers the backdrop there.
        cursor_box = s.on_screen((POINTER[0], POINTER[1], POINTER[0] + CURSOR, POINTER[1] + CURSOR))
        with_cursor = s.shot("cursor")[0].region(cursor_box)
        s.xdotool("mousemove", *map(str, s.point_on_screen(*AWAY)))
        wait_until(f"the cursor to leave the spot where the pointer rested on {label}", 30,
                   lambda: difference(s.shot("cursor")[0].region(cursor_box), with_cursor) > 8)

        if screen == SCREENS[-1]:
            s.xdotool("windowsize", window_id(s), *map(str, SMALLER))
            s.place = placement(*SMALLER)
            whole_frame(s, f"{label}-window-{SMALLER[0]}x{SMALLER[1]}")

        s.xdotool("key", "alt+F4")
        try:
            rc = s.game.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end after Alt+F4")
        if rc != 0:
            raise Failure(f"the game ended with {rc} after Alt+F4: " + s.read("game.log"))
        print(f"ok: the whole frame at {s.place} on {label}")
    except Failure as e:
        s.keep_shots(f"whole-frame-{label}-")
        raise Failure(f"{label}: {e}\ngame output:\n" + s.read("game.log"))
    finally:
        s.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if missing_tools():
        return SKIP
    failed = 0
    for screen in SCREENS:
        try:
            one_screen(sys.argv[1], sys.argv[2], screen)
        except Failure as e:
            print("FAILED:", e, file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
