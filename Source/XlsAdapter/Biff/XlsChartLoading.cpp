// The BIFF8 loader's part in loading chart sections: the chart-sheet records of the dispatcher,
// the hand-over of a CHART record to the chart definition, and embedded chart substreams.
#include <algorithm>
#include <utility>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/RestoreOnExit.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartRecords.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

constexpr int32_t PaletteId = 0x0092, PrintSizeId = 0x0033;
// The records that open and close a substream.
constexpr int32_t SubstreamBofId = 0x0809, SubstreamEofId = 0x000A;
// Embedded charts inside the drawings of embedded charts: real files have none, and each level
// holds a section on the stack.
constexpr int32_t MaxChartNesting = 8;
// The walk of a chart's frame: the lengths it tries at records whose length is off their fields
// (one deep each), and the headers it reads in all.
constexpr int32_t MaxChartFrameBranches = 6, MaxChartFrameSteps = 200000;

// Reports the series links of a chart just read that the decoder could not read, at the sheet
// that shows the chart (a chart sheet, or the sheet of an embedded chart), and forgets them.
// chartName names the chart ("the chart of drawing object 3").
void ReportUnreadChartLinks(TChartCache& chart, const TRecoveryOptions& recovery, int32_t sheet,
                            const std::u16string& chartName) {
    // A series' links come in the order name, values, categories, bubbles: the values links
    // counted so far number the series.
    int32_t series = 0;
    for (int32_t i = 0; i < chart.AIs.Count(); ++i) {
        TChartAIRecord* link = chart.AIs[i];
        if (link && link->LinkId == TChartAIRecord::LinkValues) ++series;
        if (!link || !link->UnreadFormula) continue;
        static constexpr const char16_t* Kinds[] = {u"name", u"values", u"categories", u"bubble sizes"};
        const int32_t number = link->LinkId == TChartAIRecord::LinkName ? series + 1 : std::max(series, 1);
        TUndecodableFormulaPlace place;
        place.Sheet = sheet;
        place.Where = u"The " + std::u16string(Kinds[link->LinkId & 3]) + u" link of series " +
                      Int32ToString(number) + u" of " + chartName;
        place.Kept = u"The chart series keeps its cached values without that link.";
        place.At = link->UnreadAt;
        ReportUndecodableFormula(recovery, place, *link->UnreadFormula);
        link->UnreadFormula.reset();
    }
}

// The SERIES records of a chart's record tree.
int32_t CountChartSeries(const TChartRecordList& list) {
    int32_t n = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const auto* record = dynamic_cast<const TChartBaseRecord*>(list[i]);
        if (!record) continue;
        if (record->GetId() == ChartIds::Series) ++n;
        if (record->Children) n += CountChartSeries(*record->Children);
    }
    return n;
}

// The SERPARENT that names a series' parent: the last of its block, as the series cache links them.
const TBaseRecord* SeriesParentRecord(const TChartSeriesRecord& series) {
    if (!series.Children) return nullptr;
    for (int32_t k = series.Children->Count() - 1; k >= 0; --k) {
        const TBaseRecord* r = (*series.Children)[k];
        if (r && r->GetId() == ChartIds::SerParent) return r;
    }
    return nullptr;
}

} // namespace

void TXlsRecordLoader::CheckChartRecordValues(int32_t id, int64_t position, const TBaseRecord& record) {
    if (id == ChartIds::AxisLineFormat) {
        const auto* line = dynamic_cast<const TChartAxisLineFormatRecord*>(&record);
        // 0 the axis line, 1 and 2 the major and minor gridlines, 3 the walls or floor.
        if (!line || line->Data.size() < 2 || line->LineId() <= 3) return;
        const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(line->LineId()))};
        ReportRecord(id, position,
                     StringFormatInvariant(u": it names line {0}, which is none of an axis's lines: the line format "
                                           u"after it is kept and draws no line of the chart",
                                           args, 0));
    } else if (id == ChartIds::ObjectLink) {
        const auto* link = dynamic_cast<const TChartObjectLinkRecord*>(&record);
        if (!link || link->Data.size() < 2) return;
        // The chart title, the value, category and series axes, a series or point, display units.
        switch (link->LinkObject()) {
        case 1: case 2: case 3: case 4: case 7: case 12: return;
        default: break;
        }
        const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(link->LinkObject()))};
        ReportRecord(id, position,
                     StringFormatInvariant(u": it links its text to object {0}, which is no part of a chart: the text "
                                           u"is kept and labels nothing",
                                           args, 0));
    } else if (id == ChartIds::SerParent) {
        FSeriesParentsRead.emplace_back(&record, position);
    }
}

