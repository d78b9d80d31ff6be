// The names of the namespaces of later versions (the 2010 extension, x14ac, markup compatibility)
// and of VML, checked by the XML reader against the name table: a name no schema of its namespace
// gives is told, a real one never, and a namespace the document's mc:Ignorable names or the table
// does not hold passes in silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

class TRecordedNames : public IXmlNameNotes {
public:
    std::vector<std::string> Notes;
    void NameNote(TKind kind, std::string_view name, std::string_view, uint64_t) override {
        static const char* const kinds[] = {"element", "attribute", "twice", "end", "stray", "text", "html"};
        Notes.push_back(std::string(kinds[kind]) + " " + std::string(name));
    }
};

// The notes of reading the document tag by tag.
std::vector<std::string> NamesTold(const std::string& xml) {
    TMemoryStream s(Bytes(xml));
    TXmlReader r(s);
    TRecordedNames notes;
    r.SetNameNotes(&notes);
    while (r.Read()) {
    }
    return notes.Notes;
}

const std::string Sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                          "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
                          "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\"";

// A data bar of the 2010 extension as xlsxwriter writes it, with dataBar's tag replaced.
std::string DataBar(const std::string& tag) {
    return Sheet + "><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                   "<x14:conditionalFormattings><x14:conditionalFormatting "
                   "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:cfRule type=\"dataBar\" "
                   "id=\"{1}\">" +
           tag +
           "<x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/><x14:borderColor rgb=\"FF638EC6\"/>"
           "<x14:negativeFillColor rgb=\"FFFF0000\"/><x14:axisColor rgb=\"FF000000\"/></x14:dataBar></x14:cfRule>"
           "<xm:sqref>A1:A9</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>"
           "</worksheet>";
}

const std::string Vml = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\">"
                        "<o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>";

} // namespace

TEST(XmlReaderNameCheck, NamesOfLaterNamespacesAndVml) {
    using Notes = std::vector<std::string>;
    const std::string whole = "<x14:dataBar minLength=\"0\" maxLength=\"100\" border=\"1\" negativeBarBorderColorSameAsPositive=\"0\">";
    struct {
        std::string Xml;
        Notes Told;
    } cases[] = {
        {DataBar(whole), {}},
        {DataBar("<x14:dataBaX minLength=\"0\" maxLength=\"100\">"), {"element x14:dataBaX", "end x14:dataBar"}},
        {DataBar("<x14:dataBar XinLength=\"0\" maxLength=\"100\">"), {"attribute XinLength"}},
        {Vml + "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"position:absolute\" fillcolor=\"#ffffe1\">"
               "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:Row>0</x:Row></x:ClientData></v:shape></xml>",
         {}},
        {Vml + "<v:shape Xtyle=\"position:absolute\"><x:ClientData ObjectType=\"Note\"><x:MoveWithCellX/>"
               "</x:ClientData></v:shape></xml>",
         {"attribute Xtyle", "element x:MoveWithCellX"}},
        // An attribute a later version adds to an older element, unless mc:Ignorable lets its
        // namespace be skipped; markup compatibility's own attributes and a namespace the table
        // does not hold pass.
        {Sheet + "><sheetData><row r=\"1\" x14ac:dyDescent=\"0.25\" xr:uid=\"{2}\"/><row r=\"2\" x14ac:XyDescent=\"0.25\"/>"
                 "</sheetData></worksheet>",
         {"attribute x14ac:XyDescent"}},
        {Sheet + " mc:Ignorable=\"x14ac xr\" mc:PreserveAttributes=\"x14ac:*\"><sheetData><row r=\"1\" "
                 "x14ac:knownFontX=\"1\" xr:Xid=\"{2}\"/></sheetData></worksheet>",
         {}},
        {Sheet + " mc:XgnorablX=\"x14ac\"><mc:AlternateContent><mc:Choice Requires=\"x14ac\"/><mc:FallbacX/>"
                 "</mc:AlternateContent></worksheet>",
         {"element mc:FallbacX"}},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesTold(c.Xml), c.Told) << c.Xml;
}

