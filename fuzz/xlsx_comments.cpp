// A sheet's legacy drawing (VML) and comments parts, as the parts of the only worksheet of a package
// built around them here (stored entries, with a small PNG as the image of relationship rId1 of
// the VML part), opened through the workbook-file object and dumped, so that every comment and
// object the readers build is read back. The input is the VML part, a zero byte, then the
// comments part; without a zero byte it is the VML part alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "StoredZip.h"

using namespace tabulo;

namespace {

// Splits the input at its first zero byte into a VML part and a comments part and places both in a
// fixed package with one sheet. The sheet's relationships lead to each separately: rId1 to the
// VML, which the sheet names in legacyDrawing, and rId2 to the comments. Pictures are one step
// further on, through the VML part's own relationships. Part names in the StoredZip list must
// match the Target values in these constants.
constexpr std::string_view ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Default Extension="png" ContentType="image/png"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)";
constexpr std::string_view Workbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr std::string_view WorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
// Columns B and C are 30 wide, row 3 is 40 high and D4:E6 is merged, so shapes anchored by cell
// can cross cells of unequal size and a comment can fall inside a merged range.
constexpr std::string_view Sheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><cols><col min="2" max="3" width="30" customWidth="1"/></cols><sheetData><row r="3" ht="40" customHeight="1"/></sheetData><mergeCells count="1"><mergeCell ref="D4:E6"/></mergeCells><legacyDrawing r:id="rId1"/></worksheet>)";
// The comments part has to be found by its relationship type, since the sheet XML holds no
// reference to rId2.
constexpr std::string_view SheetRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="../comments1.xml"/></Relationships>)";
// Here rId1 leads to the PNG, while rId2 names missing.png, which the package does not contain, so
// VML that uses rId2 gets an image target with no part behind it.
constexpr std::string_view VmlRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/missing.png"/></Relationships>)";
// One red pixel.
constexpr uint8_t Png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
                           0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
                           0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8,
                           0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00,
                           0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    // With no zero byte, zero is npos and substr(0, npos) takes the whole input.
    const std::string_view vml = input.substr(0, zero);
    // The npos test is needed because npos + 1 wraps to 0, and substr(0) would hand over the whole
    // input as comments too. Input of ab, a zero byte and cd gives the parts ab and cd; later zero
    // bytes stay in the comments, and a zero at the very end gives an empty part.
    const std::string_view comments = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
    // The comments entry is added even when empty, so rId2 of the sheet has a part to lead to in
    // every run. The PNG is passed with sizeof because it contains zero bytes, where a length
    // measured as a C string would stop.
    fuzz::OpenAndDump(fuzz::StoredZip({{"[Content_Types].xml", ContentTypes},
                                         {"_rels/.rels", fuzz::RootRels},
                                         {"xl/workbook.xml", Workbook},
                                         {"xl/_rels/workbook.xml.rels", WorkbookRels},
                                         {"xl/worksheets/sheet1.xml", Sheet},
                                         {"xl/worksheets/_rels/sheet1.xml.rels", SheetRels},
                                         {"xl/drawings/vmlDrawing1.vml", vml},
                                         {"xl/drawings/_rels/vmlDrawing1.vml.rels", VmlRels},
                                         {"xl/comments1.xml", comments},
                                         {"xl/media/image1.png",
                                          std::string_view(reinterpret_cast<const char*>(Png), sizeof(Png))}}));
    return 0;
}
