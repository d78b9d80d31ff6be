// Sheet record bodies as a file could hold them, read into their models and written back. The
// first byte chooses the record: 0 MERGECELLS (also a merge, unmerge and query pass), 1 HLINK,
// 2 HLINKTOOLTIP, 3 FEAT, 4 FEATHDR, 5 FILESHARING, 6 a range list and its edit adaptation,
// 7 protected-range names; the rest is the body.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/HyperLinks.h"
#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"

using namespace tabulo;

namespace {

// Ranges are written only when they read back as they were; a mismatch is a finding.
void Check(bool ok) {
    // A trap ends the process at once, so the catch handlers below cannot swallow a mismatch the
    // way they swallow a library error.
    if (!ok) __builtin_trap();
}

// Reads a little-endian word, so bytes 34 12 give 0x1234. If either byte lies past the end the
// result is 0, which lets short bodies through without a length test by the caller.
uint16_t Word(std::span<const uint8_t> b, size_t at) { return at + 1 < b.size() ? uint16_t(b[at] | (b[at + 1] << 8)) : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to choose by, and size - 1 would wrap around.
    if (size < 1) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    TMemoryDataStream out;
    try {
        switch (data[0] % 8) {
        case 0: {
            TMergedCellList list;
            LoadMergedCells(TxBaseRecord(0x00E5, bytes), list);
            list.SaveToStream(out);
            // Four bytes describe one merge. An incomplete last group is dropped, and the limit of
            // 64 bytes allows at most 16 merges.
            for (int32_t i = 0; i + 3 < int32_t(body.size()) && i < 64; i += 4) {
                const int32_t r = body[i], c = body[i + 1];
                // The fourth byte gives the extent: its low three bits add columns and its top
                // three bits add rows. 0x45 reaches 5 columns and 2 rows further.
                list.MergeCells(r, c, body[i + 2] & 1, c + (body[i + 3] & 7), r + (body[i + 3] >> 5));
                list.CellMergedBounds(body[i + 3], body[i]);
                if (body[i + 2] & 2) list.UnmergeAllInRange(r, c, body[i + 2] >> 7, c + 2, r + 2);
            }
            break;
        }
        case 1: {
            auto link = THLinkRecord::CreateFromBiff(body);
            // A link with reversed bounds is left out of the round trip, as is one that could not
            // be read.
            if (!link || link->FirstRow > link->LastRow || link->FirstCol > link->LastCol) break;
            link->SaveToStream(out, TSaveData{}, 0);
            // The saved bytes start with the record's id and length, four bytes that
            // CreateFromBiff does not expect.
            auto back = THLinkRecord::CreateFromBiff(std::span<const uint8_t>(out.Data()).subspan(4));
            Check(back && back->GetHyperLink() == link->GetHyperLink() && back->GetRange() == link->GetRange());
            THLinkList list;
            // The list takes the link over here, so the comparison above has to come first.
            list.Add(std::move(link));
            list.ForEachInRange(TXlsCellRange::Create(0, 0, Word(body, 0), Word(body, 4)), body.size() & 1,
                                [](const THLinkRecord&) {});
            break;
        }
        case 2:
            if (auto text = TScreenTipRecord::TextFromBiff(body)) TScreenTipRecord::Write(out, *text, TExcelRange(0, 1, 0, 1));
            break;
        case 3:
            if (auto range = ReadProtectedRange(body)) {
                WriteProtectedRange(out, *range);
                auto back = ReadProtectedRange(std::span<const uint8_t>(out.Data()).subspan(4));
                Check(back.has_value() && back->Ranges == range->Ranges && back->Name == range->Name);
                TProtectedRangeList list;
                list.Add(*range);
            }
            break;
        case 4: {
            auto header = CreateFeatHdr(0x0867, bytes);
            if (auto* protect = dynamic_cast<TSheetProtectRecord*>(header.get())) {
                TSheetProtection p;
                // The cast pointer is the object header still owns. It passes to p and header lets
                // go of it, otherwise both would delete it.
                p.SheetProtectFeature.reset(protect);
                header.release();
                const TSheetProtectionOptions o = p.GetOptions();
                p.SetOptions(o);
                Check(p.GetOptions().SortCellRange == o.SortCellRange);
                p.SaveFeatures(out, TSaveData{});
            }
            break;
        }
        case 5:
            if (TFileSharingRecord::IsReadable(body)) {
                TFileSharingRecord sharing(0x005B, bytes);
                TFileSharingRecord::CreateFromValues(sharing.GetReadOnlyRecommended(), true, sharing.GetUserName(),
                                                     VerifierText(sharing.GetVerifier()))
                    ->SaveToStream(out, TSaveData{}, 0);
            }
            break;
        case 6: {
            TxBaseRecord record(0x01B0, bytes);
            const TxBaseRecord* at = &record;
            int32_t position = 0;
            // The low three bits of the body's length set the three flags, so a length of 5 gives
            // true, false, true.
            TRangeValuesList list(513, body.size() & 1, body.size() & 2, body.size() & 4, false);
            list.LoadFromBiff8(at, position);
            // The modulo keeps the block near the origin: words 70 and 18 give 6 to 9 and 2 to 4.
            const TXlsCellRange block = TXlsCellRange::Create(Word(body, 0) % 64, Word(body, 2) % 16,
                                                              Word(body, 0) % 64 + 3, Word(body, 2) % 16 + 2);
            // Each edit works on what the previous one left, while the block itself stays where it
            // is.
            list.InsertCells(block, 1, 0);
            list.DeleteCells(block, 0, 1);
            list.MoveCells(block, 7, 5);
            list.InsertAndCopyCells(block, 20, 2, 2, 0);
            list.RemoveRange(block);
            // TExcelRange takes both rows and then both columns, unlike the corner order of Create
            // above.
            list.AddMerged(std::make_unique<TExcelRange>(block.Top, block.Bottom, block.Left, block.Right));
            for (int32_t i = 0; i < list.RecordCount(); ++i) list.SaveRangesToStream(out, i);
            break;
        }
        default: {
            TProtectedRangeList list;
            std::u16string name;
            for (size_t i = 0; i + 1 < body.size(); i += 2) {
                const char16_t c = char16_t(body[i] | (body[i + 1] << 8));
                // A bar closes a name, so "A|B" adds only A, and two bars in a row add an empty
                // name.
                if (c != u'|') {
                    name += c;
                    continue;
                }
                TProtectedRange r;
                r.Name = name;
                name.clear();
                // Caught inside the loop, so one refused name does not keep the later ones from
                // being tried against the same list.
                try {
                    list.Add(r);
                } catch (const ETabuloCoreException&) {
                }
            }
            break;
        }
        }
    } catch (const Exception&) {
        // Refusing bad input with the library's errors is the expected outcome.
    }
    return 0;
}
