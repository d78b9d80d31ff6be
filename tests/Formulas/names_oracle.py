# Prints the defined names python3-xlrd reads from each workbook given, one a line:
# NAME <tab> file <tab> name <tab> scope <tab> built-in (0/1) <tab> hidden (0/1) <tab> formula bytes.
# Files xlrd cannot open are left out.
import os
import sys

import xlrd

for path in sys.argv[1:]:
    try:
        book = xlrd.open_workbook(path, on_demand=True, logfile=open(os.devnull, "w"))
    except Exception:
        continue
    print("FILE\t%s" % os.path.basename(path))
    for n in book.name_obj_list:
        print("NAME\t%s\t%s\t%d\t%d\t%d\t%d" % (os.path.basename(path), n.name.encode("unicode_escape").decode("ascii"),
                                                n.scope, n.builtin, n.hidden, n.basic_formula_len))