void TXlsRecordLoader::CheckSeriesParents(const TChartDef& def) {
    if (FSeriesParentsRead.empty()) return;
    const TChartCache& cache = def.GetChartCache();
    const int32_t total = CountChartSeries(*def.RecordList);
    // The series left in the cache are those no parent took: one whose block names a parent names
    // none the chart has (or itself).
    for (int32_t i = 0; i < cache.Series.Count(); ++i) {
        const TBaseRecord* parent = SeriesParentRecord(*cache.Series[i]);
        const auto* raw = dynamic_cast<const TxBaseRecord*>(parent);
        if (!raw || raw->Data.size() < 2) continue;
        for (const auto& [record, position] : FSeriesParentsRead) {
            if (record != parent) continue;
            const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(raw->GetWord(0))), TMessageArg(total)};
            ReportRecord(ChartIds::SerParent, position,
                         StringFormatInvariant(u": it names series {0} as the parent of its series, and the chart's "
                                               u"{1} series hold no such other one: the series stands as one of its own",
                                               args, 1));
        }
    }
    FSeriesParentsRead.clear();
}

void TXlsRecordLoader::CheckCachedValue(int32_t id, int64_t position) {
    if (FBody.size() < 4 || (id != 0x0201 && id != 0x0203 && id != 0x0204 && id != 0x0205)) return;
    // A cached value stands in the column of its series.
    const int32_t series = LoadUInt16LE(FBody.data() + 2);
    if (series < FCachedSeriesCount) return;
    const TMessageArg args[] = {TMessageArg(series + 1), TMessageArg(FCachedSeriesCount)};
    ReportRecord(id, position,
                 StringFormatInvariant(u": it caches a value of series {0}, and its chart has {1} series: the value is "
                                       u"kept and no series shows it",
                                       args, 1));
}

bool TXlsRecordLoader::LoadChartSheetRecord(TSheet& sheet, int32_t id, TRecordPtr<TContinueRecord>& chain) {
    auto* chart = dynamic_cast<TTbuChart*>(&sheet);
    if (id == ChartIds::Chart) {
        if (!chart) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        FSeriesParentsRead.clear();
        chart->ChartDef->LoadFromStream(*this, MakeRecord<TChartChartRecord>(id, FBody, std::move(chain)));
        CheckSeriesParents(*chart->ChartDef);
        const int32_t at = GetSheetIndex();
        const std::u16string sheetName = at >= 0 && at < Globals().SheetDirectory.Count()
                                             ? u"\"" + Globals().GetSheetName(at) + u"\""
                                             : Int32ToString(at + 1);
        const std::u16string chartName =
            FChartNesting == 0 ? u"the chart sheet " + sheetName
            : FChartObjectId >= 0
                ? u"the chart of drawing object " + Int32ToString(FChartObjectId) + u" on sheet " + sheetName
                : u"an embedded chart on sheet " + sheetName;
        ReportUnreadChartLinks(chart->ChartDef->GetChartCache(), Globals().References.Recovery, GetSheetIndex(),
                               chartName);
        return true;
    }
    if (!chart) return false;
    auto keep = [&](TRecordPtr<TxBaseRecord>& slot) {
        slot = MakeRecord<TxBaseRecord>(id, FBody, std::move(chain));
        return true;
    };
    switch (id) {
    case PaletteId: return keep(chart->Palette);
    case ChartIds::ClrtClient: return keep(chart->ClrtClient);
    case ChartIds::ChartFrtInfo: return keep(chart->FrtInfo);
    case ChartIds::SxViewLink: return keep(chart->SxViewLink);
    case ChartIds::PivotChartBits: return keep(chart->PivotChartBits);
    case ChartIds::SBaseRef: return keep(chart->SBaseRef);
    case ChartIds::CrtMlFrt:
        chart->ChartUnknown.Add(MakeRecord<TCrtMlFrtRecord>(id, CopyByteArray(FBody), std::move(chain)));
        return true;
    case ChartIds::Units:
        chart->Units = GetWordOrZero(FBody);
        return true;
    case ChartIds::SIIndex: {
        auto record = MakeRecord<TChartSIIndexRecord>(GetWordOrZero(FBody));
        TChartSIIndexRecord& added = *record;
        chart->SeriesData->SIIndexes.Add(std::move(record));
        const TChartDef* def = chart->ChartDef.IfCreated();
        const TRestoreOnExit cached(FCachedSeriesCount, def ? CountChartSeries(*def->RecordList) : 0);
        added.ReadCells(*this);
        return true;
    }
    case PrintSizeId:
        // The record stays with the section's other records.
        chart->PrintSize = GetWordOrZero(FBody);
        return false;
    default:
        return false;
    }
}

