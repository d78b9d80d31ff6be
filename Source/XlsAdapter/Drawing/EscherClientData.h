#pragma once
// The BIFF object of a shape: its OBJ record, or its TXO record with the CONTINUE records that
// carry the text object's text and runs.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Drawing/EscherRecords.h"

namespace tabulo {

// Takes from the CONTINUE chain of an OBJ or TXO record the records that do not belong to the
// object: some writers carry the drawing's next escher bytes in CONTINUE records right after it.
// A TXO keeps the records that hold its text and its formatting runs; an OBJ keeps none.
TRecordPtr<TContinueRecord> SplitObjectChain(TxBaseRecord& record);

class TFontRecordList;
class TFunctionCache;
class TFormulaNameSource;

// The client data of an OBJ record (a TMsObj) or of a TXO record with its text (a TTXO); the
// record is taken over. A malformed object is the load error its reader raises; a formula of the
// object that the decoder cannot read leaves the object without it, its message waiting in the
// formula's Unread until ReportUnreadObjectFormulas.
std::unique_ptr<TBaseClientData> CreateBiffClientData(TRecordPtr<TxBaseRecord> record, const TFontRecordList* fonts,
                                                      TFunctionCache& cache, const TFormulaNameSource* names);

class TDrawing;
struct TRecoveryOptions;

// Reports the formulas of a loaded drawing's objects that could not be decoded
// (ReportUndecodableFormula), each at its object's top-left cell on the 0-based sheet, and forgets
// them.
void ReportUnreadObjectFormulas(TDrawing& drawing, const TRecoveryOptions& recovery, int32_t sheet);

} // namespace tabulo
