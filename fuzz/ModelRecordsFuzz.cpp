// Model records built from hostile bytes: the input is cut into records (u16 id, u16 length,
// body, as in a workbook stream); every record the model reads is built, queried, saved and
// copied, and the column runs get the operations a COLINFO-driven sheet applies. Exceptions of
// the library are expected; crashes, leaks and undefined behaviour are not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/ColInfo.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/RowRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"

using namespace tabulo;

namespace {

// Hands each index back unchanged, so this map filters nothing that a ROW record's bytes contain.
class TIdentityMap : public ICellXFMap {
public:
    int32_t GetCellXFIndex(int32_t fileXF) const override { return fileXF; }
};

// Reads two bytes, low byte first: 7D 00 gives 0x007D. There is no bounds check, so the caller
// must know that both bytes exist.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Swallows only the library's Exception. An exception of another type still escapes and ends the
// run as a finding. A throw skips the rest of the lambda, so independent steps belong in separate
// calls.
template <class F>
void Try(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

// Saving, sizing and cloning share one Try, so a save that throws also skips the other two. The
// clone dies at the end of the lambda, which exercises its destructor next to the original's.
void Save(const TBaseRecord& r, TMemoryDataStream& out) {
    Try([&] {
        r.SaveToStream(out, TSaveData{}, 0);
        (void)r.TotalSize();
        auto copy = TBaseRecord::Clone(&r, nullptr);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // These objects live across the whole input, so a record acts on the state that earlier ones
    // left, and the order of records matters.
    TBoundSheetList directory;
    TWindow window;
    TColInfoRleList columns(16384);
    TIdentityMap map;
    TMemoryDataStream out;

    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint16_t id = Word(data + pos);
        const size_t len = Word(data + pos + 2);
        // A length past the end is cut to what is left; the loop condition keeps the subtraction
        // from wrapping. With 10 bytes of input and a length of 0xFFFF at position 0, avail is 6
        // and the next position is 10, which ends the loop.
        const size_t avail = std::min(len, size - pos - 4);
        const std::vector<uint8_t> body(data + pos + 4, data + pos + 4 + avail);
        // Moves on by at least the 4 header bytes, so a record of length zero cannot stall the
        // loop.
        pos += 4 + avail;

        switch (id) {
        case TBoundSheetRecord::RecordId:
            Try([&] {
                auto r = TBoundSheetRecord::CreateFromBiff(body);
                Save(*r, out);
                // Comes after Save because the move gives the record away; a body that fails to
                // parse never reaches the directory.
                directory.Add(std::move(r));
            });
            break;
        case TTabIdRecord::RecordId:
            // Runs outside Try, so even a library exception from it ends the run, while the
            // insertion below may throw.
            directory.LoadTabIds(TTabIdRecord(id, body));
            Try([&] { directory.InsertSheet(0, 0, u"Sheet"); });
            break;
        case TRowRecord::RecordId:
            Try([&] {
                // The body's length also selects the variant: 16 bytes give no map and the
                // arguments 0 and 1 below, 17 bytes give the map and 1 and 2.
                auto r = TRowRecord::CreateFromBiff(body, body.size() % 2 ? &map : nullptr);
                r->UpdateOutlineState(body.size() % 8, 1 + body.size() % 2, true);
                r->SaveRow(out, TSaveData{}, 0, 256, 1);
            });
            break;
        case 0x007D: // COLINFO: first, last, width, xf, options
            // The five words read below take exactly ten bytes; a shorter body is ignored.
            if (body.size() >= 10) {
                const int32_t first = Word(body.data()), last = Word(body.data() + 2);
                // The constructor takes the words in another order than the file: options from
                // offset 8, xf from 6, width from 4, and the last column at the end.
                columns.AddRun(std::make_unique<TColInfo>(first, true, Word(body.data() + 8), Word(body.data() + 6),
                                                          Word(body.data() + 4), last));
                // The length picks the operation applied after the run is added: 10 bytes reach
                // case 4, 12 bytes case 0.
                switch (body.size() % 6) {
                case 0: columns.ClearRange(last, first); break;
                case 1: columns.InsertRange(first, last % 64); break;
                // The modulo keeps the second argument small, 0 to 63 here and 1 to 64 for the
                // deletion: a last of 130 gives 2 and 3.
                case 2: columns.DeleteRange(first, last % 64 + 1); break;
                case 3: columns.MoveItem(first, last); break;
                case 4:
                    // The first callback builds a new run for the columns f to l, the second
                    // raises the outline level of an existing one in place.
                    columns.ApplyToRange(
                        first, last, [](int32_t f, int32_t l) { return std::make_unique<TColInfo>(f, false, 0, 0, 2340, l); },
                        [](TColInfo& c) { c.SetOutlineLevel(c.GetOutlineLevel() + 1); });
                    break;
                default: columns.CopyItem(last, first); break;
                }
            }
            break;
        case TGutsRecord::RecordId:
            Try([&] {
                TGutsRecord g(id, body, nullptr);
                g.SetRowLevels(g.GetRowLevels());
                g.SetColLevels(g.GetColLevels());
                Save(g, out);
            });
            break;
        case TDefaultRowHeightRecord::RecordId:
            Try([&] {
                TDefaultRowHeightRecord d(id, body, nullptr);
                d.SetHeight(d.GetHeight() * 2);
                Save(d, out);
            });
            break;
        case TWindow2Record::Biff8Id:
            Try([&] {
                // If parsing throws, the assignment does not happen and the window keeps the
                // record it had.
                window.Window2 = TWindow2Record::CreateFromData(id, body);
                // Only a body of exactly 10 bytes is marked as a chart sheet's, so the input's
                // length decides which kind is tried.
                window.Window2->IsChartSheet = body.size() == 10;
                window.Window2->SetHideZeros(!window.Window2->GetHideZeros());
            });
            break;
        case TPaneRecord::Biff8Id:
            Try([&] {
                window.Pane = TPaneRecord::CreateFromData(id, body);
                window.Pane->FixActivePane();
                window.Pane->ShiftFrozenPanes(TXlsCellRange::Create(0, 0, 3, 16383), 2, true, 0);
            });
            break;
        case TSCLRecord::RecordId:
            // Stored before the zoom is queried, so a record whose zoom throws still takes part in
            // the final save and clone.
            window.Scl = MakeRecord<TSCLRecord>(id, body);
            Try([&] { (void)window.Scl->GetZoom(); });
            break;
        case TPlvRecord::RecordId:
            window.Plv = MakeRecord<TPlvRecord>(id, body);
            Try([&] { window.Plv->SetShowWhiteSpace(!window.Plv->GetShowWhiteSpace()); });
            break;
        case TBiff8SelectionRecord::RecordId:
            window.Selection.LoadRecord(MakeRecord<TBiff8SelectionRecord>(id, body));
            break;
        case TWindow1Record::RecordId:
            Try([&] {
                TWindow1Record w(id, body);
                Save(w, out);
                w.SetActiveSheet(w.GetActiveSheet() + 1);
            });
            break;
        case TRecalcIdRecord::RecordId: {
            TRecalcIdRecord r(id, body);
            // The cast keeps the result within 32 bits: 0xFFFFFFFF goes to 0.
            r.SetEngineId(static_cast<uint32_t>(r.GetEngineId() + 1));
            Save(r, out);
            break;
        }
        case TBookExtRecord::RecordId:
            Try([&] {
                TBookExtRecord b(id, body);
                b.SetShowInkAnnotation(!b.GetShowInkAnnotation());
                b.SetFilterPrivacy(!b.GetFilterPrivacy());
            });
            break;
        default: {
            // An id without a case of its own is still saved and cloned, as a raw record.
            TxBaseRecord raw(id, body);
            Save(raw, out);
            break;
        }
        }
        // Checked after each record, so the output kept between records stays within 1 MiB however
        // long the input is.
        if (out.Data().size() > (1u << 20)) out.Clear();
    }

    // Separate Try calls, so that a window that fails to save is still cloned and the directory is
    // still written.
    Try([&] { window.SaveToStream(out, TSaveData{}, false); });
    Try([&] { (void)window.Clone(nullptr); });
    Try([&] { directory.SaveToStream(out, TSaveData{}); });
    for (int32_t i = 0; i < directory.Count(); ++i) (void)directory.SheetNames.TryGetIndex(directory.BoundSheets[i]->Name);
    // The runs stay sorted and apart whatever was done to them.
    int32_t prevLast = -1;
    // Starting from -1 lets the first run begin at column 0. Runs 0-3 and 4-7 pass; 0-3 and 3-5
    // trap, because the second starts on a column already covered.
    for (const auto& run : columns) {
        if (run->First > run->Last || run->First <= prevLast) __builtin_trap();
        prevLast = run->Last;
    }
    return 0;
}