TRecordPtr<TEOFRecord> TXlsRecordLoader::SectionEof(TRecordPtr<TContinueRecord> chain) {
    auto eof = MakeRecord<TEOFRecord>();
    // The EOF of an embedded chart may carry the drawing data of the next object.
    TSheet* sheet = Dispatcher().CurrentSheet();
    if (chain && sheet && sheet->IsChart()) eof->Continue = std::move(chain);
    if (FChartNesting > 0) FChartEofAt = FRecordPosition;
    return eof;
}

void TXlsRecordLoader::RaiseChartOverrun(int32_t id, int64_t position) {
    const TMessageArg args[] = {TMessageArg(FSectionEnd)};
    RaiseForRecord(ETabuloXlsAdapterException(
                       XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) +
                           StringFormatInvariant(u": a record runs past stream position {0}, where the chart's "
                                                 u"substream ends",
                                                 args, 0),
                       static_cast<int32_t>(TXlsErr::ErrorReadingRecord)),
                   id, position);
}

TXlsRecordLoader::TChartFrameStep TXlsRecordLoader::WalkChartFrame(
    int64_t at, int32_t depth, int64_t limit, int32_t branches, int32_t& steps,
    std::vector<std::pair<std::pair<int64_t, int32_t>, TChartFrameStep>>& seen) {
    const TRecordGroup own = IsBiff8() ? TRecordGroup::Biff8 : TRecordGroup::Biff5;
    const int32_t generation = IsBiff8() ? 8 : 5;
    // Whether a record of a kind the chart may hold begins at a place (its length is checked as it
    // is walked).
    auto recordAt = [&](int64_t place) {
        uint16_t id = 0, size = 0;
        if (place + 4 > limit || !FStream.PeekHeader(place, id, size) || size > TBiffRecordHeader::MaxRecordSize)
            return false;
        if (IsContinueId(id)) return true;
        const TRecordLengthRule* rule = FindRecordLengthRule(id, TRecordGroup::Chart);
        if (!rule) rule = FindRecordLengthRule(id, own);
        return rule && RecordHeldInChart(id);
    };
    int32_t damage = 0;
    std::vector<uint8_t> body;
    while (depth > 0) {
        uint16_t id = 0, size = 0, next = 0, nextSize = 0;
        if (++steps > MaxChartFrameSteps || at + 4 > limit || !FStream.PeekHeader(at, id, size) ||
            size > TBiffRecordHeader::MaxRecordSize)
            return {};
        const TRecordLengthRule* rule = FindRecordLengthRule(id, TRecordGroup::Chart);
        if (!rule) rule = FindRecordLengthRule(id, own);
        const int64_t stated = at + 4 + size;
        const bool continued = FStream.PeekHeader(stated, next, nextSize) && IsContinueId(next);
        int32_t fields = -1;
        if (!rule || !RecordHeldInChart(id)) {
            // A kind no chart holds: a walk astray meets such ids at nearly every header.
            ++damage;
        } else if ((rule->Counted || size < rule->Least || (rule->Most != 0xFFFF && size > rule->Most)) &&
                   !continued) [[unlikely]] {
            // Not past the limit: a body the stream's end cuts is told as the record is read.
            FStream.ReadRecordAs(at, static_cast<uint16_t>(std::min<int64_t>(size, limit - at - 4)), body);
            fields = MeasureFields(id, generation, body, false, true).Fields;
            // A kind of the sheets of an older generation is measured by its rule alone.
            if (fields < 0 && !rule->Counted && (size < rule->Least || size > rule->Most))
                fields = size < rule->Least ? rule->Least : rule->Most;
        }
        const int32_t after = depth + (id == SubstreamBofId ? 1 : 0) - (id == SubstreamEofId ? 1 : 0);
        // The chart's last EOF is followed by a record of the section around it.
        const bool leads = after == 0 ? stated + 4 <= limit : recordAt(stated);
        if (fields >= 0 || !leads) [[unlikely]] {
            const std::pair<int64_t, int32_t> key(at, depth);
            for (const auto& [place, step] : seen)
                if (place == key) return step.End >= 0 ? TChartFrameStep{step.End, damage + step.Damage} : TChartFrameStep{};
            if (branches <= 0) {
                if (!leads) return {};
                ++damage;
            } else {
                // The stated length, the fields', and the lengths a damaged length field most often
                // hides (a few bytes off, half or twice it) walked on: the frame is the one whose
                // records keep their lengths, the stated one where they keep them as well.
                // On a tie the fields' length goes first: the records it took in stand whole after
                // them (a BEGIN of no body swallowed leaves the next header where it stood).
                const int32_t held = size;
                const int32_t lengths[] = {fields, held, held + 1, held - 1, held + 2, held - 2, held + 4, held - 4,
                                           held * 2, held * 2 + 1};
                TChartFrameStep chosen;
                for (size_t k = 0; k < std::size(lengths); ++k) {
                    const int32_t length = lengths[k];
                    if (length < 0 || length > TBiffRecordHeader::MaxRecordSize ||
                        std::find(lengths, lengths + k, length) != lengths + k)
                        continue;
                    const int64_t place = at + 4 + length;
                    const bool asStated = length == held;
                    if (!asStated && (after == 0 ? place + 4 > limit : !recordAt(place))) continue;
                    TChartFrameStep step = WalkChartFrame(place, after, limit, branches - 1, steps, seen);
                    // A length read otherwise than stated, or an off one read as stated, is a damage.
                    if (!asStated || fields >= 0 || !leads) ++step.Damage;
                    if (step.End < 0 || (chosen.End >= 0 && step.Damage >= chosen.Damage)) continue;
                    chosen = step;
                    chosen.Length = asStated ? -1 : length;
                }
                chosen.Fields = fields;
                seen.emplace_back(key, chosen);
                if (chosen.End < 0) return {};
                return {chosen.End, damage + chosen.Damage};
            }
        }
        at = stated;
        depth = after;
    }
    // The section goes on there with one of its own records (an embedded chart is never its last),
    // or with one of a kind no reader knows that the section's records follow.
    uint16_t next = 0, size = 0;
    if (at + 4 > limit || !FStream.PeekHeader(at, next, size) || next == SubstreamBofId ||
        (next >= ChartIds::Units && next <= 0x10FF) ||
        !(RecordFitsAt(FStream, at, limit, RecordGroupBit(own)) ||
          (!FindRecordLengthRule(next, own) && RecordFitsAt(FStream, at + 4 + size, limit, RecordGroupBit(own)))))
        return {};
    return {at, damage};
}

