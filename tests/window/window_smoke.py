#!/usr/bin/env python3
"""The game in a real X window: Ordrake runs under Xvfb at 1024 x 768 x 16 from a fresh folder
holding a copy of the program and the demo content. The title must show (not black, the status
line's yellow at the top left), the drawn cursor must stand where the pointer was when the game
started, Space held for a few ticks must change the scene, and Alt+F4 must end the game with 0.

usage: window_smoke.py GAME_PROGRAM DEMO_CONTENT_FOLDER

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick are missing. Screenshots go to the folder
that ORDRAKE_PNG_DIR names, when it is set.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The game's frame; the test's screen is that size unless a session names another.
W, H = 1024, 768
SKIP = 77
# Where the pointer rests when the game starts: clear of the status line, the ticker and the
# turning logo, over a still part of the backdrop.
POINTER = (900, 640)
# A still part of the title's backdrop, away from the logo, the cursor, the status line and the
# ticker: it changes only when the scene does.
STILL = (20, 60, 200, 300)  # left, top, right, bottom


class Failure(Exception):
    pass


def placement(width, height):
    """Where the frame should stand on a width x height window: as large as fits with its aspect
    kept, centred. (left, top, width, height) in window pixels."""
    if width * H > height * W:  # wider than the frame: bars left and right
        fw, fh = W * height // H, height
    else:
        fw, fh = width, H * width // W
    return (width - fw) // 2, (height - fh) // 2, fw, fh


class Frame:
    """A screenshot of the whole screen."""

    def __init__(self, rgb, width=W, height=H):
        self.rgb = rgb
        self.width = width
        self.height = height

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def count(self, box, test, step=1):
        l, t, r, b = box
        return sum(1 for y in range(t, b, step) for x in range(l, r, step) if test(*self.at(x, y)))

    def region(self, box):
        l, t, r, b = box
        return [self.at(x, y) for y in range(t, b) for x in range(l, r)]


def yellow(r, g, b):
    return r >= 200 and g >= 200 and b <= 90


def lit(r, g, b):
    return max(r, g, b) > 24


def difference(a, b):
    """Mean absolute channel difference of two equally sized pixel lists."""
    return sum(abs(p - q) for pa, pb in zip(a, b) for p, q in zip(pa, pb)) / (3 * len(a))


def missing_tools():
    """True, having said so, when a program the window tests need is not installed."""
    missing = [t for t in ("Xvfb", "xdotool", "import", "convert") if not shutil.which(t)]
    if missing:
        print("skipped: missing " + ", ".join(missing))
    return bool(missing)


def wait_until(what, timeout, probe, interval=0.5):
    """Calls probe until it returns something true; fails after timeout seconds."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


