#pragma once
// The binary conditional-format and data-validation records of a BIFF8 sheet: CONDFMT and
// CONDFMT12 open a block, CF and CF12 records are its rules, CFEX records extend rules of blocks
// met before or after them; DVAL is the validation list's header and each DV one validation. Every
// length, count and offset of a body is checked against the body before it is used.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/XlsAdapter/Features/ConditionalFormats.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"

namespace tabulo {

class TFormatRecordList;
class TFormulaNameSource;
class TExternSheetSource;
class TFunctionCache;
class TDataValidation;
class TRangeValuesList;
struct TRecoveryOptions;

// What decoding a rule needs of the workbook.
struct TCfDecodeContext {
    const TFormulaNameSource* Names = nullptr;
    TFunctionCache* Cache = nullptr;
    TFormatRecordList* Formats = nullptr;
    // The external-reference table value points of CF12 rules decode through.
    const TExternSheetSource* References = nullptr;
    // With recovery (a file's load), a rule whose formula cannot be decoded costs only that rule:
    // it is reported at the first cell of its block on this 0-based sheet, and keeps an empty
    // formula in recovery mode or is left out otherwise. Without, the decoder's error is raised.
    const TRecoveryOptions* Recovery = nullptr;
    int32_t Sheet = -1;
    // The message of the first formula of the rule being read that could not be decoded, and the
    // first cell of the rule's block (0-based, -1 for none), which that message names.
    mutable std::u16string Failure;
    mutable int32_t Row = -1, Column = -1;
};

using TLocalDxfList = std::vector<TRecordPtr<TDXFRecord>>;

// A DXFN block at pos (which moves past it); the data ends where the block must end.
void ReadCfDxfn(TFormatRecordList& formats, std::span<const uint8_t> data, size_t& pos, TDXFRecord& dxf);
// CF body to a rule; its DXF is appended to the local list.
std::unique_ptr<TConditionalFormatRuleDXF> CfRecordToRule(std::span<const uint8_t> body, TLocalDxfList& local,
                                                          const TCfDecodeContext& context);
// CF12 body to a rule, or null for an unknown type.
std::unique_ptr<TConditionalFormatRuleDXF> Cf12RecordToRule(std::span<const uint8_t> body, TLocalDxfList& local,
                                                            const TCfDecodeContext& context);
// A CFEX body's settings onto a rule.
void ApplyCfExToRule(std::span<const uint8_t> body, TConditionalFormatRuleDXF& rule, TLocalDxfList& local,
                     TFormatRecordList& formats);

// The conditional-format records of one sheet section.
class TXlsConditionalFormatLoader {
public:
    explicit TXlsConditionalFormatLoader(TConditionalFormatDXFList& target) : FTarget(target) {}

    // CONDFMT (bodyOffset 0) or CONDFMT12 (12): a new empty block.
    void AddCondFmt(const TxBaseRecord& record, int32_t bodyOffset);
    bool HasBlocks() const { return !FBlockRules.empty(); }
    // A rule of the last block; ignored before any block. A rule of the record that cannot be read
    // whole keeps its place, empty, and the error passes on.
    void AddCF(std::span<const uint8_t> body, const TCfDecodeContext& context);
    // A rule of the block a CFEX announced, else of the last block; discarded without a block.
    void AddCF12(std::span<const uint8_t> body, const TCfDecodeContext& context);
    // A CF (cf12 false) or CF12 record left out (too short for its header): its place in its
    // block stays, empty, as that of a rule that cannot be read whole.
    void AddLeftOutRule(bool cf12);
    // Applied now when its block is known; otherwise kept for the end of the sheet.
    void AddCFEx(std::vector<uint8_t> body, TFormatRecordList& formats);
    // The pending CFEX records, the rules into their blocks, the DXFs into the workbook's list.
    void Finish(TFormatRecordList& formats, TDXFRecordList& workbookDxfs);

private:
    // Applies a CFEX body; false when its block is not known (yet).
    bool ApplyCfEx(std::span<const uint8_t> body, TFormatRecordList& formats);

    struct TBlockRules {
        int32_t Block = 0;
        // In record order; empty where a rule was left out, so that positions stay the file's.
        TConditionalFormatRuleList Rules;
        // The first cell of the block's bounding range (0-based), where its failures are listed.
        int32_t FirstRow = -1, FirstCol = -1;
        // The block's ranges (held by its block in the sheet's list), which its reports name.
        const TRangeValuesList* Ranges = nullptr;
    };
    // Reports a rule of block whose formula could not be decoded; true when it is left out.
    static bool DropUndecodableRule(const TCfDecodeContext& context, const TBlockRules* block);
    TConditionalFormatDXFList& FTarget;
    std::vector<TBlockRules> FBlockRules;
    TLocalDxfList FLocalDxfs;
    std::unordered_map<int32_t, size_t> FBlocksById;
    std::optional<size_t> FNextCf12Target;
    std::vector<std::vector<uint8_t>> FPendingCfEx;
};

// A DV record (body and CONTINUE chain) into a cleared validation. Formulas decode in relative
// mode; texts of one U+0000 read empty.
// With failure, formulas that cannot be decoded are empty and the first one's message goes there.
void LoadDataValidationFromBiff8(const TxBaseRecord& record, TDataValidation& validation,
                                 const TFormulaNameSource* names, TFunctionCache& cache,
                                 std::u16string* failure = nullptr);

} // namespace tabulo
