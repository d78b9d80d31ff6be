/*
 * A switch on the record id picks one field of the globals and decodes the body as a flag, a word
 * or a double, so a repeated record overwrites what the earlier one set.
 */
#include "Source/XlsAdapter/Biff/WorkbookOptionRecords.h"

#include <cstring>

#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

constexpr int32_t CalcCount = 0x000C, CalcMode = 0x000D, Precision = 0x000E, RefMode = 0x000F, Delta = 0x0010,
                  Iteration = 0x0011, Backup = 0x0040, SaveRecalc = 0x005F, Template = 0x0060, HideObj = 0x008D,
                  UsesElfs = 0x0160, RefreshAll = 0x01B7;

// A Boolean option word: only the exact value 1 is true.
bool IsBooleanBody(std::span<const uint8_t> body) { return body.size() >= 2 && body[0] == 1 && body[1] == 0; }

} // namespace

bool LoadWorkbookOptionRecord(TWorkbookGlobals& g, int32_t id, std::span<const uint8_t> body) {
    switch (id) {
    // The record's presence is the whole message; its body is not read.
    case Template: g.IsTemplate = true; return true;
    // Stored the other way round: a body of 01 00 gives false, while 00 00, or a body under two
    // bytes, gives true.
    case Precision: g.PrecisionAsDisplayed = !IsBooleanBody(body); return true;
    case Backup: g.Backup = IsBooleanBody(body); return true;
    case RefreshAll: g.RefreshAll = IsBooleanBody(body); return true;
    case UsesElfs: g.UsesElfs = IsBooleanBody(body); return true;
    case HideObj: g.HideObjects = GetWordOrZero(body); return true;
    case CalcMode: g.CalcOptions.CalcMode = GetWordOrZero(body); return true;
    case CalcCount: g.CalcOptions.CalcCount = GetWordOrZero(body); return true;
    case RefMode: g.CalcOptions.RefModeA1 = IsBooleanBody(body); return true;
    case Iteration: g.CalcOptions.Iteration = IsBooleanBody(body); return true;
    case SaveRecalc: g.CalcOptions.SaveRecalc = IsBooleanBody(body); return true;
    case Delta: {
        double v = 0;
        // Copied bytewise because the body need not be aligned for a double; one shorter than 8
        // bytes leaves 0.
        if (body.size() >= 8) std::memcpy(&v, body.data(), 8);
        g.CalcOptions.Delta = v;
        return true;
    }
    // Nothing in the globals has changed at this point.
    default: return false;
    }
}

} // namespace tabulo
