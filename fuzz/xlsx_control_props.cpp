// A control-properties part (formControlPr) of a form control, in a package built around it here
// (stored entries): one sheet whose legacy drawing holds a list box and whose controls element
// names the part for it, opened through the workbook-file object and dumped, so that the part's
// values are read, copied onto the control and built into its OBJ record. The input is the part's
// XML.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "StoredZip.h"

namespace {

// Wraps the fuzz input as one entry of an otherwise fixed workbook package, so that mutations
// change the control's properties and not the zip structure or the other parts. The constants form
// a chain of references: the workbook's rId1 leads to the sheet, the sheet's rIdV and rIdC lead to
// the drawing and the properties part, and the shape numbers tie each control to its shape. A name
// or id changed in one constant has to change in its partners and in the entry list too, or the
// chain to the input breaks.
constexpr std::string_view ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/></Types>)";
constexpr std::string_view Workbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// Targets are relative to the folder of the part that owns the relationships: from
// xl/workbook.xml, this one gives xl/worksheets/sheet1.xml.
constexpr std::string_view WorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
// Both controls use rIdC, so a single input is applied to two kinds of object: shape 1025 is the
// list box and shape 1026 the check box.
constexpr std::string_view Sheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><legacyDrawing r:id="rIdV"/><controls><control shapeId="1025" r:id="rIdC" name="Control"/><control shapeId="1026" r:id="rIdC" name="Twin"/></controls></worksheet>)";
constexpr std::string_view SheetRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdV" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/><Relationship Id="rIdC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp" Target="../ctrlProps/ctrlProp1.xml"/></Relationships>)";
// The digits that end each shape id, as in _x0000_s1025, are what the sheet's shapeId refers to.
constexpr std::string_view Vml =
    R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shape id="_x0000_s1025" type="#_x0000_t201" style="position:absolute"><x:ClientData ObjectType="List"><x:Anchor>1, 0, 1, 0, 3, 0, 5, 0</x:Anchor></x:ClientData></v:shape><v:shape id="_x0000_s1026" type="#_x0000_t201" style="position:absolute"><x:ClientData ObjectType="Checkbox"><x:Anchor>4, 0, 1, 0, 6, 0, 2, 0</x:Anchor></x:ClientData></v:shape></xml>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Views the input without copying it. The explicit length keeps zero bytes inside the part,
    // and an empty input gives an empty part.
    const std::string_view part(reinterpret_cast<const char*>(data), size);
    // Entry names have no leading slash, while the PartName values in the content types do; apart
    // from that the two must agree.
    tabulo::fuzz::OpenAndDump(tabulo::fuzz::StoredZip({{"[Content_Types].xml", ContentTypes},
                                                       {"_rels/.rels", tabulo::fuzz::RootRels},
                                                       {"xl/workbook.xml", Workbook},
                                                       {"xl/_rels/workbook.xml.rels", WorkbookRels},
                                                       {"xl/worksheets/sheet1.xml", Sheet},
                                                       {"xl/worksheets/_rels/sheet1.xml.rels", SheetRels},
                                                       {"xl/drawings/vmlDrawing1.vml", Vml},
                                                       {"xl/ctrlProps/ctrlProp1.xml", part}}));
    return 0;
}
