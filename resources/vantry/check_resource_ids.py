#!/usr/bin/env python3
"""Fails when two resources of a resource script (with what it includes) share
a type and an id, when a string table repeats an id, or when a dialog
template gives two controls the same id (-1, the unnamed static, aside).
A template whose id another window's template already has would load in
place of it, so the build stops there.

usage: check_resource_ids.py SCRIPT.rc STAMP [-I DIR]...
"""
import re
import sys

TYPES = {"DIALOG", "DIALOGEX", "ICON", "CURSOR", "BITMAP", "MENU", "MENUEX", "ACCELERATORS",
         "RCDATA", "VERSIONINFO", "ANI", "HTML", "MANIFEST"}
CONTROL_WORDS = {"LTEXT", "RTEXT", "CTEXT", "PUSHBUTTON", "DEFPUSHBUTTON", "EDITTEXT", "GROUPBOX",
                 "CHECKBOX", "AUTOCHECKBOX", "RADIOBUTTON", "AUTORADIOBUTTON", "COMBOBOX", "LISTBOX",
                 "SCROLLBAR", "CONTROL", "ICON"}


def find(name, here, dirs):
    import os
    for d in [here] + dirs:
        path = os.path.join(d, name)
        if os.path.isfile(path):
            return path
    return None


def read(path, dirs, defines, lines, seen):
    import os
    if path in seen:
        return
    seen.add(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if m:
                inc = find(m.group(1), os.path.dirname(path), dirs)
                if inc is None:
                    sys.exit(f"{path}:{n}: {m.group(1)} not found")
                read(inc, dirs, defines, lines, seen)
                continue
            m = re.match(r'\s*#\s*define\s+(\w+)\s+\(?(-?\d+)\)?\s*$', line)
            if m:
                defines[m.group(1)] = int(m.group(2))
                continue
            lines.append((path, n, line.split("//")[0].rstrip()))


def number(token, defines):
    token = token.strip().rstrip(",")
    if re.fullmatch(r"-?\d+", token):
        return int(token)
    return defines.get(token)


def main(argv):
    script, stamp, dirs = argv[1], argv[2], []
    rest = argv[3:]
    while rest:
        if rest[0] == "-I" and len(rest) > 1:
            dirs.append(rest[1])
            rest = rest[2:]
        else:
            sys.exit(f"unexpected argument {rest[0]}")
    defines, lines = {}, []
    read(script, dirs, defines, lines, set())

    errors = []
    resources = {}
    strings = {}
    dialog = None            # (id, {control id: where}) while inside a template
    in_strings = False
    depth = 0
    for path, n, line in lines:
        where = f"{path}:{n}"
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        head = words[0].upper()
        if depth == 0 and len(words) >= 2 and words[1].upper() in TYPES:
            rid = number(words[0], defines)
            key = (words[1].upper().replace("DIALOGEX", "DIALOG"), rid if rid is not None else words[0])
            if key in resources:
                errors.append(f"{where}: {key[0]} {words[0]} also at {resources[key]}")
            else:
                resources[key] = where
            dialog = (words[0], {}) if key[0] == "DIALOG" else None
            continue
        if depth == 0 and head == "STRINGTABLE":
            in_strings = True
            continue
        if head in ("BEGIN", "{"):
            depth += 1
            continue
        if head in ("END", "}"):
            depth -= 1
            if depth == 0:
                dialog, in_strings = None, False
            continue
        if depth == 1 and in_strings:
            sid = number(words[0], defines)
            if sid is not None:
                if sid in strings:
                    errors.append(f"{where}: string {sid} also at {strings[sid]}")
                else:
                    strings[sid] = where
            continue
        if depth == 1 and dialog is not None and head in CONTROL_WORDS:
            # The id follows the text for most statements, leads for EDITTEXT and the lists.
            args = [a.strip() for a in re.split(r',(?=(?:[^"]*"[^"]*")*[^"]*$)', line.strip()[len(words[0]):])]
            if head in ("EDITTEXT", "COMBOBOX", "LISTBOX", "SCROLLBAR"):
                token = args[0] if args else ""
            else:
                token = args[1] if len(args) > 1 else ""
            cid = number(token, defines)
            if cid is None or cid == -1:
                continue
            controls = dialog[1]
            if cid in controls:
                errors.append(f"{where}: control {cid} of dialog {dialog[0]} also at {controls[cid]}")
            else:
                controls[cid] = where
    if errors:
        sys.exit("resource ids collide:\n  " + "\n  ".join(errors))
    with open(stamp, "w") as f:
        f.write(f"{len(resources)} resources, {len(strings)} strings\n")


if __name__ == "__main__":
    main(sys.argv)
