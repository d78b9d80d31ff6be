#include "Source/XlsAdapter/Xlsx/XlsxCommentsPart.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/CellAddress.h"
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

// How many comments of a sheet's comments parts name each cell, counted before they are read, so
// that the comment shape of a cell can go once its last comment has taken it. Unknown when the
// parts could not be walked through: the shapes then stay until all comments are read.
class TCommentCellUses {
public:
    bool Known = false;
    std::map<std::pair<int32_t, int32_t>, int32_t> Left;

    // A comment of the cell has taken its shape, or found none.
    void Taken(int32_t row, int32_t col, TCommentLocator& locator) {
        if (!Known) return;
        auto it = Left.find({row, col});
        if (it == Left.end() || --it->second > 0) return;
        Left.erase(it);
        locator.ReleaseNoteShape(row, col);
    }
};

// The comments of a part kept in a standard box because their shapes were lost: told once, with
// the count and the first one's cell and place.
struct TShapelessComments {
    int64_t Count = 0;
    int32_t Row = 0, Col = 0;
    int64_t Line = -1, Column = -1;
    // Where the shapes were looked for.
    std::u16string_view Where = u"the sheet's legacy drawing";

    void Add(int32_t row, int32_t col, int64_t line, int64_t column) {
        if (Count++ > 0) return;
        Row = row;
        Col = col;
        Line = line;
        Column = column;
    }
    void Report(const std::u16string& part) {
        if (Count == 0) return;
        TabuloTrace::Report([&] {
            std::u16string message = Int64ToString(Count) + (Count == 1 ? u" comment of " : u" comments of ") + part +
                                     (Count == 1 ? u" has" : u" have") +
                                     u" no shape in " + std::u16string(Where) + u": the shape is left out and the "
                                     u"comment's text and author are kept in a standard box (first at cell " +
                                     TCellAddress::Create(Row, Col).CellRef() + u", line " + Int64ToString(Line) +
                                     u", column " + Int64ToString(Column) + u").";
            auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped, std::move(message));
            info->SetPartPlace(part, Line, Column);
            return info;
        });
        Count = 0;
    }
};

// The note of a comment in the box it takes: its shape's, else the standard box of its cell.
void AddCommentNote(TSheet& sheet, TWorkbookGlobals& globals, int32_t row, int32_t col, const IObjectProperties* shape,
                    const std::u16string& author, const TRichString& text) {
    // The locator keeps the box 0-based already; a shape may serve more than one comment of its cell.
    IImageProperties box;
    if (!shape || !*shape) {
        TSheetCommentBox standard(sheet, globals);
        box = CreateStandardCommentProperties(row, col, standard)->CopyDecRowCol();
    } else if ((*shape)->Anchor.HasValue()) {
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

void ReadComment(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                 bool strict, const std::vector<std::u16string>& authors, TCommentCellUses& uses,
                 TUnusableValues& runValues, TShapelessComments* shapeless) {
    int64_t line = -1, column = -1;
    if (shapeless || strict) reader.TagPlace(line, column);
    int32_t row = 0, col = 0;
    const bool hasCell = reader.HasAttribute(u"ref") && CellOf(reader, row, col);
    // A comment without its cell has no place in the sheet.
    if (!hasCell) reader.NoteUnusableValue(u"ref", reader.GetAttribute(u"ref"));
    const int32_t authorId = reader.GetAttributeAsInteger(u"authorId", -1);
    const int32_t shapeId = reader.GetAttributeAsInteger(u"shapeId", -1);
    // An author the list lacks leaves the comment without one.
    const bool hasAuthor = authorId != -1 && reader.AttributeInRange(u"authorId", authorId, 0,
                                                                     static_cast<int32_t>(authors.size()) - 1, false);
    const std::u16string author = hasAuthor ? authors[static_cast<size_t>(authorId)] : std::u16string();
    TRichString text;
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == u"text") {
            // A run's font value that cannot be read costs that value alone, as in a cell's text.
            TUnusableValuesScope values(reader, runValues);
            text = ReadRichStringItem(reader);
        } else {
            reader.FinishElement();
        }
    });
    if (!hasCell) return;
    if (strict) {
        // Drawn by the drawing's shape of its shape id; one that no shape claims (no such shape, a
        // shape id below 0 or one an earlier comment holds) keeps its text all the same.
        auto info = std::make_unique<TXlsxCommentInfo>();
        info->Cell = TCellAddress::Create(row, col);
        info->Author = author;
        info->Text = std::move(text);
        info->Part = reader.CurrentPartName();
        info->Line = line;
        info->Column = column;
        locator.AddPendingComment(shapeId, std::move(info));
        return;
    }
    const IObjectProperties* found = locator.FindNoteShape(row, col);
    const IObjectProperties shape = found ? *found : nullptr;
    uses.Taken(row, col, locator);
    // The text and author live in this part whole: only the box is lost with the shape.
    if (!shape && shapeless) shapeless->Add(row, col, line, column);
    AddCommentNote(sheet, globals, row, col, &shape, author, text);
}

