"""The harness of hostfw's script cases: every suite that runs an image in hostfw from a scratch
volume, with scripted keys and the virtual clock, and checks what came out, uses it.

A suite script lists its cases and runs one, through main():

    suite.py --list                                   the names of the cases, one a line
    suite.py --hostfw HOSTFW --shell SHELL ... CASE   runs CASE: exit 0 pass, 1 fail, 2 no such case

and CMake registers one test per case (fw_script_cases in cmake/Firmware.cmake). The pieces:
scratch() a folder removed afterwards, hostfw_command() the usual command line, run() hostfw
with a time limit, console_text() what the console printed, and the checks missing_in_order(),
file_failures() and report_lines() (fatal reports and leaks on hostfw's standard error).

Python 3 standard library only.
"""

import argparse
import contextlib
import os
import re
import shutil
import subprocess
import tempfile

ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


@contextlib.contextmanager
def scratch(prefix):
    """A folder under the system's temporary folder, removed with all in it afterwards."""
    folder = tempfile.mkdtemp(prefix="%s-%d-" % (prefix, os.getpid()))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def write_keys(path, keys):
    """Writes scripted keys (text, as UTF-8) for --keys; returns the path."""
    with open(path, "wb") as out:
        out.write(keys.encode("utf-8") if isinstance(keys, str) else keys)
    return path


def hostfw_command(hostfw, image, root=None, *, more_volumes=(), keys=None, vars_file=None, screen=None,
                   mode="200x60", drivers=False, options=(), image_args=()):
    """hostfw's command line for a case: the virtual clock, strict checks, a reset ends the run;
    root as FS0: (more_volumes after it), keys and variables from files, the final screen to a
    file, then more hostfw options."""
    command = [hostfw] + ([] if drivers else ["--no-drivers"]) + ["--clock", "virtual", "--strict", "--no-reboot"]
    if mode:
        command += ["--mode", mode]
    for volume in ([root] if root is not None else []) + list(more_volumes):
        command += ["--fs", volume]
    if vars_file is not None:
        command += ["--vars", vars_file]
    if keys is not None:
        command += ["--keys", keys]
    if screen is not None:
        command += ["--screen", screen]
    return command + list(options) + [image] + list(image_args)


def run(command, *, typed=None, timeout):
    """Runs hostfw: typed bytes on standard input (else none), output captured; None on a hang."""
    try:
        return subprocess.run(command, input=typed, stdin=None if typed is not None else subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def console_text(raw):
    """The console's bytes as text: escape sequences and carriage returns taken out."""
    return ANSI.sub("", raw.decode("utf-8", errors="replace")).replace("\r", "")


def missing_in_order(text, wants, step_past=True):
    """A failure for each text of wants not found in order. With step_past, the next search
    starts after the match; without, at the match (a text may match twice)."""
    failures, position = [], 0
    for want in wants:
        found = text.find(want, position)
        if found < 0:
            failures.append("missing (in order) %r" % want)
        elif step_past:
            position = found + len(want)
        else:
            position = max(position, found)
    return failures


def directory_failures(root, names):
    """A failure for each name that is not a folder on the volume."""
    return ["%s is not a directory" % name for name in names if not os.path.isdir(os.path.join(root, name))]


def file_failures(root, expected, separator="/"):
    """The files left on the volume against expected: name -> bytes (its content), None (must
    not exist) or True (a folder). Names may use separator between folders."""
    failures = []
    for name, want in expected.items():
        path = os.path.join(root, *name.split(separator))
        if want is None:
            if os.path.exists(path):
                failures.append("%s should not exist" % name)
        elif want is True:
            if not os.path.isdir(path):
                failures.append("%s is not a folder" % name)
        elif not os.path.isfile(path):
            failures.append("%s missing" % name)
        else:
            with open(path, "rb") as source:
                got = source.read()
            if got != want:
                failures.append("%s holds %r, expected %r" % (name, got, want))
    return failures


def report_lines(errors, pattern=r"leak: Shell|fatal"):
    """The lines of hostfw's standard error that report a fault (a leak of the shell, a fatal report)."""
    check = re.compile(pattern, re.IGNORECASE)
    return [line for line in errors.splitlines() if check.search(line)]


def main(cases, run_case, images=("--shell",), extra=()):
    """The suite's command line: --list, or hostfw, the images (each a required option when a case
    runs) and extra options ((flag, keyword arguments of add_argument)...), then CASE.
    run_case(case, options) returns the exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostfw")
    for flag in images:
        parser.add_argument(flag)
    for flag, settings in extra:
        parser.add_argument(flag, **settings)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    if options.list:
        print("\n".join(case.name for case in cases))
        return 0
    missing = [flag for flag in ("--hostfw",) + tuple(images) if getattr(options, flag[2:]) is None]
    if missing:
        parser.error("a case needs %s" % " ".join(missing))
    for case in cases:
        if case.name == options.case:
            return run_case(case, options)
    print("no case %r" % options.case)
    return 2
