"""Writes the seeds of the xlsx_comments target (run with Debian's python3):

  /usr/bin/python3 fuzz/seeds/make_comment_seeds.py

Each seed is a VML part, a zero byte and a comments part, made here: comment shapes with their
anchors, styles and fills, a button, a check box, a list box with a selection, a picture shape,
and comments by several authors with rich text.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

HEAD = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:x="urn:schemas-microsoft-com:office:excel">'
        '<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">'
        '<v:stroke joinstyle="miter"/><o:lock v:ext="edit" aspectratio="t"/></v:shapetype>')


def note(sid, row, col, anchor, style="visibility:hidden", fill='fillcolor="#ffffe1"'):
    return ('<v:shape id="_x0000_s%d" type="#_x0000_t202" style="position:absolute;%s" %s strokeweight="0.75pt">'
            '<v:fill color2="infoBackground [80]" opacity="50%%"/><v:stroke dashstyle="dash" endcap="round"/>'
            '<v:textbox style="mso-direction-alt:auto;layout-flow:vertical;mso-layout-flow-alt:bottom-to-top">'
            '<div style="text-align:left"><font face="Tahoma" size="160" color="red">Note</font></div></v:textbox>'
            '<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>%s</x:Anchor>'
            '<x:AutoFill>False</x:AutoFill><x:Row>%d</x:Row><x:Column>%d</x:Column><x:Visible/></x:ClientData>'
            '</v:shape>' % (sid, style, fill, anchor, row, col))


CONTROLS = (
    '<v:shape id="_x0000_s2001" type="#_x0000_t201" style="position:absolute" fillcolor="buttonFace [67]" strokecolor="windowText [64]">'
    '<v:textbox><div style="text-align:center"><font face="Calibri" size="220">Press</font></div></v:textbox>'
    '<x:ClientData ObjectType="Button"><x:Anchor>1, 0, 5, 0, 3, 10, 7, 5</x:Anchor><x:FmlaMacro>[0]!Go</x:FmlaMacro>'
    '<x:TextHAlign>Center</x:TextHAlign><x:TextVAlign>Center</x:TextVAlign></x:ClientData></v:shape>'
    '<v:shape id="_x0000_s2002" type="#_x0000_t201" filled="f" stroked="f"><x:ClientData ObjectType="Checkbox">'
    '<x:Anchor>1, 0, 8, 0, 2, 0, 9, 0</x:Anchor><x:Checked>1</x:Checked><x:FmlaLink>$A$1</x:FmlaLink><x:NoThreeD/>'
    '</x:ClientData></v:shape>'
    '<v:shape id="_x0000_s2003" type="#_x0000_t201"><x:ClientData ObjectType="List"><x:Anchor>4, 0, 8, 0, 6, 0, 14, 0</x:Anchor>'
    '<x:FmlaRange>$B$1:$B$5</x:FmlaRange><x:SelType>Multi</x:SelType><x:MultiSel>1,3,2000000000</x:MultiSel>'
    '<x:Val>2</x:Val><x:Min>0</x:Min><x:Max>10</x:Max><x:Horiz/></x:ClientData></v:shape>'
    '<v:shape id="_x0000_s2004" o:spid="_x0000_s2004" type="#_x0000_t75" style="width:20pt;height:10pt">'
    '<v:imagedata o:relid="rId1" o:title="pic" cropleft="0.1" croptop="100f" gain="2" chromakey="white"/>'
    '<x:ClientData ObjectType="Pict"><x:Anchor>8, 0, 1, 0, 9, 0, 3, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>'
)

COMMENTS = ('<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>Ann</author>'
            '<author>Bob</author></authors><commentList>'
            '<comment ref="A1" authorId="0"><text><r><rPr><b/><sz val="9"/><rFont val="Tahoma"/></rPr><t>Ann:</t></r>'
            '<r><t xml:space="preserve"> first</t></r></text></comment>'
            '<comment ref="D4" authorId="1"><text><t>merged</t></text></comment>'
            '<comment ref="C3" authorId="7" shapeId="0"><text><t>no author</t></text></comment>'
            '</commentList><extLst><ext uri="{x}"/></extLst></comments>')

SEEDS = {
    "notes": HEAD + note(1025, 0, 0, "1, 15, 0, 2, 4, 6, 1, 10") +
    note(1026, 3, 3, "5, 15, 2, 7, 8, 6, 7, 15", "visibility:visible") +
    note(1027, 2, 2, "3, 15, 1, 7, 5, 6") + "</xml>\0" + COMMENTS,
    "controls": HEAD + CONTROLS + note(1028, 0, 0, "1,0,0,0,2,0,2,0", fill='filled="f"') + "</xml>\0" + COMMENTS,
    "vml-only": HEAD + CONTROLS + "</xml>",
}

out = os.path.join(HERE, "xlsx_comments")
os.makedirs(out, exist_ok=True)
for name, text in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(text.encode("utf-8"))
