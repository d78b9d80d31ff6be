#include "Source/XlsAdapter/Xlsx/XlsxCommentsPart.h"

#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetLoadSizes.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// The 1-based cell of an A1 reference; false for text that names no cell of the sheet.
bool CellOf(TOpenXmlReader& reader, int32_t& row, int32_t& col) {
    try {
        const std::vector<TXlsCellRange> list = reader.GetAttributeAsRangeList(u"ref", true);
        if (list.empty() || !list[0].HasValue) return false;
        row = list[0].Top;
        col = list[0].Left;
        return row >= 1 && col >= 1 && row <= TbuConsts::MaxRowIndex + 1 && col <= TbuConsts::MaxColumnIndex + 1;
    } catch (const ETabuloException&) {
        return false;
    }
}

void ReadComment(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                 bool strict, const std::vector<std::u16string>& authors) {
    int32_t row = 0, col = 0;
    const bool hasCell = reader.HasAttribute(u"ref") && CellOf(reader, row, col);
    const int32_t authorId = reader.GetAttributeAsInteger(u"authorId", -1);
    const int32_t shapeId = reader.GetAttributeAsInteger(u"shapeId", -1);
    const std::u16string author =
        authorId >= 0 && authorId < static_cast<int32_t>(authors.size()) ? authors[static_cast<size_t>(authorId)]
                                                                          : std::u16string();
    TRichString text;
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == u"text") text = ReadRichStringItem(reader);
        else reader.FinishElement();
    });
    if (!hasCell) return;
    if (strict) {
        if (shapeId < 0) return;
        auto info = std::make_unique<TXlsxCommentInfo>();
        info->Cell = TCellAddress::Create(row, col);
        info->Author = author;
        info->Text = std::move(text);
        locator.AddPendingComment(shapeId, std::move(info));
        return;
    }
    const IObjectProperties* shape = locator.FindNoteShape(row, col);
    if (!shape || !*shape) return;
    // The locator keeps the box 0-based already; a shape may serve more than one comment of its cell.
    IImageProperties box;
    if ((*shape)->Anchor.HasValue()) {
        box = *shape;
    } else {
        // The standard box comes 1-based, as the workbook file's comments take it; the drawing's
        // anchors are 0-based.
        TSheetCommentBox standard(sheet, globals);
        ICommentProperties made = CreateStandardCommentProperties(row, col, standard);
        made->Hidden = (*shape)->Hidden;
        box = made->CopyDecRowCol();
    }
    const auto* props = dynamic_cast<const TObjectProperties*>(box.get());
    if (!props) return;
    sheet.Notes->AddNote(row - 1, col - 1, *sheet.Drawing, globals.FunctionCache, *props, author, text, true);
}

void ReadCommentsRoot(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                      bool strict) {
    std::vector<std::u16string> authors;
    ForEachChildElement(reader, [&] {
        const std::u16string_view n = reader.GetLocalName();
        if (n == u"authors") {
            ForEachChildElement(reader, [&] {
                if (reader.GetLocalName() == u"author") authors.push_back(reader.ReadElementText());
                else reader.FinishElement();
            });
        } else if (n == u"commentList") {
            ForEachChildElement(reader, [&] {
                if (reader.GetLocalName() != u"comment") {
                    reader.FinishElement();
                    return;
                }
                // A comment that cannot be read is left out; the others stay.
                ReadOrDropReported(reader, std::u16string(),
                                   [&] { ReadComment(reader, sheet, globals, locator, strict, authors); });
            });
        } else {
            sheet.Notes->AddFutureStorage(MakeKeptXmlRecord(reader.ReadOuterXml()));
        }
    });
}

} // namespace

void ReadCommentsParts(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                       bool strict) {
    for (const std::u16string& part : reader.GetRelatedPartNames(reader.Namespaces().CommentsRel)) {
        reader.PushPart();
        TPartScope scope(reader);
        reader.OpenPartByName(part, reader.Namespaces().SpreadsheetMain);
        ForEachRootElement(reader, [&] {
            if (reader.GetLocalName() == u"comments") ReadCommentsRoot(reader, sheet, globals, locator, strict);
            else reader.FinishElement();
        });
    }
}

} // namespace tabulo
