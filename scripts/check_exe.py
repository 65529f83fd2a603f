#!/usr/bin/env python3
"""Checks Windows executables before they are shipped:

    check_exe.py VERSION EXE...

Each must be a 32-bit program that imports no DLL outside Windows itself (read from its import
table, so a dynamically linked C or C++ runtime or thread library shows up), and must carry a
version resource that Explorer's properties page can show: file and product version VERSION,
product name, file description, its own file name as original file name, and the language
Chinese (PRC) with code page 936 or 1200. Prints what it read, one line a program; exits 1 if
any check failed.
"""
import re
import subprocess
import sys
from pathlib import Path

OBJDUMP = "i686-w64-mingw32-objdump"
WINDRES = "i686-w64-mingw32-windres"

# DLLs that every Windows installation has in its system folder.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}
# StringFileInfo block names and Translation values for Chinese (PRC) in code page 936 or 1200.
LANGUAGE_BLOCKS = {"080403a8": (0x804, 936), "080404b0": (0x804, 1200)}
REQUIRED_STRINGS = ("FileDescription", "FileVersion", "OriginalFilename", "ProductName",
                    "ProductVersion")


def rc_string(literal):
    """A windres string literal ("..." or L"...") as text; wide characters come as \\xNNNN."""
    body = literal[2:-1] if literal.startswith("L") else literal[1:-1]
    return re.sub(r"\\x([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), body)


def imports(exe):
    dump = subprocess.run([OBJDUMP, "-p", str(exe)], capture_output=True, text=True, check=True)
    if "file format pei-i386" not in dump.stdout:
        return None, []
    return True, re.findall(r"^\s*DLL Name: (\S+)", dump.stdout, re.M)


def version_info(exe):
    """(strings, translation) of the version resource, or None if there is none."""
    rc = subprocess.run([WINDRES, "-i", str(exe), "-O", "rc"], capture_output=True, text=True)
    match = re.search(r"^\S+ VERSIONINFO\n(.*?)^END$", rc.stdout, re.M | re.S)
    if rc.returncode != 0 or not match:
        return None
    block = match.group(1)
    names = re.findall(r'BLOCK "([0-9a-fA-F]{8})"', block)
    strings = {key: rc_string(value)
               for key, value in re.findall(r'VALUE "(\w+)", (L?"(?:[^"\\]|\\.)*")', block)}
    translation = re.search(r'VALUE "Translation", (0x[0-9a-fA-F]+), (\d+)', block)
    pair = (int(translation.group(1), 16), int(translation.group(2))) if translation else None
    return names, strings, pair


def check(exe, version):
    problems = []
    is_win32, dlls = imports(exe)
    if not is_win32:
        return ["not a 32-bit Windows program"], ""
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append("imports DLLs outside Windows: " + ", ".join(foreign))
    info = version_info(exe)
    if info is None:
        return problems + ["no version resource"], ""
    names, strings, pair = info
    language = [n.lower() for n in names if n.lower() in LANGUAGE_BLOCKS]
    if not language or LANGUAGE_BLOCKS[language[0]] != pair:
        problems.append("version strings not in Chinese (PRC), code page 936 or 1200: blocks %s, "
                        "translation %s" % (names, pair))
    for key in REQUIRED_STRINGS:
        if not strings.get(key, "").strip():
            problems.append("no %s" % key)
    for key in ("FileVersion", "ProductVersion"):
        if key in strings and strings[key] != version:
            problems.append("%s %s, not %s" % (key, strings[key], version))
    if strings.get("OriginalFilename", exe.name).lower() != exe.name.lower():
        problems.append("OriginalFilename %s, not %s" % (strings["OriginalFilename"], exe.name))
    summary = "imports %s; version %s, \"%s\", %s, language 0x%04x code page %s" % (
        " ".join(dlls), strings.get("FileVersion"), strings.get("FileDescription"),
        strings.get("ProductName"), *(pair or (0, None)))
    return problems, summary


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_exe.py VERSION EXE...")
    version = sys.argv[1]
    failed = False
    for exe in map(Path, sys.argv[2:]):
        problems, summary = check(exe, version)
        if problems:
            failed = True
            for problem in problems:
                print("%s: %s" % (exe.name, problem))
        else:
            print("%s: %s" % (exe.name, summary))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
