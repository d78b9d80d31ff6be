// A worksheet part holding conditional formats and data validations (main elements and their x14
// extension blocks), as the only sheet of a package built around it here (stored entries), opened
// through the workbook-file object and dumped, so that every rule, value point, colour, format
// and validation the readers keep is read back. The input is the sheet part's XML.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "StoredZip.h"

using namespace tabulo;

namespace {

constexpr std::string_view ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)";
constexpr std::string_view Workbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/><sheet name="Lists" sheetId="2" r:id="rId1"/></sheets></workbook>)";
constexpr std::string_view WorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view sheet(reinterpret_cast<const char*>(data), size);
    fuzz::OpenAndDump(fuzz::StoredZip({{"[Content_Types].xml", ContentTypes},
                                   {"_rels/.rels", fuzz::RootRels},
                                   {"xl/workbook.xml", Workbook},
                                   {"xl/_rels/workbook.xml.rels", WorkbookRels},
                                   {"xl/worksheets/sheet1.xml", sheet}}));
    return 0;
}
