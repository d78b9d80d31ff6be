#pragma once
// Reads that run across a record and the CONTINUE records chained to it, for the records that
// decode their own bodies (strings, names, external references) and for the loaders.
#include <cstdint>
#include <span>
#include <string>

#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"

namespace tabulo {

// A source of further whole records, for a record whose continuation was not chained to it.
class IRawRecordSource {
public:
    // One record with its chain as a plain record.
    virtual TRecordPtr<TxBaseRecord> ReadRawRecord() = 0;

protected:
    ~IRawRecordSource() = default;
};

// Reads that run across a record and its CONTINUE chain. record and position move along as bytes
// are consumed; data missing from the record and its chain is adapter error 14.
//
// Copies count bytes (a null destination passes over them). With a source, a record whose chain is
// exhausted continues in the following records of its own id read from the source (HFPICTURE
// continuations skip their 14-byte header).
void ReadAcrossContinue(const TxBaseRecord*& record, int32_t& position, uint8_t* destination,
                        IRawRecordSource* stream, int64_t count);
void ReadContinuedBytes(const TxBaseRecord*& record, int32_t& position, std::span<uint8_t> destination);
// Appends characters of one BIFF8 string until text holds charCount of them. Each CONTINUE record
// starts with its own option byte, so the characters may switch between 8 and 16 bits at record
// boundaries; a switch to 16 bits sets bit 0 of stringOptions.
void ReadContinuedChars(const TxBaseRecord*& record, int32_t& position, std::u16string& text, int32_t charCount,
                        uint8_t& stringOptions, uint8_t currentOptions);
// Adds delta to the u16 at offset; a result outside 0..max raises adapter error errorCode with
// (result + 1, max + 1).
void AddToWordChecked(std::span<uint8_t> bytes, int64_t offset, int32_t delta, TXlsErr errorCode,
                      int32_t max);

} // namespace tabulo
