#!/usr/bin/python3
"""Writes form-controls.xls: one sheet with a check box, two option buttons in a group box, a
list box and a drop-down over A1:A5, a spinner, a scroll bar, a button and a label, the check box,
spinner, scroll bar and lists linked to cells, made by LibreOffice (soffice --headless, driven
through its Python bridge) and saved in the Excel 97 format, whose form controls are OBJ records.

LibreOffice writes the check-box data subrecord (FtCblsData, 0x12) of check boxes and option
buttons with the type of FtCbls (0x0A), so that their OBJ records hold two subrecords of one type,
which the library refuses; the script gives those subrecords their type back in place (the sizes
stay), and then has LibreOffice open the result to show it still reads.

    /usr/bin/python3 tests/data/Drawings/make_form_controls.py [OUT_DIR]
"""
import os
import subprocess
import sys
import tempfile
import time

import struct

import olefile
import uno
from com.sun.star.awt import Point, Size
from com.sun.star.beans import NamedValue, PropertyValue
from com.sun.star.table import CellAddress, CellRangeAddress


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def named(name, value):
    v = NamedValue()
    v.Name, v.Value = name, value
    return v


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(100):
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.2)
    raise RuntimeError("soffice did not answer")


def build(ctx, out):
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    for row, text in enumerate(["North", "East", "South", "West", "Centre"]):
        sheet.getCellByPosition(0, row).setString(text)
    page = sheet.DrawPage
    form = doc.createInstance("com.sun.star.form.component.Form")
    page.Forms.insertByName("Standard", form)

    def cell(col, row):
        return doc.createInstanceWithArguments("com.sun.star.table.CellValueBinding",
                                               (named("BoundCell", CellAddress(0, col, row)),))

    def cells(col, row1, row2):
        return doc.createInstanceWithArguments("com.sun.star.table.CellRangeListSource",
                                               (named("CellRange", CellRangeAddress(0, col, row1, col, row2)),))

    def add(service, name, x, y, w, h, **values):
        model = doc.createInstance("com.sun.star.form.component." + service)
        model.Name = name
        for k, v in values.items():
            setattr(model, k, v)
        form.insertByIndex(form.Count, model)
        shape = doc.createInstance("com.sun.star.drawing.ControlShape")
        shape.Position = Point(x, y)
        shape.Size = Size(w, h)
        shape.Control = model
        page.add(shape)
        return model

    box = add("CheckBox", "Check", 3000, 500, 4000, 600, Label="Checked", State=1)
    box.setValueBinding(cell(2, 0))
    add("GroupBox", "Group", 3000, 1500, 5000, 3000, Label="Choice")
    add("RadioButton", "OptionA", 3300, 2100, 4000, 600, Label="A", State=1)
    add("RadioButton", "OptionB", 3300, 3000, 4000, 600, Label="B")
    lst = add("ListBox", "List", 9000, 500, 4000, 2500)
    lst.setListEntrySource(cells(0, 0, 4))
    drop = add("ListBox", "Drop", 9000, 3500, 4000, 600, Dropdown=True, LineCount=4)
    drop.setListEntrySource(cells(0, 0, 4))
    spin = add("SpinButton", "Spin", 3000, 5000, 1000, 1000, SpinValueMin=1, SpinValueMax=20, SpinIncrement=2,
               SpinValue=5)
    spin.setValueBinding(cell(2, 2))
    bar = add("ScrollBar", "Bar", 5000, 5000, 6000, 600, ScrollValueMin=0, ScrollValueMax=100, LineIncrement=5,
              BlockIncrement=20, ScrollValue=40, Orientation=0)
    bar.setValueBinding(cell(2, 3))
    add("CommandButton", "Button", 3000, 6500, 3000, 800, Label="Press")
    add("FixedText", "Label", 7000, 6500, 3000, 600, Label="Caption")
    doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


def mend_check_box_data(path):
    """The second FtCbls of an OBJ record, of 8 bytes, is the FtCblsData LibreOffice mislabelled."""
    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream("Workbook").read())
    pos = mended = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if rid == 0x5D:
            sub, seen = pos + 4, False
            while sub + 4 <= pos + 4 + size:
                ft, cb = struct.unpack_from("<HH", data, sub)
                if ft == 0 or ft == 0x13:
                    break
                if ft == 0x0A and seen and cb == 8:
                    struct.pack_into("<H", data, sub, 0x12)
                    mended += 1
                seen = seen or ft == 0x0A
                sub += 4 + cb
        pos += 4 + size
    ole.write_stream("Workbook", bytes(data))
    ole.close()
    return mended


def reopen(ctx, path):
    """LibreOffice reads the mended file: its sheet keeps the five words and ten controls."""
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    words = [sheet.getCellByPosition(0, r).getString() for r in range(5)]
    controls = sheet.DrawPage.Count
    doc.close(True)
    if words[0] != "North" or controls != 10:
        raise RuntimeError("LibreOffice reads %r and %d controls" % (words, controls))
    return controls


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(os.path.abspath(out_dir), "form-controls.xls")
    pipe = "tabulo_forms_%d" % os.getpid()
    with tempfile.TemporaryDirectory() as profile:
        office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                                   "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                                   "--accept=pipe,name=%s;urp;" % pipe],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ctx = connect(pipe)
            build(ctx, out)
            mended = mend_check_box_data(out)
            controls = reopen(ctx, out)
            try:
                ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx).terminate()
            except Exception:
                pass
            office.wait(timeout=60)
        finally:
            if office.poll() is None:
                office.kill()
    print("%s: %d check-box data subrecords mended; LibreOffice reads %d controls" % (out, mended, controls))


if __name__ == "__main__":
    main()
