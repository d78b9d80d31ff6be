/*
 * Builds a chart definition, either from the records of a binary stream or around a ready-made
 * chart space, and keeps the cached cells of its series. Loading turns the flat run of Begin and
 * End records into a tree of nested record lists that share one chart cache. Series values are
 * held per dimension in a list of rows sorted by row number, which the lookups rely on. Reading a
 * dimension fills those rows from the cell records that follow it, Finish then supplies what is
 * absent, and saving writes the rows back in ascending order.
 */
#include "Source/XlsAdapter/Charts/ChartDef.h"

#include <algorithm>

#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

constexpr int32_t EofId = 0x000A;

// An FBI record keeps its own copy of the font scaling: the font it names must not be merged with
// an equal cell font any more.
void DetachFbiFont(const TChartFBIRecord& fbi, TWorkbookGlobals* globals) {
    if (!globals) return;
    const int32_t index = fbi.GetFontIndex();
    // Font index 4 is skipped in the file's numbering, so higher indexes lie one place lower in
    // the list: index 5 is position 4, index 6 is position 5. Position 0 and positions past the
    // end are left untouched.
    const int32_t position = index > 4 ? index - 1 : index;
    if (position > 0 && position < globals->Fonts.Count()) globals->Fonts.SetSearchable(position, false);
}

} // namespace

TChartDef::TChartDef(TWorkbookGlobals* globals)
    : TCoreChartDef(globals), RecordList(TChartRecordList::CreateTopLevel()) {}

TChartDef::~TChartDef() = default;

std::unique_ptr<TChartDef> TChartDef::CreateFromChartSpace(TWorkbookGlobals* globals,
                                                           std::unique_ptr<TSheetChartProps> props,
                                                           std::unique_ptr<TXlsxChartSpace> chartSpace) {
    // Only the chart space and the sheet properties are filled in here; the record list stays as
    // the constructor made it.
    auto def = std::make_unique<TChartDef>(globals);
    def->ChartSpace = std::move(chartSpace);
    def->SheetChartProps = std::move(props);
    return def;
}

void TChartDef::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TChartChartRecord> chart) {
    // ChartRecord is a plain pointer into the record that RecordList owns from the next statement
    // on, so it is valid only while that list keeps the record.
    ChartRecord = chart.get();
    RecordList->Add(TRecordPtr<TBaseRecord>(chart.release()));
    TChartRecordList* current = RecordList.get();
    std::vector<TChartRecordList*> stack;
    int32_t depth = 0;
    for (;;) {
        const int32_t id = loader.NextRecordId();
        // Past the end of the stream the framing answers EOF records of no length for ever: a
        // stream cut short inside the chart leaves it with the records read, its open blocks as
        // they are (the loader tells of the end of the stream).
        if (id == EofId && loader.AtEndOfStream()) break;
        TRecordPtr<TBaseRecord> record = loader.LoadChartRecord(nullptr);
        if (!record) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        if (id == ChartIds::Begin) {
            // A Begin opens the block of the record just before it in the same list. That record
            // must exist, be able to have children and not have any yet.
            auto* owner = current->Count() > 0 ? dynamic_cast<TxChartBaseRecord*>((*current)[current->Count() - 1])
                                               : nullptr;
            if (!owner || owner->Children || depth >= ChartMaxDepth) XlsMessages::RaiseError(TXlsErr::InvalidChart);
            owner->Children = TChartRecordList::CreateNested(current->GetCache());
            // The Begin record becomes the first child and the matching End the last, so the
            // markers stay in the tree along with the content.
            owner->Children->Add(std::move(record));
            stack.push_back(current);
            current = owner->Children.get();
            ++depth;
            continue;
        }
        if (id == ChartIds::End) {
            --depth;
            current->Add(std::move(record));
            // A closed block takes no more records.
            current->ShrinkToFit();
            // The stack holds one parent list per open block, so its size equals depth. An End
            // with no open block brings depth to -1 and must be refused before stack.back()
            // touches an empty stack.
            if (depth < 0) XlsMessages::RaiseError(TXlsErr::InvalidFile);
            current = stack.back();
            stack.pop_back();
            // The End that brings depth back to 0 closes the chart's own block; later records are
            // left for the caller.
            if (depth == 0) break;
            continue;
        }
        // A FBI that could not be read as one is kept as a plain record.
        if (const auto* fbi = id == ChartIds::Fbi ? dynamic_cast<const TChartFBIRecord*>(record.get()) : nullptr)
            DetachFbiFont(*fbi, Globals);
        current->Add(std::move(record));
    }
    // Reached after a complete chart and after a stream cut short alike, but not when an error is
    // raised.
    GetChartCache().FinishLoading();
}

// ---------------------------------------------------------------------------------------------
// Series data