void ReadCommentsRoot(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                      bool strict, TCommentCellUses& uses, TShapelessComments* shapeless) {
    std::vector<std::u16string> authors;
    TUnusableValues runValues;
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
                                   [&] { ReadComment(reader, sheet, globals, locator, strict, authors, uses, runValues,
                                                     shapeless); });
            });
        } else {
            sheet.Notes->AddFutureStorage(MakeKeptXmlRecord(reader.ReadOuterXml()));
        }
    });
    runValues.Report(u"");
}

// With fileName, a part that is not well-formed keeps the comments read before its break (which
// is reported) and the parts after it are read; without, the break passes on.
template <class F>
void ForEachCommentsRoot(TOpenXmlReader& reader, F&& onRoot, const std::u16string* fileName = nullptr,
                         TShapelessComments* shapeless = nullptr) {
    for (const std::u16string& part : reader.GetRelatedPartNames(reader.Namespaces().CommentsRel)) {
        reader.PushPart();
        TPartScope scope(reader);
        reader.OpenPartByName(part, reader.Namespaces().SpreadsheetMain, reader.Namespaces().CommentsRel);
        // Told with the part, also when its XML breaks after them.
        struct TTell {
            TShapelessComments* Comments;
            const std::u16string& Part;
            ~TTell() {
                if (!Comments) return;
                try {
                    Comments->Report(Part);
                } catch (...) {
                    // A listener that fails cannot fail a reading that is unwinding here.
                }
            }
        } tell{shapeless, part};
        // The counting reading goes before the one that keeps the comments, which tells of the
        // input both read past.
        if (!fileName) reader.SilenceNotices();
        const auto roots = [&] {
            ForEachRootElement(reader, [&] {
                if (reader.GetLocalName() == u"comments") onRoot();
                else reader.FinishElement();
            });
        };
        if (fileName) ReadKeepingWhatWasRead(reader, *fileName, roots);
        else roots();
    }
}

// The cells the comments name, as ReadComment finds them.
TCommentCellUses CountCommentCells(TOpenXmlReader& reader) {
    TCommentCellUses uses;
    try {
        ForEachCommentsRoot(reader, [&] {
            ForEachChildElement(reader, [&] {
                if (reader.GetLocalName() != u"commentList") {
                    reader.FinishElement();
                    return;
                }
                ForEachChildElement(reader, [&] {
                    int32_t row = 0, col = 0;
                    if (reader.GetLocalName() == u"comment" && reader.HasAttribute(u"ref") && CellOf(reader, row, col))
                        ++uses.Left[{row, col}];
                    reader.FinishElement();
                });
            });
        });
        uses.Known = true;
    } catch (const Exception& e) {
        // The reading that follows meets the same fault and deals with it as it always has.
        if (EndsTheLoad(e)) throw;
        uses.Left.clear();
    }
    return uses;
}

} // namespace

void AddUnclaimedStrictComments(TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator) {
    TShapelessComments shapeless;
    shapeless.Where = u"the sheet's drawing or legacy drawing";
    std::u16string part;
    for (const std::unique_ptr<TXlsxCommentInfo>& info : locator.TakeUnclaimedComments()) {
        if (info->Part != part) {
            shapeless.Report(part);
            part = info->Part;
        }
        const int32_t row = info->Cell.Row, col = info->Cell.Col;
        // As in a transitional package: the legacy drawing's comment shape of the cell, else the
        // standard box, told.
        const IObjectProperties* shape = locator.FindNoteShape(row, col);
        if (!shape) shapeless.Add(row, col, info->Line, info->Column);
        AddCommentNote(sheet, globals, row, col, shape, info->Author, info->Text);
    }
    shapeless.Report(part);
}

void ReadCommentsParts(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& locator,
                       bool strict) {
    // A transitional package's comments take their shapes from the locator: each shape goes as
    // soon as the comments of its cell have taken it.
    TCommentCellUses uses;
    if (!strict) uses = CountCommentCells(reader);
    const std::u16string fileName;
    TShapelessComments shapeless;
    TShapelessComments* tell = strict ? nullptr : &shapeless;
    ForEachCommentsRoot(reader, [&] { ReadCommentsRoot(reader, sheet, globals, locator, strict, uses, tell); },
                        &fileName, tell);
}

} // namespace tabulo