class Session:
    def __init__(self, game, content, screen=(W, H)):
        end_on_signals()
        self.screen = screen
        self.place = placement(*screen)  # where the frame should be while the window is the screen
        self.dir = tempfile.mkdtemp(prefix="ordrake-window-")
        self.keeper_alive = None
        self.game = None
        self.display = None
        self.shots = 0
        self.look = os.environ.get("ORDRAKE_PNG_DIR", "")
        self.game_dir = os.path.join(self.dir, "game")
        try:
            os.mkdir(os.path.join(self.dir, "runtime"), 0o700)
            os.mkdir(self.game_dir)
            shutil.copy2(game, self.game_dir)
            for name in os.listdir(content):
                shutil.copy2(os.path.join(content, name), self.game_dir)
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise
        self.program = os.path.join(self.game_dir, os.path.basename(game))

    def env(self):
        env = dict(os.environ)
        for k in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(k, None)
        env["DISPLAY"] = self.display
        env["SDL_AUDIODRIVER"] = "dummy"
        # What the libraries beneath the game keep for the user (Mesa's shader cache in
        # ~/.cache; PulseAudio's runtime folder, in /tmp without XDG_RUNTIME_DIR) goes into the
        # session's folder.
        env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "runtime")
        if "ASAN_OPTIONS" in env:
            # SDL loads the X11 client libraries at run time and unloads them at exit, so what
            # they keep for the process's lifetime is reported with stacks that cannot be
            # symbolised, and no suppression can name them. The headless and dummy-driver runs
            # of the same code keep the leak check.
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        return env

    def start_x(self):
        """Starts Xvfb through a keeper process of its own (see keep_server) and waits until it
        takes connections."""
        number_r, number_w = os.pipe()
        alive_r, self.keeper_alive = os.pipe()
        self.keeper_done, done_w = os.pipe()
        args = ["Xvfb", "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x16",
                "-nolisten", "tcp", "-nolisten", "unix", "-noreset"]
        pid = os.fork()
        if pid == 0:
            try:
                os.close(number_r)
                os.close(self.keeper_alive)
                os.close(self.keeper_done)
                os.setsid()
                if os.fork() == 0:
                    keep_server(args, self.dir, number_w, alive_r)
            finally:
                os._exit(0)
        os.waitpid(pid, 0)
        for fd in (number_w, alive_r, done_w):
            os.close(fd)
        number = b""
        end = time.monotonic() + 60
        while not number.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([number_r], [], [], 1)
            if ready:
                chunk = os.read(number_r, 64)
                if not chunk:
                    break
                number += chunk
        os.close(number_r)
        if not number.strip():
            raise Failure("Xvfb did not start: " + self.read("xvfb.log"))
        self.display = ":" + number.decode().strip()

    def end_x(self):
        """Has the keeper end Xvfb, and waits until it has."""
        if self.keeper_alive is None:
            return
        os.close(self.keeper_alive)
        self.keeper_alive = None
        select.select([self.keeper_done], [], [], 120)
        os.close(self.keeper_done)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env(), check=True, timeout=30)

    def start_game(self):
        self.game_log = open(os.path.join(self.dir, "game.log"), "wb")
        self.game = subprocess.Popen([self.program], cwd=self.game_dir, env=self.env(),
                                     stdin=subprocess.DEVNULL, stdout=self.game_log,
                                     stderr=subprocess.STDOUT)

    def read(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def alive(self):
        if self.game.poll() is not None:
            raise Failure(f"the game ended early with {self.game.returncode}: " + self.read("game.log"))

    def shot(self, label):
        """A screenshot of the whole screen as a Frame, and the PNG it is kept in (written only
        when ORDRAKE_PNG_DIR asks for pictures)."""
        self.alive()
        self.shots += 1
        png = os.path.join(self.dir, f"shot-{self.shots:03d}-{label}.png")
        rgb = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8",
                              "rgb:-"], check=True, timeout=60, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        sw, sh = self.screen
        if len(rgb) != sw * sh * 3:
            raise Failure(f"screenshot of {len(rgb)} bytes, not {sw} x {sh}")
        if self.look:
            subprocess.run(["convert", "-size", f"{sw}x{sh}", "-depth", "8", "rgb:-", png],
                           input=rgb, check=True, timeout=60)
        return Frame(rgb, sw, sh), png

    def scale(self):
        return self.place[2] / W

    def on_screen(self, box):
        """A box of frame pixels as the box of screen pixels it should be shown in."""
        l, t, r, b = box
        x, y, k = self.place[0], self.place[1], self.scale()
        return (x + round(l * k), y + round(t * k), x + round(r * k), y + round(b * k))

    def point_on_screen(self, x, y):
        return self.on_screen((x, y, x, y))[:2]

    def keep(self, png, name):
        if self.look:
            os.makedirs(self.look, exist_ok=True)
            shutil.copy2(png, os.path.join(self.look, name))

    def keep_shots(self, prefix):
        """Every screenshot taken, kept for looking (when ORDRAKE_PNG_DIR asks for pictures)."""
        if self.look:
            for name in sorted(os.listdir(self.dir)):
                if name.startswith("shot-"):
                    self.keep(os.path.join(self.dir, name), prefix + name)

    def close(self):
        if self.game and self.game.poll() is None:
            self.game.kill()
            self.game.wait()
        self.end_x()
        shutil.rmtree(self.dir, ignore_errors=True)