int64_t TChartCellList::CellCount() const {
    int64_t n = 0;
    for (const auto& [row, cells] : FRows) n += cells->Count();
    return n;
}

namespace {

// Finds the first entry whose row is not below the one asked for, by binary search, so the rows
// must be in ascending order. Taking the container as auto& serves both const and mutable callers.
auto RowLowerBound(auto& rows, int32_t row) {
    return std::lower_bound(rows.begin(), rows.end(), row, [](const auto& entry, int32_t r) { return entry.first < r; });
}

} // namespace

const TChartCellRecordList* TChartCellList::Row(int32_t row) const {
    auto it = RowLowerBound(FRows, row);
    return it != FRows.end() && it->first == row ? it->second.get() : nullptr;
}

// Keeps FRows ascending with one entry per row, whatever order the cells arrive in. A negative row
// is refused.
void TChartCellList::AddCell(int32_t row, TCell cell) {
    if (row < 0) throw ERangeError();
    // Caches come row by row: the last row is the usual place.
    auto it = FRows.end();
    if (FRows.empty() || FRows.back().first < row) {
        it = FRows.insert(FRows.end(), {row, std::make_unique<TChartCellRecordList>()});
    } else {
        // The last row is at least the one wanted here, so the search cannot return end() and
        // reading it->first is valid.
        it = RowLowerBound(FRows, row);
        if (it->first != row) it = FRows.insert(it, {row, std::make_unique<TChartCellRecordList>()});
    }
    it->second->Append(cell);
    // This is the highest row plus one, not the number of stored rows: cells in rows 0 and 7 alone
    // give 8.
    FRowCount = std::max(FRowCount, row + 1);
}

int64_t TChartCellList::CountInColumn(int32_t col) const {
    int64_t n = 0;
    for (const auto& [row, cells] : FRows)
        for (const TCell& c : *cells)
            if (c.GetCol() == col) ++n;
    return n;
}

// Takes cell records for as long as the next id is one of the four accepted; the first other id
// ends the run with its record still unread.
void TChartSIIndexRecord::ReadCells(TBaseRecordLoader& loader) {
    for (;;) {
        const int32_t id = loader.NextRecordId();
        if (id != 0x0201 && id != 0x0203 && id != 0x0204 && id != 0x0205) return;
        TRCX rcx;
        TRecordPtr<TBaseRecord> value = loader.ReadCellRecord(&rcx);
        auto* cell = dynamic_cast<TBaseRowColRecord*>(value.get());
        if (!cell) return;
        // The cast pointer refers to the same object, so value must give up ownership before a new
        // TRecordPtr takes it, or the record would be deleted twice.
        value.release();
        Cells.AddCell(rcx.Row, TCell::Create(rcx.Col, rcx.XF, TRecordPtr<TBaseRowColRecord>(cell)));
    }
}

void TChartSIIndexRecord::SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t) const {
    // The length of 2 covers the Dimension word alone; the cells follow as records of their own.
    writer.WriteHeader(static_cast<uint16_t>(RecordId), 2);
    writer.WriteWord(Dimension);
    Cells.SaveToStream(writer, saveData);
}

// The 6 bytes are a 4-byte record header plus the 2-byte Dimension, and must stay in step with
// what SaveToStream writes.
int32_t TChartSIIndexRecord::TotalSize() const { return AddSizeChecked(6, Cells.TotalSize()); }

void TChartCellList::SaveToStream(IDataStream& writer, const TSaveData& saveData) const {
    for (const auto& [row, cells] : FRows) cells->SaveToStream(writer, saveData, row);
}

int64_t TChartCellList::TotalSize() const {
    int64_t n = 0;
    for (const auto& [row, cells] : FRows) n += cells->TotalSize();
    return n;
}

// Searches by the stored number, not by position, since the records may stand in any order. Null
// entries are skipped, and an absent dimension gives nullptr.
const TChartSIIndexRecord* TSeriesData::Dimension(int32_t dimension) const {
    for (const auto& r : SIIndexes)
        if (r && r->Dimension == dimension) return r.get();
    return nullptr;
}

void TSeriesData::Finish() {
    if (!Range.HasValue) Range = TSeriesRange{true, 0, 0, 0, 0};
    // Missing dimensions are appended at the end: a series with only dimension 2 ends up in the
    // order 2, 1, 3. With three or more entries nothing is added.
    if (SIIndexes.Count() < 3)
        for (uint16_t d = 1; d <= 3; ++d)
            if (!Dimension(d)) SIIndexes.Add(MakeRecord<TChartSIIndexRecord>(d));
    SIIndexes.ShrinkToFit();
    for (const auto& r : SIIndexes)
        if (r) r->Cells.ShrinkToFit();
}

} // namespace tabulo
