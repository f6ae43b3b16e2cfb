#!/usr/bin/env python3
"""FOLDER [UID]: the contact groups of the account database under the
program folder, in the order the database keeps them, '|' between them.
The names are stored in code page 1251; they are printed as UTF-8."""
import glob
import os
import sqlite3
import sys

folder = sys.argv[1]
uid = sys.argv[2] if len(sys.argv) > 2 else "40001"
found = [p for p in glob.glob(os.path.join(folder, "**", "Account.db"), recursive=True)]
mine = [p for p in found if uid in os.path.relpath(p, folder).split(os.sep)] or found
if len(mine) != 1:
    sys.exit("stored_groups: %d account databases under %s" % (len(mine), folder))
db = sqlite3.connect("file:%s?mode=ro" % mine[0], uri=True)
names = []
for (name,) in db.execute("SELECT name FROM groups ORDER BY pos"):
    if isinstance(name, str):
        name = name.encode("cp1251")
    names.append(bytes(name).decode("cp1251"))
db.close()
print("|".join(names))