def keep_server(args, folder, number_w, alive_r):
    """The keeper: runs in a session of its own, outside the test's process tree, so that a test
    ended by a signal or killed by CTest's time limit still has its Xvfb ended. Starts Xvfb,
    passes on its display number, and ends the server with SIGTERM when the test closes its end
    of alive_r (by closing it or by dying). The server listens only on an abstract socket (no
    file in /tmp, no lock with -displayfd), so nothing of it outlives it, even when it is killed.
    Once the test has ended, removes the session's folder (its log is xvfb.log there) and
    exits."""
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    for n in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(n, signal.SIG_IGN)
    r, w = os.pipe()
    # -displayfd picks a free display number and writes it when the server is ready;
    # -noreset keeps the pointer where xdotool put it when its connection closes.
    with open(os.path.join(folder, "xvfb.log"), "wb") as err:
        xvfb = subprocess.Popen(args[:1] + ["-displayfd", str(w)] + args[1:], pass_fds=(w,),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    os.close(w)
    number = b""
    ended = False  # the test closed its end of alive_r
    while not number.endswith(b"\n") and not ended:
        ready = select.select([r, alive_r], [], [])[0]
        ended = alive_r in ready
        chunk = os.read(r, 64) if r in ready else b""
        if not chunk and not ended:
            break
        number += chunk
    os.close(r)
    try:
        os.write(number_w, number)
    except OSError:
        pass  # the test has ended
    os.close(number_w)
    while not ended and xvfb.poll() is None:
        ended = bool(select.select([alive_r], [], [], 1)[0])
    if xvfb.poll() is None:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=60)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
    if not ended:  # the server died on its own: the test still uses the folder
        select.select([alive_r], [], [])
    shutil.rmtree(folder, ignore_errors=True)


def end_on_signals():
    """SIGTERM and SIGHUP end the test as an exception would, so that every session closes."""
    def leave(n, _):
        raise SystemExit(128 + n)
    for n in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(n, leave)


def title_shown(s):
    """The title, faded in, with the status line in yellow at the top left of the frame, in the
    part of the screen where the frame should be."""
    frame, png = s.shot("title")
    area = s.scale() ** 2
    status = frame.count(s.on_screen((0, 0, 500, 24)), yellow)
    below = frame.count(s.on_screen((0, 28, 500, 60)), yellow)
    l, t, r, b = s.on_screen((0, 0, W, H))
    shown = frame.count((l, t, r, b), lit, step=4) / (len(range(t, b, 4)) * len(range(l, r, 4)))
    if shown >= 0.5 and status >= 80 * area and below * 10 <= status:
        return frame, png
    return None


def run(game, content):
    s = Session(game, content)
    try:
        s.start_x()
        s.xdotool("mousemove", str(POINTER[0]), str(POINTER[1]))
        s.start_game()

        # The title, faded in, with the status line in yellow at the top left.
        title, png = wait_until("the title with its yellow status line", 120, lambda: title_shown(s))
        s.keep(png, "window-title.png")

        # The cursor is drawn where the pointer was, before the mouse ever moved: moving the
        # pointer away uncovers the backdrop there.
        cursor_box = (POINTER[0], POINTER[1], POINTER[0] + 16, POINTER[1] + 16)
        with_cursor = title.region(cursor_box)
        s.xdotool("mousemove", "60", "700")
        wait_until("the cursor to leave the spot where the pointer rested", 30,
                   lambda: difference(s.shot("cursor")[0].region(cursor_box), with_cursor) > 8)

        # Space, held for a few ticks since the input states are polled once per tick.
        still = title.region(STILL)
        s.xdotool("keydown", "space")
        time.sleep(0.2)
        s.xdotool("keyup", "space")

        def changed():
            frame, png = s.shot("after-space")
            return png if difference(frame.region(STILL), still) > 20 else None
        s.keep(wait_until("the scene to change after Space", 180, changed), "window-after-space.png")

        # Alt+F4 ends the game cleanly.
        s.xdotool("key", "alt+F4")
        try:
            rc = s.game.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end after Alt+F4")
        if rc != 0:
            raise Failure(f"the game ended with {rc} after Alt+F4: " + s.read("game.log"))
        print(f"ok: title, cursor, scene change and Alt+F4 on display {s.display}")
        return 0
    except Failure as e:
        print("FAILED:", e, file=sys.stderr)
        print("game output:\n" + s.read("game.log"), file=sys.stderr)
        s.keep_shots("window-")
        return 1
    finally:
        s.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if missing_tools():
        return SKIP
    return run(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