// An element whose name is not allowed at its place is told, and what it holds goes with it: the
// names inside it, however deep, are not checked a second time against a place they do not have.
TEST(XmlReaderNameCheck, WhatAnElementNotAllowedHoldsGoesUnchecked) {
    using Notes = std::vector<std::string>;
    const std::string root = "<pivotTableDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                             "name=\"P\" cacheId=\"1\"><location ref=\"A1:B2\" firstHeaderRow=\"1\" firstDataRow=\"1\" "
                             "firstDataCol=\"1\"/><extLst>";
    const std::string x14 = "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";
    struct {
        std::string Xml;
        Notes Told;
    } cases[] = {
        {root + "<eXt uri=\"{962EF5D1-5CA2-4c93-8EF4-DBF5C05439D2}\" " + x14 +
             "><x14:pivotTableDefinition hideValuesRow=\"1\" Xattr=\"2\"><x14:Xchild><colFields Xcount=\"1\"/>"
             "</x14:Xchild></x14:pivotTableDefinition></eXt></extLst></pivotTableDefinition>",
         {"element eXt"}},
        // Checking goes on after the element's end.
        {"<pivotTableDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" name=\"P\" "
         "cacheId=\"1\"><Xocation ref=\"A1:B2\"><pivotFields Xcount=\"1\"><Yfield/></pivotFields></Xocation>"
         "<location Xref=\"A1:B2\"/></pivotTableDefinition>",
         {"element Xocation", "attribute Xref"}},
        {root + "<ext uri=\"{1}\" " + x14 + "><x14:pivotTableDefinitXon hideValuesRow=\"1\"><x14:Xchild/>"
             "</x14:pivotTableDefinitXon></ext></extLst></pivotTableDefinition>",
         {"element x14:pivotTableDefinitXon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        EXPECT_EQ(NamesTold(c.Xml), c.Told);
    }
}

// An element of no namespace (a prefix damaged into the name) inside an element of a namespace the
// table checks is one no schema gives there; where no namespace is the rule (VML's root and the
// HTML of its text boxes), inside an extension's content, and in a namespace the table does not
// hold, it passes.
TEST(XmlReaderNameCheck, ElementsOfNoNamespace) {
    using Notes = std::vector<std::string>;
    const std::string drawing =
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><xdr:twoCellAnchor>";
    const std::string items = "<ds:datastoreItem ds:itemID=\"{1}\" "
                              "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\">"
                              "<ds:schemaRefs>";
    struct {
        std::string Xml;
        Notes Told;
    } cases[] = {
        {drawing + "<xdr:pic><xdr:blipFill><aXblip r:embed=\"rId1\"><a:extLst/></aXblip><a:stretch/></xdr:blipFill>"
                   "</xdr:pic></xdr:twoCellAnchor></xdr:wsDr>",
         {"element aXblip"}},
        {drawing + "<mc:AlternateContent><mc:Choice Requires=\"a\"><xdrXsp/></mc:Choice></mc:AlternateContent>"
                   "</xdr:twoCellAnchor></xdr:wsDr>",
         {"element xdrXsp"}},
        {items + "<dsXschemaRef ds:uri=\"u\"/><ds:schemaRef ds:uri=\"v\"/></ds:schemaRefs></ds:datastoreItem>",
         {"element dsXschemaRef"}},
        // A default namespace undeclared inside a checked element leaves its children of none.
        {Sheet + "><sheetData xmlns=\"\"><row/></sheetData></worksheet>", {"element sheetData"}},
        {Sheet + "><extLst><ext uri=\"{1}\"><data><item/></data></ext></extLst></worksheet>", {}},
        {Sheet + "><other xmlns=\"urn:elsewhere\"><child/></other></worksheet>", {}},
        {"<root xmlns=\"urn:elsewhere\"><child xmlns=\"\"><leaf/></child></root>", {}},
        {Vml + "<v:shape><v:textbox><div style=\"text-align:left\"><font face=\"Tahoma\"><b>x</b></font></div>"
               "</v:textbox></v:shape></xml>",
         {}},
        {Vml + "<v:shape><vXtextbox><div/></vXtextbox><x:ClientData><xXRow>0</xXRow></x:ClientData></v:shape></xml>",
         {"element vXtextbox", "element xXRow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        EXPECT_EQ(NamesTold(c.Xml), c.Told);
    }
}

// A text box's HTML, read whole, names HTML's elements in any case: a tag of another name, start or
// end, is told; a name of a prefix is of a namespace, not HTML's.
TEST(XmlReaderNameCheck, NamesInATextBoxsHtml) {
    using Notes = std::vector<std::string>;
    struct {
        std::string Html;
        Notes Told;
    } cases[] = {
        {"<div style='text-align:left'><font face=\"Tahoma\" size=\"160\"><B>Author:</B><br></font>"
         "<font face=\"Tahoma\"><i>x</i><u>y</u><s>z</s><o:p></o:p></font></div>",
         {}},
        {"<div><fXnt face=\"Tahoma\">x</fXnt><b>y</bX></div>", {"html fXnt", "html fXnt", "html bX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Html);
        TMemoryStream s(Bytes(Vml + "<v:shape><v:textbox>" + c.Html + "</v:textbox><x:ClientData/></v:shape></xml>"));
        TXmlReader r(s);
        TRecordedNames notes;
        r.SetNameNotes(&notes);
        while (r.Read() && r.RawName() != u"v:textbox") {
        }
        EXPECT_EQ(U8(r.ReadInnerXml(false)), c.Html);
        while (r.Read()) {
        }
        EXPECT_EQ(notes.Notes, c.Told);
    }
}
