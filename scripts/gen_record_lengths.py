#!/usr/bin/python3
"""Generates the length table of the binary record kinds: for every record id the readers
dispatch, in every generation, the least and the most bytes its fields take, and whether a count
in the body decides its length (a named rule of the reader, RecordFieldLength).

    /usr/bin/python3 scripts/gen_record_lengths.py           writes Source/XlsAdapter/Biff/RecordLengthTable.inc
    /usr/bin/python3 scripts/gen_record_lengths.py --check   fails when the committed file is out of date, or
                                                            when a reader dispatches an id without a rule
    /usr/bin/python3 scripts/gen_record_lengths.py --poi     runs Apache POI again for scripts/record-lengths-poi.tsv
    /usr/bin/python3 scripts/gen_record_lengths.py --corpus  walks the workbooks again for scripts/record-ids-in-charts.tsv

Sources. The BIFF8 kinds Apache POI knows take their lengths from POI's record classes, read at run
time (--poi: each class is handed bodies of 0 to 600 zero bytes, and the lengths it reads whole,
leaving no byte, are its lengths: one length is a fixed record, a closed range a record of optional
fields, a range up to 600 a record whose counts or texts make it longer); the run's output is
committed as record-lengths-poi.tsv, so that the table regenerates without Java. Every other rule
is written below as data, from the file format's published documentation of each generation; a
"poi" in place of a number takes POI's.

Groups: 2, 3, 4 (raw worksheets of those generations), 5 and 8 (workbook streams), c (the records
of chart substreams, in BIFF5 and BIFF8), p1 and p2 (Pocket Excel's fixed parts of version 1 and
2; its records state no length, the table is where the reader takes it from).

The kinds a chart substream may hold (RecordsHeldInChart.inc, the group the chart's frame walk
accepts): those of group c, the sheet kinds the published documentation places in a chart sheet's or
an embedded chart's substream (CHART_SHEET_KINDS), and every id that stands inside a chart substream
of the real workbooks (../shared/corpus and the .xls files of tests/data, walked with olefile by
--corpus; the walk is committed as record-ids-in-charts.tsv, so that the group regenerates without
the workbooks). An id met there that no rule covers fails the generation.

The check walks every loader's dispatch: the case labels of each `switch (id)` in the dispatching
files, resolved through the id constants of the readers' headers and sources, must each have a rule
in the loader's groups. It walks the chart code's acceptance too: the chart loader must take the
kinds a chart holds from the generated group, keep no list of ids of its own, and compare a header's
id only with kinds of the group.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "Source", "XlsAdapter", "Biff", "RecordLengthTable.inc")
POI_TSV = os.path.join(ROOT, "scripts", "record-lengths-poi.tsv")
HELD_OUT = os.path.join(ROOT, "Source", "XlsAdapter", "Biff", "RecordsHeldInChart.inc")
CHARTS_TSV = os.path.join(ROOT, "scripts", "record-ids-in-charts.tsv")
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
SRC = os.path.join(ROOT, "Source", "XlsAdapter")

GROUPS = ["2", "3", "4", "5", "8", "c", "p1", "p2"]
GROUP_NAMES = {"2": "Biff2", "3": "Biff3", "4": "Biff4", "5": "Biff5", "8": "Biff8", "c": "Chart",
               "p1": "Pxl1", "p2": "Pxl2"}
OPEN = 0xFFFF

# groups  id  name  least  most  [counted]
#   most "*": no most (texts, lists, data of later versions); "counted": a count in the body states
#   the length (the reader's named rule in RecordFieldLength), checked on top of least and most.
RULES = """
# Cells
8       0x0201 BLANK            poi poi
5 3 4   0x0201 BLANK            6 6
8       0x0203 NUMBER           poi poi
5 3 4   0x0203 NUMBER           14 14
8       0x0205 BOOLERR          8 8            # POI also takes 9
5 3 4   0x0205 BOOLERR          8 8
8 5 3 4 0x0204 LABEL            8 *    counted
8       0x027E RK               poi poi
5 3 4   0x027E RK               10 10
8       0x00FD LABELSST         poi poi
8 5     0x00D6 RSTRING          8 *
8 5     0x0006 FORMULA          22 *   counted
8 5     0x0406 FORMULA          22 *   counted
4       0x0406 FORMULA          18 *   counted
3       0x0206 FORMULA          18 *   counted
2       0x0006 FORMULA          17 *   counted
8 5     0x04BC SHRFMLA          10 *   counted
8 5     0x00BD MULRK            6 *    counted
8 5     0x00BE MULBLANK         6 *    counted
8       0x0208 ROW              poi poi
5 3 4   0x0208 ROW              16 16
8 5     0x0021 ARRAY            14 *   counted
8 5     0x0221 ARRAY            14 *   counted
3 4     0x0221 ARRAY            10 *
2       0x0021 ARRAY            8 *
8 5 3 4 0x0236 TABLE            16 18             # writers leave 2 bytes more
2       0x0036 TABLE            12 *
2       0x0037 TABLE            12 *
8 5 3 4 0x0207 STRING           2 *    counted
2       0x0007 STRING           1 *    counted
2       0x0001 BLANK            7 7
2       0x0002 INTEGER          9 9
2       0x0003 NUMBER           15 15
2       0x0005 BOOLERR          9 9
2       0x0004 LABEL            8 *    counted
2       0x0008 ROW              13 18
# Sheet structure
8       0x0200 DIMENSIONS       14 14
5 3 4   0x0200 DIMENSIONS       10 10
2       0x0000 DIMENSIONS       8 8
8 5     0x00D7 DBCELL           4 *             # an offset a row: writers put more than 32 rows in a block
8       0x020B INDEX            16 *   counted
5       0x020B INDEX            12 *   counted
8 5     0x007D COLINFO          10 12
3 4     0x007D COLINFO          10 12
2       0x0024 COLWIDTH         4 4
2       0x0020 COLUMNDEFAULT    4 *    counted
8 5 4 3 2 0x0055 DEFCOLWIDTH    2 2
8 5 3 4 0x0225 DEFAULTROWHEIGHT 4 4
2       0x0025 DEFAULTROWHEIGHT 2 2
8 5 3 4 0x0099 STANDARDWIDTH    2 2
5 4     0x00AB GCW              34 34
8       0x00E5 MERGECELLS       2 *    counted
5       0x00E5 MERGECELLS       2 *
# Formats
8       0x0031 FONT             16 *   counted
5       0x0031 FONT             15 *   counted
2       0x0031 FONT             5 *    counted
3 4     0x0231 FONT             7 *    counted
2       0x0045 FONTCOLOR        2 2
8 5 4   0x041E FORMAT           3 *    counted
2 3     0x001E FORMAT           1 *    counted
8       0x00E0 XF               poi poi
5 4     0x00E0 XF               16 16
4       0x0443 XF               12 12
3       0x0243 XF               12 12
2       0x0043 XF               4 4
2       0x0044 IXFE             2 2
8       0x087D XFEXT            20 *
5       0x087D XFEXT            20 *
8 5     0x087C XFCRC            20 20
8 5 3 4 0x0293 STYLE            4 *    counted
8 5     0x0892 STYLEEXT         20 *
8 5 3 4 0x0092 PALETTE          2 *    counted
8       0x088D DXF              14 *
8       0x088E TABLESTYLES      20 *
8       0x088F TABLESTYLE       16 *
8       0x0890 TABLESTYLEELEMENT 20 20
# Workbook options and globals
8 5 3 4 2 0x0022 DATEMODE       2 2
8 5     0x003D WINDOW1          18 18
3 4 2   0x003D WINDOW1          9 10
8 5 3 4 2 0x0042 CODEPAGE       2 2
8       0x01BA CODENAME         3 *    counted
8 5     0x00DA BOOKBOOL         2 2
8       0x089A MTRSETTINGS      24 24
8       0x08A3 FORCEFULLCALC    16 16
8       0x089B COMPRESSPICTURES 16 16
8       0x088C COMPAT12         16 16
8       0x0896 THEME            16 *
8       0x0863 BOOKEXT          12 *
8 5 3 4 2 0x008C COUNTRY        4 4
8       0x01C0 EXCEL9FILE       0 0
8 5     0x00D3 OBPROJ           0 0
8       0x01BD OBNOMACROS       0 0
8       0x00E1 INTERFACEHDR     0 2
8       0x00E2 INTERFACEEND     0 2             # writers leave the code page of INTERFACEHDR
8 5     0x0060 TEMPLATE         0 *
8 5 3 4 2 0x000E PRECISION      2 2
8 5 3 4 2 0x0040 BACKUP         2 2
8 5     0x01B7 REFRESHALL       2 2
8 5     0x0160 USESELFS         2 2
8 5 4   0x008D HIDEOBJ          2 2
8 5 3 4 2 0x000D CALCMODE       2 2
8 5 3 4 2 0x000C CALCCOUNT      2 2
8 5 3 4 2 0x000F REFMODE        2 2
8 5 3 4 2 0x0011 ITERATION      2 2
8 5 3 4 0x005F SAVERECALC       2 2
8 5 3 4 2 0x0010 DELTA          8 8
8 5     0x0161 DSF              2 2
8 5     0x0061 INTL             2 2
8 5     0x0085 BOUNDSHEET       8 *    counted
8       0x00FC SST              8 *    counted
8       0x00FF EXTSST           2 *
8       0x013D TABID            0 *    counted
8       0x009C FNGROUPCOUNT     poi poi
8       0x01C1 RECALCID         8 8
8 5     0x005C WRITEACCESS      1 112
3 4 2   0x005C WRITEACCESS      1 32
8 5 3 4 2 0x005B FILESHARING    6 *
8 5 3 4 2 0x0086 WRITEPROT      0 0
8 5 3 4 2 0x002F FILEPASS       2 *
8       0x01C2 ENTEXU2          0 *
8       0x0800 HLINKTOOLTIP     12 *   counted
8       0x0894 NAMECMT          16 *
# Names and references
8 5     0x0018 NAME             14 *
2       0x0018 NAME             5 *
3 4     0x0218 NAME             6 *
8       0x01AE SUPBOOK          4 *    counted
8       0x0017 EXTERNSHEET      2 *
5 3 4 2 0x0017 EXTERNSHEET      1 *
8       0x0023 EXTERNNAME       6 *    counted
5       0x0023 EXTERNNAME       6 *
8 5     0x0223 EXTERNNAME       6 *
8       0x0059 XCT              4 4
8       0x005A CRN              4 *
# Protection
8 5 3 4 2 0x0012 PROTECT        2 2
8 5 3 4 2 0x0013 PASSWORD       2 2
8 5 3 4 2 0x0019 WINDOWPROTECT  2 2
8 5 3 4 0x0063 OBJPROTECT       2 2
8 5 3 4 0x00DD SCENPROTECT      2 2
8 5 3 4 0x01AF PROT4REV         2 2
8 5 3 4 0x01BC PROT4REVPASS     2 2
8       0x0867 FEATHDR          19 *   counted
8       0x0868 FEAT             27 *
# Sheet view and page setup
8       0x023E WINDOW2          10 18
5 3 4   0x023E WINDOW2          10 10
2       0x003E WINDOW2          14 14
8 5 3 4 2 0x0041 PANE           9 10
8 5 3 4 2 0x001D SELECTION      9 *    counted
8 5 3 4 2 0x0081 WSBOOL         2 2
8 5 3 4 2 0x002A PRINTHEADERS   2 2
8 5 3 4 2 0x002B PRINTGRIDLINES 2 2
8 5 3 4 0x0082 GRIDSET          2 2
8 5 3 4 0x0080 GUTS             8 8
8 5 3 4 2 0x0014 HEADER         0 *    counted
8 5 3 4 2 0x0015 FOOTER         0 *    counted
8 5 3 4 2 0x001A VERTICALPAGEBREAKS 2 * counted
8 5 3 4 2 0x001B HORIZONTALPAGEBREAKS 2 * counted
8 5 3 4 2 0x0026 LEFTMARGIN     8 8
8 5 3 4 2 0x0027 RIGHTMARGIN    8 8
8 5 3 4 2 0x0028 TOPMARGIN      8 8
8 5 3 4 2 0x0029 BOTTOMMARGIN   8 8
8 5 3 4 0x0083 HCENTER          2 2
8 5 3 4 0x0084 VCENTER          2 2
8 5 4   0x00A1 SETUP            34 34
3       0x00A1 SETUP            12 34
8 5 3 4 0x00A0 SCL              4 4
8       0x088B PLV              16 16
8       0x089C HEADERFOOTER     38 *   counted
8       0x0862 SHEETEXT         16 *   counted
8 5     0x0097 SYNC             4 4
8 5     0x0098 LPR              0 *
8 5     0x01AA USERSVIEWBEGIN   0 *
8 5     0x01AB USERSVIEWEND     0 *
8 5     0x00E9 BITMAP           8 *
8 5     0x004D PLS              2 *    counted
# Notes, objects, drawings, links
8       0x001C NOTE             12 *   counted
5 3 4 2 0x001C NOTE             6 *    counted
8       0x005D OBJ              0 *    counted
5 3 4   0x005D OBJ              0 *
8       0x01B6 TXO              18 *
8       0x00EB MSODRAWINGGROUP  0 *    counted
8       0x00EC MSODRAWING       0 *
8       0x00ED MSODRAWINGSELECTION 0 *
8       0x0866 HFPICTURE        14 *
8 5 3 4 2 0x007F IMDATA         8 *
8       0x01B8 HLINK            32 *
8       0x00EF PHONETICINFO     6 *
# Validation and conditional formats
8       0x01BE DV               26 *
8       0x01B2 DVAL             18 18
8       0x01B0 CONDFMT          14 *
8       0x01B1 CF               0 *             # its reader checks its own fields
8       0x0879 CONDFMT12        26 *
8       0x087A CF12             32 *
8       0x087B CFEX             16 *
# Filters, sorting, scenarios, external data
8 5     0x009D AUTOFILTERINFO   2 2
8 5     0x009E AUTOFILTER       4 *
# Kept as they stand, whatever they hold
8       0x087E AUTOFILTER12     0 *
8 5     0x009B FILTERMODE       0 0
8 5     0x0090 SORT             0 *
8       0x0874 DROPDOWNOBJIDS   0 *
8       0x0895 SORTDATA         0 *
8 5     0x00AE SCENMAN          0 *
8 5     0x00AF SCENARIO         0 *
8 5     0x0050 DCON             0 *
8 5     0x0052 DCONNAME         0 *
8       0x01B5 DCONBIN          0 *
8 5     0x0051 DCONREF          0 *
# Pivot tables and custom views, kept as they stand
8 5     0x00B0 SXVIEW           0 *
8 5     0x00B1 SXVD             0 *
8 5     0x00B2 SXVI             0 *
8 5     0x00B4 SXIVD            0 *
8 5     0x00B5 SXLI             0 *
8 5     0x00B6 SXPI             0 *
8 5     0x00C5 SXDI             0 *
8 5     0x00CD SXSTRING         0 *
8 5     0x00D0 SXTBL            0 *
8 5     0x00D1 SXTBRGIITM       0 *
8 5     0x00D2 SXTBPG           0 *
8 5     0x00D5 SXIDSTM          0 *
8 5     0x00DC SXEXT            0 *
8 5     0x00E3 SXVS             0 *
8       0x00F0 SXRULE           0 *
8       0x00F1 SXEX             0 *
8       0x00F2 SXFILT           0 *
8       0x00F4 SXDXF            0 *
8       0x00F5 SXITM            0 *
8       0x00F7 SXNAME           0 *
8       0x00FB SXFMLA           0 *
8       0x0100 SXVDEX           0 *
8       0x080C SXVIEWEX9        0 *
8       0x080D SXADDL           0 *
8       0x080E SXVIEWEX         0 *
8       0x080F SXTH             0 *
8       0x0810 SXPIEX           0 *
8       0x0864 SXVIEWLINK       0 *
8       0x0881 SXADDL12         0 *
# Record framing
8 3 4 2 0x0809 BOF            4 *
5       0x0809 BOF              8 8
3       0x0209 BOF              4 *
4       0x0409 BOF              4 *
2       0x0009 BOF              4 *
8 5 3 4 2 c 0x000A EOF          0 0
8 5 3 4 2 c 0x003C CONTINUE     0 *
8       0x0000 ZEROS            0 *
8       0x1060 FBI              10 10
8       0x1068 FBI2             10 10
# Chart substreams (as BIFF8 writes them: the charts of BIFF5 are not read). The chart loader takes
# every id, those it has no kind for as plain chart records.
5 c     0x1001 UNITS            2 2
c       0x1002 CHART            16 16
c       0x1003 SERIES           12 12
c       0x1006 DATAFORMAT       8 8
c       0x1007 LINEFORMAT       12 12
c       0x1009 MARKERFORMAT     20 20
c       0x100A AREAFORMAT       16 16
c       0x100B PIEFORMAT        2 2
c       0x100C ATTACHEDLABEL    2 2
c       0x100D SERIESTEXT       3 *    counted
c       0x1014 CHARTFORMAT      20 20
c       0x1015 LEGEND           20 20
c       0x1017 BAR              6 6
c       0x1018 LINE             2 2
c       0x1019 PIE              6 6
c       0x101A AREA             2 2
c       0x101B SCATTER          0 6
c       0x101C CHARTLINE        2 2
c       0x101D AXIS             18 18
c       0x101E TICK             30 30
c       0x101F VALUERANGE       42 42
c       0x1020 CATSERRANGE      8 8
c       0x1021 AXISLINEFORMAT   2 2
c       0x1024 DEFAULTTEXT      2 2
c       0x1025 TEXT             32 32
c       0x1026 FONTX            2 2
c       0x1027 OBJECTLINK       6 6
c       0x1032 FRAME            4 4
c       0x1033 BEGIN            0 0
c       0x1034 END              0 0
c       0x1035 PLOTAREA         0 0
c       0x103A 3D               14 14
c       0x103D DROPBAR          2 2
c       0x103E RADAR            2 4
c       0x103F SURF             2 4
c       0x1041 AXISPARENT       18 18
c       0x1043 LEGENDXN         4 4
c       0x1044 SHTPROPS         2 4
c       0x1048 SBASEREF         8 8
c       0x104A SERPARENT        2 2
c       0x104E IFMT             2 2
c       0x104F POS              20 20
c       0x1050 ALRUNS           2 *    counted
c       0x1051 AI               8 *    counted
c       0x105B SERAUXERRBAR     14 14
c       0x105C CLRTCLIENT       2 *
c       0x105D SERFMT           2 2
c       0x1060 FBI              10 10
c       0x1016 SERIESLIST       2 *    counted
c       0x1022 CHARTFORMATLINK  10 10
c       0x103C PICF             2 *
c       0x1040 RADARAREA        2 2
c       0x1045 SERTOCRT         2 2
c       0x1046 AXESUSED         2 2
c       0x104B SERAUXTREND      28 28
c       0x105F 3DDATAFORMAT     2 2
c       0x1061 BOPPOP           22 22
c       0x1063 DAT              2 2
c       0x1067 BOPPOPCUSTOM     2 *
c       0x1068 FBI2             10 10
c       0x1062 AXCEXT           18 18
c       0x1064 PLOTGROWTH       8 8
c       0x1065 SIINDEX          2 2
c       0x1066 GELFRAME         0 *    counted  # escher records: their headers state the length
c       0x0850 CHARTFRTINFO     8 *    counted
c       0x0852 STARTBLOCK       12 12
c       0x0853 ENDBLOCK         poi poi counted  # POI reads 6 or 12 bytes whole, none between
c       0x0858 SXVIEWLINK       0 *
c       0x0859 PIVOTCHARTBITS   0 *
c       0x086B DATALABEXTCONTENTS 12 *
c       0x089D CRTLAYOUT12      12 *
c       0x089E CRTMLFRT         12 *   counted
c       0x08A4 SHAPEPROPSSTREAM 12 *   counted
c       0x08A5 TEXTPROPSSTREAM  20 *   counted
c       0x0854 STARTOBJECT      poi poi
c       0x0855 ENDOBJECT        poi poi
c       0x0856 CATLAB           poi poi
c       0x08A7 CRTLAYOUT12A     12 *
c       0x0092 PALETTE          2 *    counted
c       0x0033 PRINTSIZE        2 2
# Future records of later versions in chart blocks that neither POI nor the published lists name:
# each begins with the future-record header (its id, flags, 8 reserved bytes), the least they take.
c       0x08C9 FRT08C9          12 *
c       0x08CA FRT08CA          12 *
c       0x08CB FRT08CB          12 *
# Pocket Excel: the fixed part of each kind by version (texts and tokens follow it)
p1 p2   0x0201 BLANK            5 5
p1 p2   0x0203 NUMBER           13 13
p1 p2   0x0204 LABEL            7 7
p1 p2   0x0205 BOOLERR          7 7
p1 p2   0x0006 FORMULA          16 16
p1 p2   0x0207 STRING           2 2
p1 p2   0x0208 ROW              8 8
p1 p2   0x0809 BOF              4 4
p1 p2   0x000A EOF              0 0
p1      0x0018 NAME             5 5
p2      0x0018 NAME             7 7
p1 p2   0x001D SELECTION        9 9
p1 p2   0x041E FORMAT           1 1
p1 p2   0x0225 DEFAULTROWHEIGHT 4 4
p1 p2   0x002F FILEPASS         14 14
p1 p2   0x0031 FONT             15 15
p1 p2   0x003D WINDOW1          4 4
p1      0x023E WINDOW2          3 3
p2      0x023E WINDOW2          5 5
p1 p2   0x0041 PANE             9 9
p1 p2   0x0042 CODEPAGE         2 2
p1 p2   0x0055 DEFCOLWIDTH      6 6
p1      0x007D COLINFO          6 6
p2      0x007D COLINFO          9 9
p1 p2   0x0085 BOUNDSHEET       2 2
p1 p2   0x008C COUNTRY          4 4
p1 p2   0x00E0 XF               22 22
"""

# The sheet kinds the published documentation places in a chart substream: its page setup, protection,
# drawing objects (with the substreams of the charts they embed), series cache, window and custom
# views. By the names of RULES.
CHART_SHEET_KINDS = """
BOF EOF CONTINUE WRITEPROT SHEETEXT HFPICTURE HEADER FOOTER HCENTER VCENTER LEFTMARGIN RIGHTMARGIN
TOPMARGIN BOTTOMMARGIN PLS SETUP HEADERFOOTER BITMAP PROTECT PASSWORD SCENPROTECT OBJPROTECT
MSODRAWING OBJ TXO DIMENSIONS NUMBER BOOLERR BLANK LABEL WINDOW2 PLV SCL PANE SELECTION
USERSVIEWBEGIN USERSVIEWEND CODENAME
""".split()

# The loaders and the groups their dispatch reads: (files whose `switch (id)` cases are dispatched
# ids, extra constants the check resolves bare names through, groups). A BIFF5 record with the
# BIFF8 layout goes the BIFF8 way (Biff8LayoutIds): its id needs a BIFF5 rule too.
DISPATCHERS = [
    (["Biff/XlsRecordLoader.cpp", "Biff/SheetRecordsDispatch.cpp", "Biff/SheetViewRecords.cpp",
      "Biff/WorkbookOptionRecords.cpp", "Biff/FeatureRecordsLoading.cpp", "Biff/PivotRecordsLoading.cpp",
      "Biff/CondFmtLoading.cpp"], ["8"]),
    (["Biff/Xls95RecordLoader.cpp"], ["5"]),
    (["Biff/Biff2To4RecordLoader.cpp"], ["2", "3", "4"]),
    (["Biff/XlsChartLoading.cpp", "Charts/ChartRecords.cpp"], ["c"]),
    (["Biff/PxlRecordLoader.cpp"], ["p1", "p2"]),
]


def parse_rules(poi):
    rows = []
    for number, line in enumerate(RULES.strip("\n").split("\n"), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        at = next(i for i, f in enumerate(line) if f.startswith("0x"))
        groups, (rid, name, least, most), rest = line[:at], line[at:at + 4], line[at + 4:]
        rid = int(rid, 16)
        if least == "poi" or most == "poi":
            if rid not in poi:
                sys.exit("line %d: POI does not know 0x%04X" % (number, rid))
            p_least, p_most, fixed = poi[rid]
            least = p_least if least == "poi" else int(least)
            most = (p_most if fixed or p_most < 600 else OPEN) if most == "poi" else int(most)
        else:
            least = int(least)
            most = OPEN if most == "*" else int(most)
        for g in groups:
            if g not in GROUPS:
                sys.exit("line %d: unknown group %s" % (number, g))
        rows.append((groups, rid, name, least, most, rest == ["counted"]))
    seen = {}
    for groups, rid, name, *_ in rows:
        for g in groups:
            if (g, rid) in seen:
                sys.exit("0x%04X has two rules in group %s" % (rid, g))
            seen[(g, rid)] = name
    return rows


def read_poi():
    poi = {}
    with open(POI_TSV, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            sid, _, least, most, count = line.rstrip("\n").split("\t")
            if int(least) >= 0:
                poi[int(sid, 16)] = (int(least), int(most), int(count) == 1)
    return poi


PROBE = r"""
import java.io.*;
import java.lang.reflect.*;
import java.util.*;
import org.apache.poi.hssf.record.*;

