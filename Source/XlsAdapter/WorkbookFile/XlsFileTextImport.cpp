// Delimited and fixed-width text read into the cells of a sheet.
#include <algorithm>
#include <optional>

#include "Source/Core/Values/DateSerial.h"
#include "Source/XlsAdapter/WorkbookFile/SteadyImport.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/TabuloStreamReader.h"

namespace tabulo {

namespace {

// Turns text from a stream into cells of the active sheet, splitting lines at a delimiter or
// cutting them by column widths. Opening with text options parks a pointer to them in
// FTextOptions, where LoadTextStream finds them, builds a reader and has LoadText start a new
// workbook and run ImportText. Both imports pass their fields to StoreField, which keeps, skips or
// converts them by column format. A stored field ends as a write to the sheet or, in virtual mode,
// as an event whose handler can end the import early.
constexpr int32_t KeepAsText = 1;
constexpr int32_t SkipField = 2;
// Lies outside the char16_t range of 0 to 65535, so no character read can be mistaken for it; this
// is why the walk in ImportText holds characters as int32_t.
constexpr int32_t EndOfText = -1;

} // namespace

void TXlsFile::OpenStream(TStream& stream, TWorkbookFileFormat format, const TTextOpenOptions& text) {
    // Slot refers to the member itself, so leaving the scope clears FTextOptions even when the
    // load throws. Otherwise it would go on pointing at options that belong to the caller.
    struct TRestore {
        const TTextOpenOptions*& Slot;
        ~TRestore() { Slot = nullptr; }
    } restore{FTextOptions = &text};
    OpenStream(stream, format);
}

void TXlsFile::OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format,
                        const TTextOpenOptions& text) {
    TFileStream stream(fileName, TFileStream::TMode::OpenRead);
    OpenStream(stream, format, text);
    // Reached only when the load did not throw.
    FActiveFileName = fileName.u16string();
}

void TXlsFile::LoadTextStream(TStream& stream) {
    const TTextOpenOptions defaults;
    const TTextOpenOptions& options = FTextOptions ? *FTextOptions : defaults;
    TTabuloStreamReader reader(stream, options.DetectByteOrderMark, options.CodePage);
    LoadText(reader, options.Delimiter, options.FirstRow, options.FirstCol, options.ColumnFormats,
             options.DateFormats);
}

void TXlsFile::LoadText(TTabuloStreamReader& reader, char16_t delimiter, int32_t firstRow, int32_t firstCol,
                        std::span<const int32_t> columnFormats, std::span<const std::u16string> dateFormats) {
    NewFile(1);
    ImportText(reader, firstRow, firstCol, delimiter, u'"', columnFormats, dateFormats);
    FFileFormat = TWorkbookFileFormat::Xls;
}

// Outside virtual mode the import always goes ahead. In virtual mode it goes ahead only if the
// handler leaves SheetToRead at the active sheet's name; another name, or an empty one, makes the
// import return without an error.
bool TXlsFile::StartVirtualImport() {
    if (!VirtualMode) return true;
    const std::u16string name = GetSheetName(FActiveSheet);
    TVirtualCellStartReadingEventArgs args;
    args.SheetNames = {name};
    args.SheetToRead = name;
    DoStartReading(*this, args);
    return args.SheetToRead == name;
}

bool TXlsFile::FireImportedCell(int32_t row, int32_t col, TCellValue value, int32_t xf) {
    // The same limits as a field stored in the sheet.
    CheckRowAndCol(row, col);
    const std::u16string name = GetSheetName(FActiveSheet);
    TVirtualCellReadEventArgs args;
    args.Cell.Sheet = FActiveSheet;
    args.Cell.Row = row;
    args.Cell.Col = col;
    args.Cell.Value = std::move(value);
    args.Cell.XF = xf;
    // Filled in beforehand, so a handler that leaves it alone lets the import go on; clearing it
    // stops the import.
    args.NextSheet = name;
    args.SheetNames = {name};
    DoCellRead(*this, args);
    return !args.NextSheet.empty();
}

