#!/usr/bin/env python3
"""Writes the installer's file lists from the staging folder.

    installer-lists.py STAGE INSTALL.nsh REMOVE.nsh

INSTALL.nsh puts every file of STAGE into the same place under $INSTDIR; REMOVE.nsh
deletes exactly those files and then their folders, deepest first, each only if empty,
so that nothing the installer did not put there is ever removed. REMOVE.nsh uses the
installer's RemoveFile and RemoveFolder macros, which count what could not be removed.
"""
import os
import sys


def windows(relative):
    return relative.replace("/", "\\")


def main():
    stage, install_list, remove_list = sys.argv[1:4]
    files = []
    for folder, _, names in os.walk(stage):
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), stage))
    files.sort()
    folders = sorted({os.path.dirname(f) for f in files if os.path.dirname(f)},
                     key=lambda f: (-f.count("/"), f))

    with open(install_list, "w", encoding="utf-8") as out:
        current = None
        for f in files:
            folder = os.path.dirname(f)
            if folder != current:
                target = "$INSTDIR" + ("\\" + windows(folder) if folder else "")
                out.write(f'SetOutPath "{target}"\n')
                current = folder
            out.write(f'File "{os.path.join(stage, f)}"\n')
        out.write('SetOutPath "$INSTDIR"\n')

    with open(remove_list, "w", encoding="utf-8") as out:
        for f in files:
            out.write(f'!insertmacro RemoveFile "$INSTDIR\\{windows(f)}"\n')
        for folder in folders:
            out.write(f'!insertmacro RemoveFolder "$INSTDIR\\{windows(folder)}"\n')


if __name__ == "__main__":
    main()
