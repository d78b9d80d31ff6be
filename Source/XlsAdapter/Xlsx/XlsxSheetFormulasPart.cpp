#include "Source/XlsAdapter/Xlsx/XlsxSheetFormulasPart.h"

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/CellList.h"

namespace tabulo {

namespace {

TSingleFormulaValue ResultOf(const TCellValue& cached) {
    switch (cached.Kind) {
    case TCellType::Number: return TSingleFormulaValue(cached.Number);
    case TCellType::Boolean: return TSingleFormulaValue(cached.Number != 0);
    case TCellType::Error: return TSingleFormulaValue(static_cast<TTbuFormulaErrorValue>(static_cast<int32_t>(cached.Number)));
    case TCellType::StringValue: return TSingleFormulaValue(cached.RichText.Value);
    default: return TSingleFormulaValue();
    }
}

std::unique_ptr<TParsedTokenList> OneToken(TParsedTokenPtr token) {
    std::vector<TParsedTokenPtr> tokens;
    tokens.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

uint16_t OptionsOf(const TXlsxFormulaCell& f) { return f.CalculateAlways ? TFormulaRecord::OptionCalcAlways : 0; }

} // namespace

TXlsxFormulaBuilder::TXlsxFormulaBuilder(IFormulaWorkbook& workbook, int32_t sheetIndex, bool macroSheet,
                                         TPendingStructRefList* pending, std::u16string fileName)
    : FWorkbook(workbook), FSheetIndex(sheetIndex), FMacroSheet(macroSheet), FPending(pending),
      FFileName(std::move(fileName)) {}

TXlsxFormulaBuilder::~TXlsxFormulaBuilder() = default;

std::unique_ptr<TParsedTokenList> TXlsxFormulaBuilder::Parse(const TXlsxFormulaCell& f, bool relative) {
    TFormulaConvertTextToInternal parser(FWorkbook, FSheetIndex, u"=" + f.Text, relative);
    parser.SetFileReadingMode(FPending);
    if (FMacroSheet) parser.SetMacroSheetMode();
    parser.SetBaseCell(f.Row, f.Column);
    parser.Parse();
    return parser.GetParsedTokens();
}

TRecordPtr<TBaseRowColRecord> TXlsxFormulaBuilder::Build(const TXlsxFormulaCell& f, const TCellValue& cached) {
    const TSingleFormulaValue result = ResultOf(cached);
    const uint16_t options = OptionsOf(f);
    switch (f.Kind) {
    case TXlsxFormulaKind::Array: {
        auto arrayTokens = Parse(f, false);
        auto cellTokens = OneToken(TParsedTokenPtr(new TExp_Token(f.Range.Top, f.Range.Left)));
        return TFormulaRecord::CreateFromTokens(f.Row, f.Column, std::move(cellTokens), result, options,
                                                f.AssignsToName, std::move(arrayTokens), &f.Range,
                                                f.ArrayCalculateAlways ? TArrayRecord::OptionCalcAlways : 0);
    }
    case TXlsxFormulaKind::DataTable: {
        auto cellTokens = OneToken(TParsedTokenPtr(new TTableToken(f.Range.Top, f.Range.Left)));
        auto record = TFormulaRecord::CreateFromTokens(f.Row, f.Column, std::move(cellTokens), TSingleFormulaValue(),
                                                       options, f.AssignsToName);
        const uint16_t tableOptions =
            static_cast<uint16_t>((f.CalculateAlways ? TTableRecord::OptionCalcAlways : 0) |
                                  (f.RowInput ? TTableRecord::OptionRowInput : 0) |
                                  (f.TwoDimensional ? TTableRecord::OptionTwoInputs : 0) |
                                  (f.DeletedInput1 ? TTableRecord::OptionInput1Deleted : 0) |
                                  (f.DeletedInput2 ? TTableRecord::OptionInput2Deleted : 0));
        record->SetTableRecord(TTableRecord::CreateFromRange(TTableRecord::RecordId, tableOptions, f.Range.Top,
                                                             f.Range.Bottom, f.Range.Left, f.Range.Right, f.Input1Row,
                                                             f.Input1Column, f.Input2Row, f.Input2Column));
        record->SetResultFromCellValue(cached);
        return record;
    }
    case TXlsxFormulaKind::Shared:
        if (f.SharedIndex >= 0) {
            auto it = FShared.find(f.SharedIndex);
            if (it == FShared.end()) {
                // The master: parsed once, relative to its own cell, and kept for the group.
                const int32_t queued = FPending ? FPending->Count() : 0;
                auto tokens = Parse(f, true);
                TShared shared{f.Row, f.Column, std::make_shared<TSharedFormula>(f.Row, f.Column, std::move(tokens)),
                               FPending && FPending->Count() != queued};
                it = FShared.emplace(f.SharedIndex, std::move(shared)).first;
            }
            auto record =
                TFormulaRecord::CreateFromTokens(f.Row, f.Column, nullptr, result, options, f.AssignsToName);
            if (it->second.QueuedReferences)
                record->ApplySharedFormula(it->second.Formula->Tokens(), f.Row, GridFormatModel, f.Column);
            else
                record->ApplySharedFormula(*it->second.Formula, f.Row, GridFormatModel, f.Column);
            return record;
        }
        break;
    case TXlsxFormulaKind::Normal: break;
    }
    return BuildCopiable(f, result, options);
}

TRecordPtr<TFormulaRecord> TXlsxFormulaBuilder::BuildCopiable(const TXlsxFormulaCell& f,
                                                              const TSingleFormulaValue& result, uint16_t options) {
    // References to other sheets keep a relative 3D form in shared tokens, and table references
    // are resolved in place later: such formulas are parsed for their cell alone.
    if (f.Text.find_first_of(u"![") != std::u16string::npos)
        return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options, f.AssignsToName);
    const int32_t queued = FPending ? FPending->Count() : 0;
    auto tokens = Parse(f, true);
    if (FPending && FPending->Count() != queued)
        return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options, f.AssignsToName);
    if (!FLastCopied || !FLastCopied->Tokens().SameTokens(tokens.get())) {
        auto formula = std::make_shared<TSharedFormula>(f.Row, f.Column, std::move(tokens));
        if (!formula->CanDefer())
            return TFormulaRecord::CreateFromTokens(f.Row, f.Column, Parse(f, false), result, options,
                                                    f.AssignsToName);
        FLastCopied = std::move(formula);
    }
    auto record = TFormulaRecord::CreateFromTokens(f.Row, f.Column, nullptr, result, options, f.AssignsToName);
    record->ApplySharedFormula(*FLastCopied, f.Row, GridFormatModel, f.Column);
    return record;
}