// The text does not pass through ConvertString, so a field such as 007 keeps its zeros.
bool TXlsFile::StoreTextCell(int32_t row, int32_t col, const std::u16string& text) {
    if (VirtualMode) return FireImportedCell(row, col, TCellValue(text), -1);
    SetCellValue(row, col, -1, TCellValue(text));
    return true;
}

bool TXlsFile::StoreConvertedCell(int32_t row, int32_t col, const std::u16string& text,
                                  std::span<const std::u16string> dateFormats) {
    if (VirtualMode) {
        // No sheet does the conversion in virtual mode, so it happens here, and ConvertString can
        // replace this starting format.
        int32_t xf = 0;
        TCellValue value = ConvertString(TRichString(text), xf, dateFormats);
        if (value.Kind == TCellType::DateTime) {
            // Handed over as the serial number the sheet would hold.
            double serial = 0;
            // The serial depends on the workbook's date system: 1 January 2000 is 36526 counted
            // from 1900 and 35064 counted from 1904.
            TryDateTimeToSerial(Dates1904(), value.Number, serial);
            value = TCellValue(serial);
        }
        return FireImportedCell(row, col, std::move(value), xf);
    }
    if (TSteadyImport* steady = TSteadyImport::Of(*this))
        SetCellFromString(FActiveSheet, row, col, steady->Field(text), -1, dateFormats);
    else
        SetCellFromString(FActiveSheet, row, col, TRichString(text), -1, dateFormats);
    return true;
}

bool TXlsFile::StoreField(int32_t row, int32_t col, int32_t formatIndex, const std::u16string& text,
                          std::span<const int32_t> columnFormats, std::span<const std::u16string> dateFormats) {
    // A field beyond the end of columnFormats gets 0 and is converted. With formats {1, 2}, the
    // first field stays text, the second is skipped and the third is converted.
    const int32_t kind =
        formatIndex >= 0 && static_cast<size_t>(formatIndex) < columnFormats.size() ? columnFormats[formatIndex] : 0;
    if (kind == KeepAsText) return StoreTextCell(row, col, text);
    // True means carry on: a skipped field does not end the import.
    if (kind == SkipField) return true;
    return StoreConvertedCell(row, col, text, dateFormats);
}

