/*
 * Builds the text, flag and control part of a dumped drawing object, and the comment entries of a
 * sheet, as TDumpValue trees. AddObjectFields reads a shape's client data and options and appends
 * keys to an object its caller has already started. DumpSheetComments walks the workbook file's
 * comment lists and passes one finished entry at a time to a callback. Both rely on small helpers
 * that turn positions, anchors and run fonts into the dump's own form.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpObjects.h"

#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/TextObject.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

TDumpValue Bool(bool v) { return TDumpValue::Boolean(v); }

// Takes 0-based positions. The letters are a base-26 number without a zero digit, built from the
// last letter to the first, so c is lowered by one before both the remainder and the division:
// column 27 gives c = 28, then B, then c = 1, then A, which makes AB, and row 0 appends 1.
std::u16string CellA1(int32_t row, int32_t col) {
    std::u16string letters;
    for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char16_t(u'A' + (c - 1) % 26));
    for (char ch : std::to_string(row + 1)) letters.push_back(char16_t(ch));
    return letters;
}

// Run i of the text is paired with loaded run i of txo, so both must count runs alike. Without
// txo, or with a negative index, font is null and the entry still stands.
TDumpValue Runs(const TRichString& text, const TTXO* txo) {
    TDumpValue list = TDumpValue::Array();
    for (int32_t i = 0; i < text.RunCount(); ++i) {
        TDumpValue r = TDumpValue::Object();
        r.Add("first", TDumpValue::Number(text.GetRun(i).FirstChar));
        const int32_t font = txo ? txo->LoadedRunFont(i) : -1;
        r.Add("font", font >= 0 ? TDumpValue::Number(font) : TDumpValue());
        list.Items.push_back(std::move(r));
    }
    return list;
}

// A missing or empty formula, or a caller that passes no formula function, leaves the key out
// altogether rather than writing null.
void AddFormula(TDumpValue& control, const char* key, TObjFormula* f, const TDumpFormulaText& formula) {
    if (!f || f->IsEmpty() || !formula) return;
    control.Add(key, TDumpValue::String(formula(*f->Tokens)));
}

// A 1-based anchor of the workbook file in the 0-based form of the drawing's anchors.
TDumpValue ZeroBasedAnchor(const TClientAnchor& a) {
    TDumpValue d = TDumpValue::Object();
    d.Add("type", TDumpValue::Number(a.AnchorType));
    d.Add("col1", TDumpValue::Number(a.Col1 - 1));
    d.Add("dx1", TDumpValue::Number(a.Dx1()));
    d.Add("row1", TDumpValue::Number(a.Row1 - 1));
    d.Add("dy1", TDumpValue::Number(a.Dy1()));
    d.Add("col2", TDumpValue::Number(a.Col2 - 1));
    d.Add("dx2", TDumpValue::Number(a.Dx2()));
    d.Add("row2", TDumpValue::Number(a.Row2 - 1));
    d.Add("dy2", TDumpValue::Number(a.Dy2()));
    return d;
}

} // namespace

void AddObjectFields(TDumpValue& o, TEscherContainerRecord* shape, const TDumpFormulaText& formula) {
    const TMsObj* obj = nullptr;
    const TTXO* txo = nullptr;
    if (shape)
        for (int32_t i = 0; i < shape->Children.Count(); ++i)
            if (auto* c = dynamic_cast<TEscherClientDataRecord*>(shape->Children.Get(i))) {
                // Object data and text can sit in different client data records, so the scan
                // covers all children and keeps the first of each.
                if (!obj) obj = dynamic_cast<const TMsObj*>(c->ClientData.get());
                if (!txo) txo = dynamic_cast<const TTXO*>(c->ClientData.get());
            }
    auto* sp = dynamic_cast<TEscherSpContainerRecord*>(shape);
    const TEscherOPTRecord* opt = sp ? sp->Opt() : nullptr;
    o.Add("text", txo ? TDumpValue::String(txo->Text.Value) : TDumpValue());
    o.Add("locked", Bool(obj && obj->IsLocked()));
    o.Add("print", Bool(obj && obj->IsPrinted()));
    // Visibility comes from the shape's options, not from the object data, so a shape without
    // options counts as not hidden.
    o.Add("hidden", Bool(opt && !opt->GetVisible()));
    o.Add("autoFilterArrow", Bool(obj && obj->IsAutoFilterDropDown()));
    if (obj && (obj->IsOleObject() || !obj->ProgId().empty())) {
        TDumpValue ole = TDumpValue::Object();
        ole.Add("progId", TDumpValue::String(obj->ProgId()));
        ole.Add("link", TDumpValue::String(obj->Link()));
        ole.Add("icon", Bool(obj->ShowAsIcon()));
        o.Add("ole", std::move(ole));
    }
    // Other objects end here without a control key, so its presence alone marks a form control.
    if (!obj || !obj->IsFormControl()) return;
    TDumpValue c = TDumpValue::Object();
    const int32_t type = obj->ObjectType();
    if (type == ObjType::CheckBox || type == ObjType::OptionButton) c.Add("checked", TDumpValue::Number(obj->CheckState()));
    AddFormula(c, "linkedCell", obj->LinkedCellFormula(), formula);
    AddFormula(c, "inputRange", obj->InputRangeFormula(), formula);
    AddFormula(c, "macro", obj->MacroFormula(), formula);
    if (obj->HasScrollData()) {
        const TScrollBarData s = obj->ScrollBarValues();
        c.Add("min", TDumpValue::Number(s.Min));
        c.Add("max", TDumpValue::Number(s.Max));
        c.Add("val", TDumpValue::Number(obj->ScrollPosition()));
        c.Add("inc", TDumpValue::Number(s.Incr));
        c.Add("page", TDumpValue::Number(s.Page));
    }
    if (obj->HasListData()) {
        if (type == ObjType::DropDown) c.Add("dropLines", TDumpValue::Number(obj->DropLines()));
        c.Add("sel", TDumpValue::Number(obj->SelectedIndex()));
    }
    o.Add("control", std::move(c));
}

void DumpSheetComments(TXlsFile& file, TSheet& sheet, const std::function<void(const TDumpValue&)>& each) {
    const int32_t rows = file.CommentRowCount();
    for (int32_t row = 1; row <= rows; ++row)
        for (int32_t position = 1, count = file.CommentCountInRow(row); position <= count; ++position) {
            const int32_t col = file.GetCommentColumn(row, position);
            const TRichString text = file.GetCommentByIndex(row, position);
            const ICommentProperties box = file.GetCommentPropertiesByIndex(row, position);
            // The file gives runs in fonts; the dump names the font indexes the file stored.
            const TNoteRecord* note = sheet.Notes.IfCreated() ? sheet.Notes.IfCreated()->Find(row - 1, col - 1) : nullptr;
            TDumpValue c = TDumpValue::Object();
            c.Add("cell", TDumpValue::String(CellA1(row - 1, col - 1)));
            c.Add("author", TDumpValue::String(file.GetCommentAuthor(row, col)));
            c.Add("text", TDumpValue::String(text.Value));
            // The comment's box decides when there is one; otherwise the stored note does, and
            // with neither the comment counts as not visible.
            c.Add("visible", Bool(box ? !box->Hidden : note && note->Visible()));
            c.Add("runs", Runs(text, note ? note->GetTextObject() : nullptr));
            c.Add("box", box && box->Anchor.HasValue() ? ZeroBasedAnchor(box->Anchor) : TDumpValue());
            each(c);
        }
}

} // namespace tabulo
