/*
 * Lists the extension entries kept for a workbook or a sheet, giving the uri and size of each
 * rather than its XML. Both functions write the key first and then either null for a binary file
 * or an array filled by Entries.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpExtensions.h"

#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo::dump {
namespace {

// A negative list leaves the "list" key out, as for sheets. A null storage adds no entries, so the
// caller's array stays empty.
void Entries(TJsonWriter& w, const TFutureStorage* kept, int list) {
    if (!kept) return;
    for (int32_t i = 0; i < kept->Count(); ++i) {
        const TFutureStorageRecord& r = kept->Items(i);
        w.BeginObject();
        if (list >= 0) w.IntKey("list", list);
        w.StringKey("uri", r.GetExtUri());
        w.IntKey("bytes", static_cast<int64_t>(ToUtf8(r.Xml()).size()));
        w.EndObject();
    }
}

} // namespace

void DumpWorkbookExtensions(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary) {
    w.Key("extensions");
    if (binary) {
        w.Null();
        return;
    }
    w.BeginArray();
    for (int list = 0; list < 3; ++list) Entries(w, globals.ExtLists[list].get(), list);
    w.EndArray();
}

void DumpSheetExtensions(TJsonWriter& w, const TSheet& sheet, bool binary) {
    w.Key("extensions");
    if (binary) {
        w.Null();
        return;
    }
    w.BeginArray();
    Entries(w, sheet.ExtLists.get(), -1);
    w.EndArray();
}

} // namespace tabulo::dump