// Delimiters and line ends only move the position, so an empty unquoted field stores nothing. With
// a comma as delimiter and both starts at 1, the line a,,b puts a in column 1 and b in column 3; a
// next line "x,y"z puts x,yz in row 2, column 1.
void TXlsFile::ImportText(TTabuloStreamReader& reader, int32_t firstRow, int32_t firstCol, char16_t delimiter,
                          char16_t quote, std::span<const int32_t> columnFormats,
                          std::span<const std::u16string> dateFormats) {
    CheckFileOpen();
    if (!StartVirtualImport()) return;
    std::optional<TSteadyImport> steady;
    if (!VirtualMode) steady.emplace(*this);
    int32_t row = firstRow, col = firstCol;
    std::u16string field;
    // The characters are taken from the reader's text in place, runs at a time; before each field
    // is stored the reader is moved to where this walk stands, and its text is looked at again
    // afterwards, so a read handler sees (and may move or close) the reader as it is.
    std::u16string_view text = reader.Rest();
    size_t pos = 0;
    const auto read = [&]() -> int32_t { return pos < text.size() ? text[pos++] : EndOfText; };
    // Text up to the next delimiter or line end is appended to the field.
    const auto readUnquoted = [&](int32_t& c) {
        // The character in c has already been taken from the text, so it is tested before the
        // scan: right after a closing quote it may be the delimiter.
        if (c == EndOfText || c == delimiter || c == u'\r' || c == u'\n') return;
        field.push_back(static_cast<char16_t>(c));
        const size_t from = pos;
        while (pos < text.size() && text[pos] != delimiter && text[pos] != u'\r' && text[pos] != u'\n') ++pos;
        field.append(text.substr(from, pos - from));
        c = read();
    };
    int32_t c = read();
    while (c != EndOfText) {
        // Past the sheet's edge the position stays put: a field stored there raises the range
        // error, and no count of delimiters or lines can overflow it.
        if (c == delimiter) {
            if (col <= TbuConsts::MaxColumnCount) ++col;
            c = read();
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            if (row <= TbuConsts::MaxRowCount) ++row;
            col = firstCol;
            const bool cr = c == u'\r';
            c = read();
            // A CR directly followed by LF is one line end; either of them alone also counts as
            // one.
            if (cr && c == u'\n') c = read();
            continue;
        }
        field.clear();
        if (c == quote) {
            // A doubled quote stands for one; a text that ends inside the quotes ends the field.
            for (;;) {
                // Without a closing quote find gives npos, which min brings down to the end of the
                // text. For "a""b" the first pass adds a and one quote, the second adds b, and the
                // field is a"b.
                const size_t close = std::min(text.find(quote, pos), text.size());
                field.append(text.substr(pos, close - pos));
                pos = close;
                if (pos == text.size()) {
                    c = EndOfText;
                    break;
                }
                ++pos;
                if (pos < text.size() && text[pos] == quote) {
                    field.push_back(quote);
                    ++pos;
                    continue;
                }
                // Marks the field as closed rather than ended by the text, so that the next
                // character is read below.
                c = quote;
                break;
            }
            if (c != EndOfText) c = read();
            // Text right after the closing quote belongs to the same field.
            readUnquoted(c);
        } else {
            readUnquoted(c);
        }
        // c already holds the character that ended the field, and pos counts it. The reader
        // therefore moves past it, and the loop goes on from c with the fresh text at 0.
        reader.Skip(pos);
        const bool more = StoreField(row, col, col - firstCol, field, columnFormats, dateFormats);
        text = reader.Rest();
        pos = 0;
        if (!more) return;
    }
    // Delimiters and line ends after the last stored field have been walked but not yet taken from
    // the reader.
    reader.Skip(pos);
}

void TXlsFile::ImportFixedWidthText(TTabuloStreamReader& reader, int32_t firstRow, int32_t firstCol,
                                    std::span<const int32_t> columnWidths, std::span<const int32_t> columnFormats,
                                    std::span<const std::u16string> dateFormats) {
    CheckFileOpen();
    if (!StartVirtualImport()) return;
    std::optional<TSteadyImport> steady;
    if (!VirtualMode) steady.emplace(*this);
    // One before the first row, because each line, an empty one included, moves the row on before
    // its fields are stored.
    int32_t row = firstRow - 1;
    while (!reader.EndOfStream()) {
        const std::u16string line = reader.ReadLine();
        if (row <= TbuConsts::MaxRowCount) ++row;
        size_t p = 0;
        int32_t col = firstCol;
        for (size_t i = 0; i < columnWidths.size() && p < line.size(); ++i) {
            // A width of zero or less gives an empty field that takes no characters but, unless
            // skipped, still fills a column.
            const size_t width = columnWidths[i] > 0 ? static_cast<size_t>(columnWidths[i]) : 0;
            const std::u16string field = line.substr(p, std::min(width, line.size() - p));
            p += field.size();
            const int32_t kind = i < columnFormats.size() ? columnFormats[i] : 0;
            // A skipped field takes up no column here, while in ImportText it leaves a gap. With
            // widths {3, 2, 4} and formats {0, 2, 0}, abcdeXYZ gives abc in the first column and
            // XYZ in the next.
            if (kind == SkipField) continue;
            if (!StoreField(row, col, static_cast<int32_t>(i), field, columnFormats, dateFormats)) return;
            ++col;
        }
    }
}

} // namespace tabulo
