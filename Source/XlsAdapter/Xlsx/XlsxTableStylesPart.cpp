/*
 * Fills a list of table styles from a tableStyles element, and builds the dictionary of built-in
 * styles from an embedded resource. The two treat bad input differently: an unusable type or dxfId
 * in a tableStyles element is noted on the reader and reading goes on, while a resource that
 * departs from its fixed layout raises an internal error.
 */
#include "Source/XlsAdapter/Xlsx/XlsxTableStylesPart.h"

#include <limits>
#include <vector>

#include "Platform/Compression/RawInflate.h"
#include "Platform/Resources/Resources.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/BaseXlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/ResourceInflate.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

void ReadTableStyles(TOpenXmlReader& reader, TXlsxTableStyleRecordList& styles, int32_t dxfOffset) {
    // Both defaults are attributes of tableStyles itself, so they are read before the loop moves
    // the reader on to the children.
    styles.DefaultTableStyle = reader.GetAttribute(u"defaultTableStyle");
    styles.DefaultPivotStyle = reader.GetAttribute(u"defaultPivotStyle");
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() != u"tableStyle") {
            reader.FinishElement();
            return;
        }
        auto owned = std::make_unique<TXlsxTableStyleRecord>(reader.GetAttribute(u"name"),
                                                             reader.GetAttributeAsBoolean(u"table", true),
                                                             reader.GetAttributeAsBoolean(u"pivot", true));
        // Taken before the move empties owned; the elements below go into the style already handed
        // to the list.
        TXlsxTableStyleRecord& style = *owned;
        styles.Add(std::move(owned));
        ForEachChildElement(reader, [&] {
            if (reader.GetLocalName() == u"tableStyleElement") {
                const std::u16string typeText = reader.GetAttribute(u"type");
                const int32_t type = TableStyleElementType(typeText);
                // An element of no type the styles know, or with no format, is left out, told.
                if (type < 0) reader.NoteUnusableValue(u"type", typeText);
                const int32_t size = reader.GetAttributeAsInteger(u"size", 1);
                int64_t dxf = -1;
                if (reader.HasAttribute(u"dxfId")) {
                    // Widened before the addition, so a large dxfId plus the offset cannot
                    // overflow. With dxfOffset -1, dxfId 1 gives index 0, and dxfId 0 gives -1,
                    // which is noted as unusable.
                    dxf = static_cast<int64_t>(reader.GetAttributeAsInteger(u"dxfId", -1)) + dxfOffset;
                    if (dxf < 0 && type >= 0) reader.NoteUnusableValue(u"dxfId", reader.GetAttribute(u"dxfId"));
                } else if (type >= 0) {
                    // Only for a known type: an unknown one has been noted already, so an element
                    // gets one notice at most.
                    reader.NoteUnusableValue(u"dxfId", u"");
                }
                // An index no list can reach is dropped like a missing one.
                if (dxf > std::numeric_limits<int32_t>::max()) dxf = -1;
                // A type or index of -1 is passed on unfiltered.
                style.AddElement(type, size, static_cast<int32_t>(dxf));
            }
            reader.FinishElement();
        });
    });
}

namespace {

[[noreturn]] void BadResource() { TbuMessages::RaiseError(TTbuErr::InternalError); }

} // namespace

TBuiltinTableStyleDictionary LoadBuiltinTableStyles(TBaseXlsxRecordLoaderFactory& factory) {
    TBuiltinTableStyleDictionary result;
    // The reader works on this stream and the loader on the reader, so the declaration order makes
    // them go in reverse.
    TMemoryStream xml(InflateResource(EmbeddedResourceBytes(u"PresetTableStyles_xml")));
    std::unique_ptr<TOpenXmlReader> reader = TOpenXmlReader::CreateOpenXmlStreamReader(xml, false);
    std::unique_ptr<TBaseXlsxRecordLoader> loader = factory.CreateLoader(*reader, nullptr);
    bool rootSeen = false;
    ForEachRootElement(*reader, [&] {
        if (rootSeen || reader->GetLocalName() != u"presetTableStyles") BadResource();
        rootSeen = true;
        ForEachChildElement(*reader, [&] {
            auto entry = std::make_unique<TBuiltinTableStyle>();
            // Copied, since the reader moves on before the name serves as the key.
            const std::u16string name(reader->GetLocalName());
            int32_t step = 0;
            ForEachChildElement(*reader, [&] {
                const std::u16string_view child = reader->GetLocalName();
                // step enforces the order: dxfs first, then tableStyles; a third child raises. The
                // offset -1 turns the resource's 1-based dxfIds into 0-based indexes.
                if (step == 0 && child == u"dxfs")
                    loader->ReadDxfs(entry->Dxfs);
                else if (step == 1 && child == u"tableStyles")
                    loader->ReadTableStyles(entry->Styles, -1);
                else
                    BadResource();
                ++step;
            });
            // Catches an entry that ended early, and one without exactly one style.
            if (step != 2 || entry->Styles.Count() != 1) BadResource();
            result.insert_or_assign(name, std::move(entry));
        });
    });
    if (!rootSeen) BadResource();
    return result;
}

} // namespace tabulo