public class Probe {
    public static void main(String[] a) throws Exception {
        Field f = RecordFactory.class.getDeclaredField("_recordCreatorsById");
        f.setAccessible(true);
        TreeMap<Integer, Object> sorted = new TreeMap<>();
        for (Map.Entry<?, ?> e : ((Map<?, ?>) f.get(null)).entrySet())
            sorted.put(((Number) e.getKey()).intValue(), e.getValue());
        for (Map.Entry<Integer, Object> e : sorted.entrySet()) {
            Method gc = e.getValue().getClass().getMethod("getRecordClass");
            gc.setAccessible(true);
            Class<?> cls = (Class<?>) gc.invoke(e.getValue());
            int sid = e.getKey(), least = -1, most = -1, count = 0;
            for (int n = 0; n <= 600; n++) {
                byte[] buf = new byte[4 + n + 4];
                buf[0] = (byte) sid; buf[1] = (byte) (sid >> 8); buf[2] = (byte) n; buf[3] = (byte) (n >> 8);
                buf[4 + n] = 0x0A;
                try {
                    RecordInputStream in = new RecordInputStream(new ByteArrayInputStream(buf));
                    in.nextRecord();
                    cls.getConstructor(RecordInputStream.class).newInstance(in);
                    if (in.remaining() != 0) continue;
                    if (least < 0) least = n;
                    most = n;
                    count++;
                } catch (Throwable t) { }
            }
            System.out.println(String.format("0x%04X\t%s\t%d\t%d\t%d", sid, cls.getSimpleName(), least, most, count));
        }
    }
}
"""


def run_poi():
    jars = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar"]
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "Probe.java")
        with open(source, "w") as f:
            f.write(PROBE)
        out = subprocess.run(["java", "-cp", ":".join(j for j in jars if os.path.exists(j)), source],
                             capture_output=True, text=True, check=True).stdout
    with open(POI_TSV, "w", encoding="utf-8") as f:
        f.write("# Apache POI's HSSF record classes handed zero bodies of 0 to 600 bytes (scripts/gen_record_lengths.py"
                " --poi):\n# id, class, least and most length read whole, how many lengths were\n")
        f.write(out)


def walk_charts():
    """{id: set of workbooks} of the records inside the chart substreams of the real workbooks: a
    substream counts once its EOF closes it within the stream."""
    import glob
    import struct
    import olefile
    paths = sorted(glob.glob(os.path.join(CORPUS, "**", "*.xls"), recursive=True))
    paths += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "**", "*.xls"), recursive=True))
    if not any(p.startswith(CORPUS) for p in paths):
        sys.exit("no workbooks under %s" % CORPUS)
    found = {}
    for path in paths:
        try:
            ole = olefile.OleFileIO(path)
        except Exception:
            continue
        name = next((n for n in ("Workbook", "Book") if ole.exists(n)), None)
        if name is None:
            continue
        data = ole.openstream(name).read()
        ole.close()
        label = os.path.relpath(path, CORPUS if path.startswith(CORPUS) else ROOT)
        at, open_ = 0, []
        while at + 4 <= len(data):
            rid, size = struct.unpack_from("<HH", data, at)
            if at + 4 + size > len(data):
                break
            if rid == 0x0809:
                kind = struct.unpack_from("<H", data, at + 6)[0] if size >= 4 else -1
                open_.append((kind == 0x0020, set()))
            if open_ and open_[-1][0]:
                open_[-1][1].add(rid)
            if rid == 0x000A and open_:
                chart, ids = open_.pop()
                for i in ids if chart else ():
                    found.setdefault(i, set()).add(label)
            at += 4 + size
    return found


def run_corpus():
    found = walk_charts()
    with open(CHARTS_TSV, "w", encoding="utf-8") as f:
        f.write("# The record ids inside the chart substreams of ../shared/corpus and tests/data (scripts/"
                "gen_record_lengths.py --corpus):\n# id, how many workbooks hold it, the first of them\n")
        for rid in sorted(found):
            f.write("0x%04X\t%d\t%s\n" % (rid, len(found[rid]), sorted(found[rid])[0]))


def read_charts():
    with open(CHARTS_TSV, encoding="utf-8") as f:
        return [int(line.split("\t")[0], 16) for line in f if line.strip() and not line.startswith("#")]


def held_in_chart(rows):
    """{id: name} of the kinds a chart substream may hold."""
    names = {}
    for groups, rid, name, *_ in rows:
        if set(groups) & {"8", "5", "c"}:
            names.setdefault(rid, name)
    held = {rid: name for groups, rid, name, *_ in rows if "c" in groups}
    for kind in CHART_SHEET_KINDS:
        ids = [rid for rid, name in names.items() if name == kind]
        if not ids:
            sys.exit("CHART_SHEET_KINDS: no rule of BIFF5, 8 or charts is named %s" % kind)
        held.update((rid, kind) for rid in ids)
    for rid in read_charts():
        if rid not in names:
            sys.exit("0x%04X stands in the charts of the workbooks (%s) and has no rule of BIFF5, 8 or charts" % (
                rid, os.path.basename(CHARTS_TSV)))
        held.setdefault(rid, names[rid])
    return held


def render_held(held):
    lines = ["// Generated by scripts/gen_record_lengths.py from its chart rules, the sheet kinds a chart substream",
             "// holds by the published documentation, and the ids inside the chart substreams of the real",
             "// workbooks (scripts/record-ids-in-charts.tsv); do not edit. The kinds a chart substream may hold."]
    return "\n".join(lines + ["    0x%04X, // %s" % (rid, held[rid]) for rid in sorted(held)]) + "\n"


def check_chart_acceptance(held):
    """The chart code takes the kinds a chart holds from the generated group alone."""
    problems = []
    path = "Biff/XlsChartLoading.cpp"
    text = open(os.path.join(SRC, path), encoding="utf-8").read()
    if "RecordHeldInChart(" not in text:
        problems.append("%s: the chart's frame does not take the kinds a chart holds from RecordHeldInChart" % path)
    for m in re.finditer(r"\{\s*(?:0x[0-9A-Fa-f]{4}\s*,\s*){2,}", text):
        problems.append("%s:%d: a list of ids of its own: the kinds a chart holds are RecordsHeldInChart.inc's" % (
            path, text.count("\n", 0, m.start()) + 1))
    consts = constants()
    scopes = ["Id", "ChartIds", os.path.basename(path)]
    for m in re.finditer(r"\b(?:id|next)\s*[!=]=\s*([\w:]+)", text):
        value = resolve(consts, m.group(1), scopes)
        line = text.count("\n", 0, m.start()) + 1
        if value is None:
            problems.append("%s:%d: %s names no id the check can resolve" % (path, line, m.group(1)))
        elif value not in held:
            problems.append("%s:%d: the chart code meets %s (0x%04X), which RecordsHeldInChart.inc lacks" % (
                path, line, m.group(1), value))
    return problems


def render(rows):
    lines = ["// Generated by scripts/gen_record_lengths.py from its rules and Apache POI's record classes",
             "// (scripts/record-lengths-poi.tsv); do not edit. {id, groups, least, most, counted}, most 0xFFFF:",
             "// none."]
    entries = []
    for groups, rid, name, least, most, counted in rows:
        mask = " | ".join("RecordGroupBit(TRecordGroup::%s)" % GROUP_NAMES[g] for g in groups)
        entries.append((rid, "    {0x%04X, %s, %d, 0x%04X, %s}, // %s" % (
            rid, mask, least, most, "true" if counted else "false", name)))
    entries.sort(key=lambda e: e[0])
    return "\n".join(lines + [e for _, e in entries]) + "\n"


# ---------------------------------------------------------------------------------------------
# The dispatch walk

def constants():
    """{scope: {name: value}} of the integer constants of the readers' and model's sources: the
    namespaces, classes and files that hold them (a file is a scope of its own)."""
    out = {}
    for folder in ("Biff", "Charts", "Model", "Features", "Drawing"):
        for name in sorted(os.listdir(os.path.join(SRC, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            text = open(os.path.join(SRC, folder, name), encoding="utf-8").read()
            found = [(m.group(1), text[m.end():text.find("\n}", m.end())])
                     for m in re.finditer(r"(?:namespace|class|struct) (\w+)(?: final)?(?: : [^{;]*)? \{", text)]
            found.append((name, text))
            for scope, block in found:
                table = out.setdefault(scope, {})
                for u in re.finditer(r"using namespace (\w+);", block):
                    table.setdefault("__using", []).append(u.group(1))
                for c in re.finditer(r"(\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\b", block):
                    table.setdefault(c.group(1), int(c.group(2), 0))
    return out


def resolve(consts, label, scopes):
    if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", label):
        return int(label, 0)
    if "::" in label:
        scope, name = label.rsplit("::", 1)
        pending = [scope.split("::")[-1]]
    else:
        name, pending = label, list(scopes)
    seen = set()
    while pending:
        scope = pending.pop(0)
        if scope in seen:
            continue
        seen.add(scope)
        table = consts.get(scope, {})
        if name in table:
            return table[name]
        pending += table.get("__using", [])
    return None


def dispatched(path):
    """The case labels of every `switch (id)` of a source file."""
    text = open(path, encoding="utf-8").read()
    labels = []
    for m in re.finditer(r"switch \(id\) \{", text):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        block = text[m.end():i]
        # The cases of a switch inside it choose by something else.
        for inner in reversed(list(re.finditer(r"switch \((?!id\))[^{]*\{", block))):
            depth, j = 1, inner.end()
            while depth and j < len(block):
                depth += {"{": 1, "}": -1}.get(block[j], 0)
                j += 1
            block = block[:inner.start()] + block[j:]
        labels += re.findall(r"\bcase ([\w:]+)\s*:", block)
    return labels


def layout_ids():
    """The BIFF5 ids that go the BIFF8 way (Biff8LayoutIds of the BIFF5 loader)."""
    text = open(os.path.join(SRC, "Biff", "Xls95RecordLoader.cpp"), encoding="utf-8").read()
    m = re.search(r"Biff8LayoutIds\[\] = \{(.*?)\};", text, re.S)
    return [int(x, 16) for x in re.findall(r"0x[0-9A-Fa-f]+", m.group(1))]


SCOPES_ALL = ["Id", "Biff5Id", "Biff2Id", "ChartIds", "PxlIds", "ViewId", "DispatchId", "WorkbookOptionId"]


def dispatched_ids(consts, files):
    """(file, label, id or None) of each case label of the dispatching files."""
    return [(f, label, resolve(consts, label, SCOPES_ALL + [os.path.basename(f)]))
            for f in files for label in dispatched(os.path.join(SRC, f))]


def spread_over_generations(rows):
    """A loader that reads several generations dispatches each id in every one of them, whatever
    generation the id was written by (a raw worksheet may hold an older generation's records): an id
    it dispatches takes, in a generation whose rules lack it, the rule of the nearest generation
    that has one, since the loader reads the id with the same layout whichever generation holds it."""
    consts = constants()
    for files, groups in DISPATCHERS:
        if len(groups) < 2:
            continue
        for _, _, rid in dispatched_ids(consts, files):
            if rid is None:
                continue
            for g in groups:
                if any(rid == r and g in gs for gs, r, *_ in rows):
                    continue
                near = sorted((abs(groups.index(h) - groups.index(g)), groups.index(h))
                              for h in groups for gs, r, *_ in rows if r == rid and h in gs)
                if near:
                    donor = groups[near[0][1]]
                    next(gs for gs, r, *_ in rows if r == rid and donor in gs).append(g)
    return rows


def check_dispatch(rows):
    have = {(g, rid) for groups, rid, *_ in rows for g in groups}
    consts = constants()
    missing = []
    for files, groups in DISPATCHERS:
        ids = []
        for f, label, value in dispatched_ids(consts, files):
            if value is None:
                missing.append("%s: case %s names no id the check can resolve" % (f, label))
            else:
                ids.append((f, label, value))
        if groups == ["5"]:
            ids += [("Biff8LayoutIds", "0x%04X" % v, v) for v in layout_ids()]
        for f, label, value in ids:
            for g in groups:
                if (g, value) not in have:
                    missing.append("%s: %s (0x%04X) has no length rule in group %s" % (f, label, value, g))
    return missing


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--poi", action="store_true")
    ap.add_argument("--corpus", action="store_true")
    args = ap.parse_args()
    if args.poi:
        run_poi()
    if args.corpus:
        run_corpus()
    rows = spread_over_generations(parse_rules(read_poi()))
    held = held_in_chart(rows)
    outputs = [(OUT, render(rows)), (HELD_OUT, render_held(held))]
    if args.check:
        problems = check_dispatch(rows) + check_chart_acceptance(held)
        for path, text in outputs:
            if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
                problems.append("%s is out of date: run scripts/gen_record_lengths.py" % os.path.relpath(path, ROOT))
        for p in problems:
            print(p)
        return 1 if problems else 0
    for path, text in outputs:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
