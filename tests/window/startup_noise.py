#!/usr/bin/env python3
"""What the game prints when it starts: its own one line at most, nothing of the libraries
beneath it. Without a display the game must say so in one line and end; under Xvfb, with SDL
left to find a sound device on its own, the title must show with no line but the game's own
(on a machine without a sound device: the one line that says the game stays silent).

usage: startup_noise.py GAME_PROGRAM DEMO_CONTENT_FOLDER

Exits 77 (skipped) when Xvfb, xdotool or ImageMagick are missing.
"""
import os
import subprocess
import sys

# The shared window code is imported from the source tree, which gets no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_smoke  # noqa: E402

GAME_LINE = "Ordrake: "


class Failure(Exception):
    pass


def check_lines(what, output, most):
    lines = [l for l in output.splitlines() if l.strip()]
    stray = [l for l in lines if not l.startswith(GAME_LINE)]
    if stray or len(lines) > most:
        raise Failure(f"{what}: {len(lines)} lines, at most {most} of the game's own wanted:\n"
                      + "\n".join(lines))
    return lines


def without_display(game):
    env = dict(os.environ)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER",
              "XDG_RUNTIME_DIR"):
        env.pop(k, None)
    r = subprocess.run([game], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    out = r.stdout.decode("utf-8", "replace")
    if r.returncode == 0:
        raise Failure("the game ran without a display")
    if len(check_lines("without a display", out, 1)) != 1:
        raise Failure("without a display the game said nothing")
    print("ok: without a display: " + out.strip())


class SoundProbingSession(window_smoke.Session):
    """The window session, but SDL picks the sound driver as it would for a user."""

    def env(self):
        env = super().env()
        env.pop("SDL_AUDIODRIVER", None)
        return env


def under_xvfb(game, content):
    s = SoundProbingSession(game, content)
    try:
        s.start_x()
        s.start_game()
        window_smoke.wait_until("the title", 120, lambda: window_smoke.title_shown(s))
        s.xdotool("key", "alt+F4")
        try:
            rc = s.game.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end after Alt+F4")
        out = s.read("game.log")
        if rc != 0:
            raise Failure(f"the game ended with {rc}: {out}")
        lines = check_lines("under Xvfb", out, 1)
        print("ok: under Xvfb: " + (lines[0] if lines else "no line"))
    except window_smoke.Failure as e:
        raise Failure(str(e) + "\ngame output:\n" + s.read("game.log"))
    finally:
        s.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if window_smoke.missing_tools():
        return window_smoke.SKIP
    try:
        without_display(sys.argv[1])
        under_xvfb(sys.argv[1], sys.argv[2])
        return 0
    except Failure as e:
        print("FAILED:", e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
