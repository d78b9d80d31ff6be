#include "Source/XlsAdapter/WorkbookFile/ModelDumpWorkbookFile.h"

#include <cstdio>
#include <optional>
#include <string>

#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::dump {

void DumpCalculationAndWriteAccess(TJsonWriter& w, TXlsFile& file) {
    w.Key("calculation");
    w.BeginObject();
    w.IntKey("mode", file.GetCalcMode());
    w.BoolKey("iterate", file.GetIterationEnabled());
    w.IntKey("count", file.GetCalcCount());
    w.Key("delta");
    w.Double(file.GetCalcDelta());
    w.BoolKey("precisionAsDisplayed", file.GetPrecisionAsDisplayed());
    w.BoolKey("fullCalcOnLoad", file.FullCalcOnLoad());
    w.IntKey("calcThreads", file.GetCalcThreads());
    w.BoolKey("r1c1", file.GetRefModeR1C1());
    w.EndObject();
    w.Key("writeAccess");
    // python3-xlwt writes the user name without the count and option bytes of a BIFF8 string: a
    // name that cannot be read is null rather than the end of the dump.
    std::optional<std::u16string> user;
    if (file.HasWriteAccessUserName()) {
        try {
            user = file.GetWriteAccessUserName();
        } catch (const ETabuloException&) {
        }
    }
    if (user) w.String(*user);
    else w.Null();
}

void DumpSheetCodeNameAndTabColor(TJsonWriter& w, TXlsFile& file, int32_t sheet) {
    // Reading through the active sheet would move the selection the dump reports: the sheet's
    // own operations answer, as the file object's would for it.
    const TSheet& s = *file.Workbook().Sheets().GetSheet(sheet - 1);
    w.Key("codeName");
    const std::u16string code = s.GetCodeName();
    if (code.empty()) w.Null();
    else w.String(code);
    w.Key("tabColor");
    const TExcelColor c = s.GetTabColor();
    if (c.IsAutomatic()) {
        w.Null();
        return;
    }
    w.BeginObject();
    w.Key("rgb");
    const TUIColor rgb = c.ToUIColor(&file);
    if (rgb.IsEmpty()) {
        w.Null();
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.GetR(), rgb.GetG(), rgb.GetB());
        w.Ascii(text);
    }
    w.Key("index");
    if (c.ColorType == ctIndexed) w.Int(int64_t(c.GetIndex()) + 7);
    else w.Null();
    w.Key("theme");
    if (c.ColorType == ctTheme) w.Int(c.GetTheme());
    else w.Null();
    w.Key("tint");
    w.Double(c.Tint);
    w.EndObject();
}

} // namespace tabulo::dump