int64_t TXlsRecordLoader::EmbeddedChartEnd(int64_t from) {
    FChartLengthsFound.clear();
    FChartFrameFound = false;
    if (FStream.HeaderMadeUp()) return -1;
    const int64_t limit = FSectionEnd >= 0 ? std::min(FSectionEnd, FOle.StreamSize()) : FOle.StreamSize();
    std::vector<std::pair<std::pair<int64_t, int32_t>, TChartFrameStep>> seen;
    int32_t steps = 0;
    const TChartFrameStep walk = WalkChartFrame(from, 1, limit, MaxChartFrameBranches, steps, seen);
    int64_t end = walk.End;
    if (end >= 0 && !seen.empty()) {
        // The lengths the frame takes otherwise than stated, along the path it chose.
        int64_t at = from;
        int32_t depth = 1;
        while (depth > 0 && at < end) {
            uint16_t id = 0, size = 0;
            if (!FStream.PeekHeader(at, id, size)) break;
            int32_t length = size;
            for (const auto& [place, step] : seen)
                if (place.first == at && place.second == depth && step.Length >= 0) {
                    FChartLengthsFound.push_back({at, size, step.Length, step.Fields});
                    length = step.Length;
                }
            depth += (id == SubstreamBofId ? 1 : 0) - (id == SubstreamEofId ? 1 : 0);
            at += 4 + length;
        }
    }
    if (end >= 0 && walk.Damage > 0) [[unlikely]] {
        // A frame that met damage ends where the section's records keep their frame after it, and
        // at the first EOF where they do: one further on went astray past it.
        const int64_t found = FindChartEnd(from);
        if (found >= 0 && (found < end || !SectionFrameHoldsFrom(end))) {
            FChartLengthsFound.clear();
            end = found;
        }
    }
    FStream.SeekTo(from);
    FChartFrameFound = end >= 0;
    if (end >= 0) [[likely]]
        return end;
    return FindChartEnd(from);
}

