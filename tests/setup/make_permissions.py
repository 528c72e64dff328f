#!/usr/bin/env python3
"""The make targets where the user cannot write: a build folder, a fuzz corpus or a PREFIX that
root made, and a clone root owned. Each case copies the Makefile into a fresh folder, sets the
scene as root, and runs the target as the unprivileged account `nobody`. A target that cannot
write must stop before CMake runs with exactly one line that names the file or folder at fault,
change nothing, and name a fix that works for all the target would write: the test carries out
the fix as root and runs the target again, which must then get past its checks. Where nothing stands in the way (a build
folder that links to a header root owns) the target must go on.

cmake and ctest are stand-ins that only say they ran, so no real build is needed, and PACKAGES is
emptied so that `make deps` looks for nothing.

usage: make_permissions.py MAKEFILE

Exits 77 (skipped) unless run as root, or where `nobody` or setpriv is missing.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
USER = "nobody"
STUB = "STAND-IN"


class Failure(Exception):
    pass


def listing(top):
    """Every entry under top with its type, owner, mode, size, time and link target."""
    out = []
    for folder, dirs, files in os.walk(top):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            st = os.lstat(path)
            link = os.readlink(path) if os.path.islink(path) else ""
            out.append((os.path.relpath(path, top), st.st_mode, st.st_uid, st.st_gid,
                        st.st_size if not os.path.isdir(path) else 0, st.st_mtime_ns, link))
    return out


def give(path, uid, gid):
    """chown -R, symlinks themselves and not what they point to."""
    os.lchown(path, uid, gid)
    for folder, dirs, files in os.walk(path):
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), uid, gid)


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("x\n")


class Scene:
    """One case's folder: the clone (a copy of the Makefile) and room beside it for a PREFIX."""

    def __init__(self, top, name, makefile, account):
        self.top = os.path.join(top, name)
        self.clone = os.path.join(self.top, "clone")
        os.makedirs(self.clone)
        os.chmod(self.top, 0o755)
        shutil.copy2(makefile, os.path.join(self.clone, "Makefile"))
        self.uid, self.gid = account.pw_uid, account.pw_gid

    def path(self, rel):
        return os.path.join(self.clone, rel)

    def dirs(self, *rels):
        for rel in rels:
            os.makedirs(self.path(rel), exist_ok=True)

    def users(self, rel):
        give(self.path(rel), self.uid, self.gid)


