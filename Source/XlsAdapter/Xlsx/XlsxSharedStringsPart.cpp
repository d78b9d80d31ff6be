#include "Source/XlsAdapter/Xlsx/XlsxSharedStringsPart.h"

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/SST.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

void ReadSharedStringTable(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* file) {
    ForEachChildElement(reader, [&] {
        // Children other than items (extLst) are kept with the table for writing back.
        if (reader.GetElementName() != u"si") {
            sst.AddFutureRecord(MakeKeptXmlRecord(reader.ReadOuterXml()));
            return;
        }
        // Most items are one plain t element: taken straight from the reader's buffer.
        std::string_view text;
        if (reader.TryReadSimpleChild('t', text)) {
            sst.AddXlsxPlainItem(text);
            // The items after it are mostly plain too: read whole while they are. One of another
            // namespace is no item and is passed over, as FinishElement above would.
            TXmlPlainElement item;
            std::string joined;
            while (reader.TryReadPlainElement("si", "t", "t", item)) {
                if (reader.GetElementName() != u"si") continue;
                if (item.ChildCount == 1) {
                    sst.AddXlsxPlainItem(item.Texts[0]);
                } else {
                    joined.assign(item.Texts[0]).append(item.Texts[1]);
                    sst.AddXlsxPlainItem(joined);
                }
            }
            reader.NextTag();
        } else {
            sst.AddXlsxItem(file, ReadSharedStringItem(reader));
        }
    });
}

void LoadSharedStringsPart(TOpenXmlReader& reader, TSST& sst, IValueWorkbook* file) {
    reader.OpenSharedStrings();
    try {
        ForEachRootElement(reader, [&] {
            if (reader.GetElementName() == u"sst")
                ReadSharedStringTable(reader, sst, file);
            else
                reader.FinishElement();
        });
    } catch (const ETabuloXlsAdapterException& e) {
        // The cells name strings by position: one that cannot be held shifts every later one, so
        // the refusal names the item and where it stands for the user to find it.
        if (e.ErrorCode() != static_cast<int32_t>(TXlsErr::InvalidString)) throw;
        int64_t line = -1, column = -1;
        reader.TagPlace(line, column);
        std::u16string message = u"The shared string item " + Int64ToString(sst.PositionCount() + 1) + u" of " +
                                 reader.CurrentPartName() + u" is longer than the 65535 characters a string can hold";
        if (line > 0) message += u" (read up to line " + Int64ToString(line) + u", column " + Int64ToString(column) + u")";
        throw ETabuloXlsAdapterException(message + u".", e.ErrorCode());
    }
    // The sheets use the strings by position; only a sheet's inline strings (rare) look strings
    // up by text, and they build the index again. Until then its memory is free for the cells.
    sst.ReleaseIndex();
}

} // namespace tabulo