int64_t TXlsRecordLoader::PassedChartEnd(int64_t bofAt) {
    const int32_t OldBofFields = IsBiff8() ? 16 : 8;
    uint16_t id = 0, size = 0;
    if (FStream.HeaderMadeUp() || !FStream.PeekHeader(bofAt, id, size)) return -1;
    int64_t end = EmbeddedChartEnd(bofAt + 4 + size);
    bool whole = FChartFrameFound && FChartLengthsFound.empty();
    int32_t bofLength = size;
    if (!FChartFrameFound && size != OldBofFields) {
        const int64_t again = EmbeddedChartEnd(bofAt + 4 + OldBofFields);
        if (FChartFrameFound) {
            end = again;
            bofLength = OldBofFields;
        }
    }
    FStream.SeekTo(bofAt);
    if (end < 0 || whole) return end;
    const TMessageArg args[] = {TMessageArg(bofAt), TMessageArg(end), TMessageArg(int32_t{size}),
                                TMessageArg(OldBofFields)};
    std::u16string text = StringFormatInvariant(
        u"the records of the chart substream that begins with the BOF record (0x0809) at stream position {0} lose "
        u"their frame",
        args, 3);
    if (bofLength != size)
        text += StringFormatInvariant(u" (its BOF states {2} bytes where its fields take {3})", args, 3);
    else if (uint16_t damaged = 0, stated = 0;
             !FChartLengthsFound.empty() && FStream.PeekHeader(FChartLengthsFound.front().At, damaged, stated)) {
        const TChartLength& first = FChartLengthsFound.front();
        const TMessageArg lengths[] = {TMessageArg(first.Stated), TMessageArg(first.Fields)};
        text += u" at " + DescribeRecord(damaged, first.At) +
                StringFormatInvariant(u", which states {0} bytes where the records after {1} keep it", lengths, 1);
    }
    text += StringFormatInvariant(u": the chart, which this generation's charts are not read into, is passed over "
                                  u"to its EOF, and the sheet's records are read on from stream position {1}",
                                  args, 3);
    WriteStreamReport(SubstreamBofId, bofAt, GetSheetIndex() + 1, text);
    FChartLengthsFound.clear();
    return end;
}