TRecordPtr<TBaseRowColRecord> TXlsxFormulaBuilder::CreateFormula(const TXlsxFormulaCell& f, const TCellValue& cached) {
    // The followers of a shared formula whose master never came: nothing to build from.
    if (f.Kind == TXlsxFormulaKind::Shared && f.SharedIndex >= 0 && f.Text.empty() &&
        FShared.find(f.SharedIndex) == FShared.end())
        return nullptr;
    try {
        return Build(f, cached);
    } catch (const Exception& e) {
        // A formula this library cannot read must not cost the workbook: the cell keeps the
        // value the file stored for it.
        TabuloTrace::Report([&] {
            return std::make_unique<TRecoveryInvalidFormulaTokens>(
                e.Message() + u" (" + f.Text + u")", FFileName);
        });
        return nullptr;
    }
}

void TXlsxFormulaBuilder::FillRange(TCellList& cells, const TXlsxFormulaCell& master) {
    const TXlsCellRange& r = master.Range;
    const bool table = master.Kind == TXlsxFormulaKind::DataTable;
    for (int32_t row = r.Top; row <= r.Bottom; ++row) {
        for (int32_t col = r.Left; col <= r.Right; ++col) {
            if (row == r.Top && col == r.Left) continue;
            TParsedTokenPtr token(table ? static_cast<TBaseParsedToken*>(new TTableToken(r.Top, r.Left))
                                        : new TExp_Token(r.Top, r.Left));
            auto record = TFormulaRecord::CreateFromTokens(row, col, OneToken(std::move(token)), TSingleFormulaValue(),
                                                           OptionsOf(master), master.AssignsToName);
            cells.AddCell(TCell::Create(col, master.XF, std::move(record)), row);
        }
    }
}

} // namespace tabulo