def run_make(scene, stubs, target, extra, as_root=False):
    env = {"PATH": stubs + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent",
           "LC_ALL": "C"}
    who = [] if as_root else ["setpriv", f"--reuid={scene.uid}", f"--regid={scene.gid}",
                              "--clear-groups", "--"]
    cmd = who + ["make", "--no-print-directory", target, "PACKAGES=", "JOBS=1"] + extra
    r = subprocess.run(cmd, cwd=scene.clone, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def carry_out(scene, stubs, target, extra, message):
    """Does as root what the message says to do."""
    if "as root run '" in message:
        fix = message.split("as root run '", 1)[1].split("'", 1)[0]
        subprocess.run(["sh", "-c", fix], cwd=scene.clone, check=True, timeout=60)
    elif message.endswith("run make clean as root"):
        rc, out, err = run_make(scene, stubs, "clean", extra, as_root=True)
        if rc != 0:
            raise Failure(f"make clean as root failed: {out}{err}")
    else:
        raise Failure(f"no fix found in: {message}")


# Each case: the scene as root, the target and its variables (PREFIX relative to the case's
# folder), what the one line must name (None: the target must go on), and for make clean the
# folders that must be gone once the fix is done.
def root_build(s):
    s.dirs("build/CMakeFiles")
    touch(s.path("build/build.ninja"))


def users_build_linking_to_roots_header(s):
    # As configure leaves it: the build folder's include tree links to the sources' headers.
    touch(s.path("platform/storage/SysIo.h"))
    s.dirs("build/include/platform_storage/platform/storage")
    os.symlink(s.path("platform/storage/SysIo.h"),
               s.path("build/include/platform_storage/platform/storage/SysIo.h"))
    s.users("build")


def roots_clone_fuzz(s):
    s.dirs("fuzz/regressions")


def root_corpus(s):
    s.dirs("build-fuzz", "fuzz/regressions")
    touch(s.path("fuzz/corpus/fuzz_image/input"))
    s.users("build-fuzz")
    s.users("fuzz/regressions")


def users_build_only(s):
    s.dirs("build/CMakeFiles")
    s.users("build")


def root_prefix(s):
    users_build_only(s)
    os.makedirs(os.path.join(s.top, "opt/ordrake"))


def root_prefix_and_build(s):
    root_build(s)
    os.makedirs(os.path.join(s.top, "opt/ordrake"))


def prefix_above_roots_folder(s):
    users_build_only(s)
    os.makedirs(os.path.join(s.top, "srv"))


def users_clone_with_root_folder_in_asan(s):
    s.dirs("build/CMakeFiles", "build-asan/CMakeFiles")
    os.lchown(s.clone, s.uid, s.gid)
    s.users("build")
    s.users("build-asan")
    os.lchown(s.path("build-asan/CMakeFiles"), 0, 0)


CASES = [
    ("a build folder root made", root_build, "build", [], "build", []),
    ("the build folder given to the user, linking to a header root owns",
     users_build_linking_to_roots_header, "build", [], None, []),
    ("no sanitizer build folder in a clone root owns", lambda s: None, "test-asan", [],
     "build-asan", []),
    ("no benchmark build folder in a clone root owns", lambda s: None, "bench", [],
     "build-bench", []),
    ("no corpus nor fuzz build folder in a clone root owns", roots_clone_fuzz, "fuzz", [],
     "fuzz/corpus", []),
    ("a corpus root made", root_corpus, "fuzz", [], "fuzz/corpus", []),
    ("a PREFIX root made", root_prefix, "install", ["PREFIX={top}/opt/ordrake"], "opt/ordrake", []),
    ("a PREFIX and a build folder root made", root_prefix_and_build, "install",
     ["PREFIX={top}/opt/ordrake"], "build", []),
    ("a PREFIX to be made in a folder root owns", prefix_above_roots_folder, "install",
     ["PREFIX={top}/srv/games/ordrake"], "srv/games/ordrake in", []),
    ("make clean of the user's build folder in a clone root owns", users_build_only, "clean", [],
     "clone, which holds build", ["build"]),
    ("make clean with a folder root made in a clone the user owns",
     users_clone_with_root_folder_in_asan, "clean", [], "build-asan/CMakeFiles",
     ["build", "build-asan"]),
]


def check(top, stubs, makefile, account, case):
    name, scene_of, target, extra, names, gone = case
    s = Scene(top, str(CASES.index(case)), makefile, account)
    scene_of(s)
    extra = [e.format(top=s.top) for e in extra]
    before = listing(s.top)
    rc, out, err = run_make(s, stubs, target, extra)
    said = f"make {target} said:\n{out}{err}"
    lines = out.splitlines()
    if names is None:
        if f"{USER} cannot" in out + err or f"{STUB} cmake" not in out:
            raise Failure(f"{name}: make {target} stopped where nothing stands in its way; {said}")
        print(f"ok: {name}: make {target} goes on")
        return
    if rc == 0 or f"{STUB} " in out:
        raise Failure(f"{name}: make {target} did not stop before CMake (exit {rc}); {said}")
    if len(lines) != 1 or not lines[0].startswith(f"make: {USER} cannot") or names not in lines[0]:
        raise Failure(f"{name}: not one line naming {names}; {said}")
    if any(not l.startswith("make: *** ") for l in err.splitlines()):
        raise Failure(f"{name}: more than the one line; {said}")
    if listing(s.top) != before:
        raise Failure(f"{name}: make {target} changed the folder though it stopped; {said}")
    carry_out(s, stubs, target, extra, lines[0])
    rc, out, err = run_make(s, stubs, target, extra)
    again = f"after the fix, make {target} said:\n{out}{err}"
    if f"{USER} cannot" in out + err:
        raise Failure(f"{name}: the fix did not work: {lines[0]}\n{again}")
    if target == "clean":
        if rc != 0 or any(os.path.lexists(s.path(g)) for g in gone):
            raise Failure(f"{name}: make clean did not end its job after the fix; {again}")
    elif f"{STUB} cmake" not in out:
        raise Failure(f"{name}: make {target} did not go on after the fix; {again}")
    print(f"ok: {name}: {lines[0]}")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("skipped: the tests do not run as root, so no other user's folders can be made")
        return SKIP
    try:
        account = pwd.getpwnam(USER)
    except KeyError:
        print(f"skipped: no account {USER}")
        return SKIP
    if not shutil.which("setpriv") or not shutil.which("make"):
        print("skipped: setpriv or make is missing")
        return SKIP
    top = tempfile.mkdtemp(prefix="make-permissions-")
    try:
        os.chmod(top, 0o755)
        if subprocess.run(["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                           "--clear-groups", "--", "test", "-x", top], timeout=60).returncode:
            print(f"skipped: {USER} cannot reach {top}")
            return SKIP
        stubs = os.path.join(top, "stubs")
        os.mkdir(stubs)
        for tool in ("cmake", "ctest"):
            with open(os.path.join(stubs, tool), "w") as f:
                f.write(f'#!/bin/sh\necho "{STUB} {tool} $*"\n')
            os.chmod(os.path.join(stubs, tool), 0o755)
        failed = 0
        for case in CASES:
            try:
                check(top, stubs, sys.argv[1], account, case)
            except Failure as e:
                print("FAILED:", e, file=sys.stderr)
                failed += 1
        return 1 if failed else 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