void TXlsRecordLoader::TakeChartLengthHere() {
    if (FStream.HeaderMadeUp()) return;
    const int64_t at = FStream.HeaderPosition();
    const auto it = std::lower_bound(FChartLengths.begin(), FChartLengths.end(), at,
                                     [](const TChartLength& l, int64_t value) { return l.At < value; });
    if (it == FChartLengths.end() || it->At != at || FStream.HeaderSize() != it->Stated) return;
    FStream.SetHeaderSize(static_cast<uint16_t>(it->Fields));
    const TMessageArg args[] = {TMessageArg(it->Stated), TMessageArg(it->Fields)};
    if (it->Fields == it->Measured)
        ReportRecord(FStream.HeaderId(), at,
                     StringFormatInvariant(u" states {0} bytes in its header where its fields take {1}, and the "
                                           u"chart's records after its stated length lose their frame while those "
                                           u"after its fields keep it to the chart's EOF: it is read as its fields "
                                           u"state, and the chart's records are read on after them",
                                           args, 1));
    else
    ReportRecord(FStream.HeaderId(), at,
                 StringFormatInvariant(u" states {0} bytes in its header, and the chart's records after them lose "
                                       u"their frame while those after {1} bytes keep it to the chart's EOF: it is "
                                       u"read as {1} bytes, and the chart's records are read on after them",
                                       args, 1));
}

int64_t TXlsRecordLoader::FindChartEnd(int64_t from) {
    const int64_t limit = FSectionEnd >= 0 ? std::min(FSectionEnd, FOle.StreamSize()) : FOle.StreamSize();
    if (from < 0 || from + 4 > limit) return -1;
    const int64_t back = FOle.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(limit - from));
    FOle.SetPosition(from);
    FOle.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    FOle.SetPosition(back);
    int64_t found = -1;
    // A hostile stream full of EOF headers costs a walk each: a few dozen at most.
    int32_t tries = 0;
    for (size_t k = 0; k + 4 <= bytes.size() && tries < 64; ++k) {
        if (bytes[k] != 0x0A || bytes[k + 1] != 0 || bytes[k + 2] != 0 || bytes[k + 3] != 0) continue;
        ++tries;
        const int64_t after = from + static_cast<int64_t>(k) + 4;
        if (after + 4 <= limit && SectionFrameHoldsFrom(after)) {
            found = after;
            break;
        }
    }
    return found;
}

bool TXlsRecordLoader::SectionFrameHoldsFrom(int64_t position) {
    const TRestoreOnExit walks(FFrameWalks, FFrameWalks);
    const int64_t back = FOle.GetPosition();
    const bool holds = FrameHoldsFrom(position, TFrameWalk::AfterChart);
    FOle.SetPosition(back);
    return holds;
}

int64_t TXlsRecordLoader::ChartResumePoint(int64_t from, int64_t end) {
    // The first end whose records keep the section's frame: a chart read astray may have gone on
    // past its own EOF, where its headers may have led too.
    const int64_t found = FindChartEnd(from);
    if (found >= 0) return found;
    return end >= 0 && SectionFrameHoldsFrom(end) ? end : -1;
}

void TXlsRecordLoader::LeaveOutEmbeddedChart(const TMsObj& data, int64_t bofAt, int64_t resume, std::u16string_view why,
                                             TRecordPtr<TContinueRecord>& spill) {
    const int32_t sheet = GetSheetIndex();
    const std::u16string sheetName = sheet >= 0 && sheet < Globals().SheetDirectory.Count()
                                         ? u"\"" + Globals().GetSheetName(sheet) + u"\""
                                         : Int32ToString(sheet + 1);
    const int32_t objectId = data.ObjRecord ? data.ObjRecord->ObjId() : -1;
    const TMessageArg args[] = {TMessageArg(objectId), TMessageArg(sheetName), TMessageArg(bofAt), TMessageArg(resume)};
    std::u16string text = StringFormatInvariant(
        objectId >= 0 ? u"the chart of drawing object {0} on sheet {1}, whose substream begins with the BOF record "
                        u"(0x0809) at stream position {2}, cannot be read"
                      : u"the embedded chart on sheet {1} whose substream begins with the BOF record (0x0809) at "
                        u"stream position {2} cannot be read",
        args, 3);
    text += why;
    text += StringFormatInvariant(u": the chart is left out, its drawing object stays without it, and the sheet's "
                                  u"records are read on from stream position {3}, after the chart's EOF",
                                  args, 3);
    WriteStreamReport(SubstreamBofId, bofAt, sheet + 1, text);
    FStream.SeekTo(resume);
    // Drawing data of the next object may follow the chart's EOF in CONTINUE records.
    if (!FStream.HeaderMadeUp() && FStream.HeaderIsContinue()) {
        TRecordPtr<TContinueRecord>* tail = &spill;
        while (*tail) tail = &(*tail)->Continue;
        *tail = FStream.ReadContinueChain();
    }
}

bool TXlsRecordLoader::ReadEmbeddedChart(TMsObj& data, TxBaseRecord& bof, int64_t bofAt, int64_t from, int64_t end,
                                         TRecordPtr<TContinueRecord>& spill) {
    if (bof.Data.size() < 4 || bof.GetWord(2) != TBOFRecord::Chart) return false;
    if (FChartNesting >= MaxChartNesting) XlsMessages::RaiseError(TXlsErr::InvalidChart);
    auto chart = std::make_unique<TTbuChart>(&Globals(), TSheet::NewSheetId(), false, false, uint8_t{1});
    const int32_t sectionsFailed = Dispatcher().SectionsLeftByFailure();
    int64_t eofAt = -1;
    // The lengths the chart's frame gives its records, found with its end.
    const TRestoreOnExit framed(FChartFramed, end >= 0 && std::exchange(FChartFrameFound, false));
    const TRestoreOnExit lengths(FChartLengths, std::exchange(FChartLengthsFound, {}));
    try {
        const TRestoreOnExit nesting(FChartNesting, FChartNesting + 1);
        const TRestoreOnExit object(FChartObjectId, data.ObjRecord ? data.ObjRecord->ObjId() : -1);
        // The chart's records stay within its substream; a record of the chart whose length took
        // the reading off the frame is no cause of the sheet's.
        const TRestoreOnExit bound(FSectionEnd, end >= 0 ? end : FSectionEnd);
        const TRestoreOnExit offLength(FOffLengthAt, FOffLengthAt);
        const TRestoreOnExit eof(FChartEofAt, int64_t{-1});
        chart->LoadFromStream(*this, MakeRecord<TBOFRecord>(bof.Id, std::move(bof.Data), std::move(bof.Continue)));
        eofAt = FChartEofAt;
    } catch (const Exception& e) {
        if (end < 0 || EndsEveryLoad(e)) throw;
        const int64_t resume = ChartResumePoint(from, end);
        if (resume < 0) throw;
        ForgetNamedFailure();
        Dispatcher().SettleSectionsLeftByFailure(sectionsFailed);
        LeaveOutEmbeddedChart(data, bofAt, resume, u" (" + e.Message() + u")", spill);
        return true;
    }
    if (end >= 0 && eofAt >= 0 && eofAt + 4 != end) [[unlikely]] {
        // The chart's records ended at an EOF its headers do not lead to: where the section's
        // records keep their frame tells which of the two ends the chart.
        if (!SectionFrameHoldsFrom(eofAt + 4)) {
            const int64_t resume = ChartResumePoint(from, end);
            if (resume >= 0 && resume != eofAt + 4) {
                const TMessageArg args[] = {TMessageArg(eofAt)};
                LeaveOutEmbeddedChart(
                    data, bofAt, resume,
                    StringFormatInvariant(u": its records lose their frame and end at an EOF record at stream "
                                          u"position {0}, inside its substream",
                                          args, 0),
                    spill);
                return true;
            }
        }
    }
    // The drawing goes on with the escher bytes that followed the chart's EOF.
    if (chart->RecordAfterEof) {
        TRecordPtr<TContinueRecord>* tail = &spill;
        while (*tail) tail = &(*tail)->Continue;
        *tail = std::move(chart->RecordAfterEof);
    }
    data.SetChart(std::move(chart));
    return true;
}

} // namespace tabulo
