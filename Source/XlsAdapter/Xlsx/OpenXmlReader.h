#pragma once
// The one reading interface of every xlsx part loader: opens a package, finds the workbook part,
// moves between parts by relationship with a stack of suspended parts, and reads tags with
// markup compatibility (AlternateContent) resolved for the current compatibility level.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Source/Core/Foundation/Nullable.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/Core/Values/CellValue.h"
#include "Source/XlsAdapter/Model/FileFormats.h"
#include "Source/XlsAdapter/Model/XlsxAttribute.h"
#include "Source/XlsAdapter/Xlsx/Namespaces.h"
#include "Source/XlsAdapter/Xlsx/Package.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

struct TRichString;
struct TPartsAndRelationships;

// Told the local name of every tag passed over when the rest of an AlternateContent is skipped.
class IAlternateContentObserver {
public:
    virtual ~IAlternateContentObserver() = default;
    virtual void TagSkipped(std::u16string_view localName) = 0;
};

// Why a value cannot be used as written: it is not of the attribute's type (a flag "-7", a size
// "150%", a colour of 40,000 digits), not one of its keywords, a number outside its range (read as
// the nearest number the range allows, or as the default), a link to something that is not there
// (a pivot cache id no list holds), or a namespace prefix no declaration gives; or a value the
// reader keeps as written though the format does not allow it (a defined name "#REF!"), or keeps
// the low three bits of (an outline level past 7).
enum class TUnusableWhy : uint8_t { Type, Keyword, Clamped, OutOfRange, Unmatched, Undeclared, Invalid, LowBits };

// Attribute values that cannot be used as written, collected while a reader gives the default for
// them (TUnusableValuesScope): counted by element and attribute, so that a part written wrongly
// throughout gives a few reports, not one a value.
class TUnusableValues {
public:
    // line and column: the place of the value's tag (-1 when unknown); the first one is told.
    [[gnu::cold]] void Add(std::u16string_view partName, std::u16string_view element, std::u16string_view attribute,
                           std::u16string_view value, int64_t line = -1, int64_t column = -1,
                           TUnusableWhy why = TUnusableWhy::Type);
    bool Empty() const { return FKinds.empty(); }
    // One trace report per part, element and attribute, with the count and the first value (cut
    // when long); the notes are cleared.
    void Report(std::u16string_view fileName);

private:
    struct TKind {
        std::u16string Part, Element, Attribute, First;
        int64_t Count = 0;
        int64_t Line = -1, Column = -1;
        TUnusableWhy Why = TUnusableWhy::Type;
    };
    std::vector<TKind> FKinds;
};

// The package reader's exception for a part whose elements do not nest (an end tag that closes
// another element than the one open, the part ending inside an element): adapter error 4, its
// message saying where the break is and what is wrong there.
class EXlsxNotWellFormed final : public ETabuloXlsAdapterException, public TXmlNotWellFormed {
public:
    EXlsxNotWellFormed(std::u16string_view why, std::u16string document, int64_t line, int64_t column);
};

class TOpenXmlReader final : private IXmlNameNotes {
public:
    static constexpr int32_t MaxBranchDepth = 100;

    // Opens the package in stream (which must outlive the reader). strict is written only when a
    // main part is found. With probe set, a stream that does not start like a zip archive gives a
    // reader with NotAZip() and no package.
    TOpenXmlReader(TStream& stream, bool& strict, bool requireMainPart, bool missingPartSwitch, int32_t errorFlags,
                   std::u16string fileName, bool probe);
    // A reader over a bare XML stream: no package, empty main namespace.
    static std::unique_ptr<TOpenXmlReader> CreateOpenXmlStreamReader(TStream& stream, bool strict);
    ~TOpenXmlReader();
    TOpenXmlReader(const TOpenXmlReader&) = delete;
    TOpenXmlReader& operator=(const TOpenXmlReader&) = delete;

    bool NotAZip() const { return FNotAZip; }
    const TOpenXmlNamespaces& Namespaces() const { return *FNamespaces; }
    const std::u16string& MainPartName() const { return FMainPartName; }
    const std::u16string& CurrentPartName() const;
    // The current part tells of no input read past from now on (see TXmlReader::SilenceNotices).
    void SilenceNotices() {
        if (FXml) FXml->SilenceNotices();
    }
    // Whether the current part told of input read past already (see TXmlReader::Noticed).
    bool Noticed() const { return FXml && FXml->Noticed(); }
    // The name of the file the package was opened from, for messages (empty for a stream).
    const std::u16string& FileName() const { return FFileName; }
    const std::u16string& MainNamespace() const { return FMainNamespace; }
    void SetMainNamespace(std::u16string ns) { FMainNamespace = std::move(ns); }
    void SetObserver(IAlternateContentObserver* observer) { FObserver = observer; }

    // ---- parts ----
    void OpenMainPart(bool& macroEnabled, bool& isTemplate);
    void OpenPartByType(std::u16string_view relationshipType, std::u16string_view mainNamespace);
    bool MainPartHasRelated(std::u16string_view relationshipType);
    void OpenMainPartRelationship(std::u16string_view id);
    void OpenMainPartRelationship(std::u16string_view id, std::u16string_view mainNamespace);
    void OpenPackagePart(std::u16string_view relationshipType, std::u16string_view mainNamespace);
    // relationshipType: the type of the relationship that led to the part, for the root it expects.
    void OpenPartByName(std::u16string_view partName, std::u16string_view mainNamespace,
                        std::u16string_view relationshipType = {});
    void OpenRelatedPart(std::u16string_view id, std::u16string_view mainNamespace);
    void PushPart();
    void PopPart();
    int32_t PartStackDepth() const { return static_cast<int32_t>(FPartStack.size()); }
    std::u16string GetPackageTarget(std::u16string_view type);
    std::vector<std::u16string> GetRelatedPartNames(std::u16string_view type);
    std::u16string GetRelationshipTarget(std::u16string_view id);
    std::u16string GetRelationshipType(std::u16string_view id);
    std::vector<uint8_t> GetExtraBytes() const { return {}; }
    // The bytes of the part the current part relates to by id (pictures); empty for an empty id,
    // the target "NULL" or a missing part (reported). Defined with the DrawingML readers.
    // The part a relationship of the current part names, with the parts below it; a missing part
    // is reported as the file's error settings say and gives an empty node.
    std::unique_ptr<TPartsAndRelationships> GetRelatedPartTree(std::u16string_view id);
    // A missing image is only reported: the picture keeps its place without bytes.
    std::vector<uint8_t> ReadRelatedPartBytes(std::u16string_view id, std::u16string& target,
                                              std::u16string& contentType, bool missingReadsEmpty = false);
    // Whole parts, for the parts a workbook keeps as they are (defined with those loaders).
    // The relationships of a part (the empty name: the package) in document order; none without
    // a package.
    std::vector<TRelationship> GetPartRelationships(std::u16string_view partName);
    // The bytes and content type of a part by name; a missing part is reported as the reader's
    // settings say and reads empty.
    std::vector<uint8_t> ReadWholePart(std::u16string_view partName, std::u16string& contentType);
    // Whether a relationship of source's damaged relationships part names a part the package
    // lacks: told naming the relationships part (the missing-part setting has no say), and what
    // it leads to is to be left out.
    bool LostToDamagedRelationships(std::u16string_view source, const TRelationship& rel,
                                    const std::u16string& partName);
    // The part a relationship leads to, with the parts below it (each part once).
    std::unique_ptr<TPartsAndRelationships> ReadPartTree(const TRelationship& rel, std::u16string_view partName);
    // Every part that an intact relationship of a type no loader reads leads to from a part the
    // load read, not read itself: each with the parts below it and the part it is related from,
    // added to kept in the zip directory's order of those parts.
    void KeepPartsOfUnreadRelationships(std::vector<std::unique_ptr<TPartsAndRelationships>>& kept);

    void OpenSharedStrings();
    void OpenStyles();
    void OpenConnections();
    void OpenXmlMaps();
    void OpenTheme();
    bool HasTheme();
    // The package's core-properties part: the target of the standard relationship, else a part of
    // the core-properties content type that a relationship of a type the loader does not read
    // leads to; empty for none. Defined with the package-part loaders.
    std::u16string CorePropertiesPartName();
    void OpenCoreProperties();
    void OpenExtendedProperties();
    void OpenCustomProperties();
    void OpenShapeXml();

    // ---- reading protocol ----
    bool NextTag();
    // Where the XML reader stands, for ChildTextCheck; 0 without a part.
    uint64_t XmlOffset() const { return FXml ? FXml->Offset() : 0; }
    // After NextTag from the start tag of an element that holds elements alone (taken at from, by
    // XmlOffset): text other than white space before the tag reached is a tag whose "<" was
    // changed, told once per part as text between elements.
    void ChildTextCheck(uint64_t from) {
        if (FXml && FXml->TagOffset() != from) [[unlikely]]
            FXml->NoteTextAfterStartTag(from);
    }
    bool IsEmptyElement() const;
    bool IsEndElement() const;
    std::u16string_view GetRawElementName();
    std::u16string_view GetLocalName();
    std::u16string GetElementNamespace();
    // Valid until the next call or until the reader moves.
    std::u16string_view GetElementName();
    char16_t GetElementNameChar();
    bool AtEndTag(std::u16string_view rawName);
    bool AtEndTagPopLevel(std::u16string_view rawName);
    void FinishLeafTag();
    void FinishElement();
    std::u16string ReadOuterXml();
    // Passes over the current element as ReadOuterXml does, without making its text.
    void SkipElement();
    // xmlNesting as TXmlReader::ReadInnerXml's.
    std::u16string ReadInnerXml(bool xmlNesting = true);
    std::u16string ReadElementText();
    double ReadElementDouble();
    int32_t ReadElementInteger();
    // A number, or an error literal as the number of its code; core error 105 for other text.
    TCellValue ReadElementCellValue();
    TRichString ReadRichString();
    bool AtEndOfPart();
    // The current part is not well-formed from the current tag on (or, with atEnd, it ends before
    // its elements are closed): EXlsxNotWellFormed, saying why.
    [[noreturn]] void RaiseNotWellFormed(std::u16string_view why, bool atEnd = false);
    // Gives up reading the current part after a break: it reads as ended from here on, while its
    // relationships still lead to the parts it names. The AlternateContent branches entered since
    // BranchDepth gave branchDepth are over with it.
    void AbandonPart(int32_t branchDepth) {
        FXml.reset();
        LeaveBranchesTo(branchDepth);
    }
    int32_t BranchDepth() const { return static_cast<int32_t>(FBranchNamespaces.size()); }
    // Forgets the branches entered since BranchDepth gave branchDepth (a read that failed in them).
    void LeaveBranchesTo(int32_t branchDepth) {
        if (branchDepth >= 0 && static_cast<size_t>(branchDepth) < FBranchNamespaces.size())
            FBranchNamespaces.resize(static_cast<size_t>(branchDepth));
    }
    // The XML reader's Offset and Depth in the current part (0 without one).
    uint64_t Offset() const { return FXml ? FXml->Offset() : 0; }
    int32_t XmlDepth() const { return FXml ? FXml->Depth() : 0; }
    // The same without UTF-16 conversion, for the cell table: views valid until the reader moves.
    std::string_view GetLocalNameUtf8() { return Xml().LocalNameUtf8(); }
    bool TryGetAttributeUtf8(std::string_view name, std::string_view& value) {
        return FXml && FXml->TryGetAttributeUtf8(name, value);
    }
    std::string_view ReadElementTextUtf8() { return Xml().ReadElementTextUtf8(); }
    // TXmlReader::FindAttributesUtf8 and AttributeValueUtf8At on the current part.
    void FindAttributesUtf8(std::span<const std::string_view> names, int32_t* index) {
        Xml().FindAttributesUtf8(names, index);
    }
    std::string_view AttributeValueUtf8At(int32_t index) { return Xml().AttributeValueUtf8At(index); }
    // TXmlReader::TryReadSimpleChild on the current part; on success the reader stands on the
    // element's end tag, where AtEndTag goes on. Markup compatibility has nothing to resolve in
    // what it passes over: a plain child and an end tag that is not a branch's.
    bool TryReadSimpleChild(char childName, std::string_view& text) {
        return FXml && FXml->TryReadSimpleChild(childName, text);
    }
    // TXmlReader::TryReadPlainElement on the current part, for runs of plain sibling elements;
    // it passes over no AlternateContent and no end tag of a branch either.
    bool TryReadPlainElement(std::string_view name, std::string_view childNames, std::string_view attributedChildren,
                             TXmlPlainElement& element) {
        return FXml && FXml->TryReadPlainElement(name, childNames, attributedChildren, element);
    }
    std::string_view GetRawElementNameUtf8() { return Xml().RawNameUtf8(); }
    // TXmlReader::ReadPlainCells on the current part: the same passes over no AlternateContent
    // and no end tag of a branch.
    int32_t ReadPlainCells(TXmlPlainCell* cells, int32_t max) { return FXml ? FXml->ReadPlainCells(cells, max) : 0; }
    // TXmlReader::ReadPlainSiblingStart on the current part, for an element that is neither
    // AlternateContent nor one of its branches: the same passes over no AlternateContent and no
    // end tag of a branch.
    bool ReadPlainSiblingStart(std::string_view rawName) { return FXml && FXml->ReadPlainSiblingStart(rawName); }
    // AtEndTag with the raw name as UTF-8 (as GetRawElementNameUtf8 gives it).
    bool AtEndTagUtf8(std::string_view rawName);
    // Whether the root element of the current part was other than the one the relationship that
    // led to it expects (told once per part when it was read).
    bool RootUnexpected() const { return FRootUnexpected; }
    void PushUnderstoodLevel(TExcelFileFormat level);
    void PopUnderstoodLevel();
    TExcelFileFormat UnderstoodLevel() const { return FLevel; }
    std::u16string GetChoiceNamespace() const;

    // ---- attributes (absent and empty read alike) ----
    std::u16string GetAttribute(std::u16string_view name);
    std::u16string GetAttributeNs(std::u16string_view name, std::u16string_view uri);
    // The attribute in the relationships namespace: a relationship id, which the current part's
    // relationships are to hold (HasRelationship tells when they do not).
    std::u16string GetRelationshipAttribute(std::u16string_view name);
    // Whether the current part's relationships hold the id. One they lack (or a part without
    // relationships part) is reported once per part and id, naming the part, the id and the
    // place of the tag the reader stands on: what it leads to is left out. True outside a package.
    bool HasRelationship(std::u16string_view id);
    // Whether a part has a relationship of the type, whether or not it names a part the package
    // holds (one that does not is told where it is followed).
    bool NamesRelationshipOfType(std::u16string_view partName, std::u16string_view type);
    // The line and column (1-based) of the tag the reader stands on; -1 and -1 without one.
    void TagPlace(int64_t& line, int64_t& column);
    // Where the tag the reader stands on begins, and where the tag holding text (a view of the
    // input the reader handed out and has not moved past) begins; TXmlReader::NoOffset for none.
    uint64_t TagOffset() const { return FXml ? FXml->TagOffset() : TXmlReader::NoOffset; }
    uint64_t TagOffsetOfText(const char* text) const { return FXml ? FXml->TagOffsetOfText(text) : TXmlReader::NoOffset; }
    uint64_t TagStartOf(uint64_t offset) const { return FXml ? FXml->TagStartOf(offset) : TXmlReader::NoOffset; }
    // TXmlReader::OffsetOfHeld on the current part, which must be open.
    uint64_t OffsetOfHeld(const char* p) const { return FXml->OffsetOfHeld(p); }
    // A place in the tag of what the caller is working on while the reader stands elsewhere (a cell
    // of a run read ahead): the reports made meanwhile that place themselves nowhere are placed at
    // that tag. TXmlReader::NoOffset (the tag the reader stands on) when the work is done.
    void SetReportOffset(uint64_t offset) { FReportOffset = offset; }
    uint64_t ReportOffset() const { return FReportOffset; }
    // Where such a report is placed: at the report offset's tag, else at the tag the reader stands on.
    void ReportPlace(int64_t& line, int64_t& column) {
        if (!PlaceOfOffset(TagStartOf(FReportOffset), line, column)) TagPlace(line, column);
    }
    // The line and column (1-based) of such an offset, while the reader still holds its line; false,
    // with nothing set, for one it does not.
    bool PlaceOfOffset(uint64_t offset, int64_t& line, int64_t& column) {
        return FXml && FXml->PlaceOfOffset(offset, line, column);
    }
    // Whether a part has been made current while the reader lived (letter case ignored).
    bool WasOpened(std::u16string_view partName) const;
    // The parts of the package of that content type that have not been made current (absolute
    // names, in the zip directory's order).
    std::vector<std::u16string> UnopenedPartsOfContentType(std::u16string_view contentType);
    // The parts of the package (but its relationships parts and its content types) that nothing
    // has read in any way, with their content types (empty where none is given), in the zip
    // directory's order.
    std::vector<std::pair<std::u16string, std::u16string>> UnreadParts();
    // The parts read that have no relationships part, though one of theirs is the likeliest way to
    // an unread part: those whose XML names relationships that no longer resolve, else those that
    // lack one their kind's other parts have, else the nearest sheets and the parts beside it. Empty
    // where a damaged relationships part is the likelier cause; only asked once a part is found unread.
    std::vector<std::u16string> OwnersLackingRelationships(std::u16string_view unreadPart);
    // For a part nothing read: what is wrong with the data of its zip entry, as a clause that
    // names where the entry stands ("its data does not match its checksum (local header at byte
    // ...)"); empty where its data inflates whole to its checksum.
    std::u16string UnreadPartDataDamage(std::u16string_view unreadPart);
    bool HasAttribute(std::u16string_view name);
    std::vector<TXlsxAttribute> GetAttributes();

    // ---- typed attributes (TypedAttributes.cpp) ----
    // A value that does not read as the getter's type raises, unless unusable values are being
    // collected (SetUnusableValues): then it is noted there and the getter gives its default
    // (the absent value of a nullable getter, the address unchanged, no range).
    void SetUnusableValues(TUnusableValues* values) { FUnusable = values; }
    TUnusableValues* UnusableValues() const { return FUnusable; }
    // The current element's attribute name holds value, which cannot be used: noted when values
    // are being collected (the caller then takes the default), else adapter error 4 is raised.
    void UnusableValue(std::u16string_view name, std::u16string_view value);
    // An attribute that holds one of a list of keywords: the first keyword gives first, the next
    // first + 1, and so on; absent or empty gives absent. A keyword the list lacks gives absent too,
    // and is noted as a value the reader cannot use (NoteUnusableValue).
    int32_t GetAttributeAsKeyword(std::u16string_view name, std::initializer_list<std::u16string_view> keywords,
                                  int32_t first, int32_t absent);
    // The current element's attribute name holds value, which the reader leaves out or replaces by
    // its default and reads on: noted in the values being collected, else in the reader's own
    // notes, told by ReportUnusableValues. Never raises.
    [[gnu::cold]] void NoteUnusableValue(std::u16string_view name, std::u16string_view value,
                                         TUnusableWhy why = TUnusableWhy::Type);
    // Whether value, the number the current element's attribute name holds, lies in low..high. One
    // outside is noted (NoteUnusableValue, clamped says whether the caller reads it as the nearest
    // bound or as its default); a value in range costs two compares.
    template <class T> bool AttributeInRange(std::u16string_view name, T value, T low, T high, bool clamped) {
        if (value >= low && value <= high) [[likely]]
            return true;
        NoteOutOfRange(name, clamped);
        return false;
    }
    // Tells the values NoteUnusableValue noted outside any collection, one report per part,
    // element and attribute; and the markup NoteUnexpectedElement and NoteUnexpectedAttribute
    // noted, one report per part and kind.
    void ReportUnusableValues();
    // Whether the element the reader stands on is in the part's main namespace, where a name the
    // format does not give is a damaged one (elements of other namespaces pass in silence).
    bool InMainNamespace();
    // The element the reader stands on, in the main namespace, has a name the format does not
    // allow at its place: noted with its place (the first of the part is told, with the count).
    // The caller passes over it as before.
    [[gnu::cold]] void NoteUnexpectedElement();
    // The same for an attribute of the current element, of no namespace, that its element does not
    // have in the format.
    [[gnu::cold]] void NoteUnexpectedAttribute(std::u16string_view name);
    // Notes each attribute of no namespace of the current element whose name is not one of allowed.
    void CheckAttributeNames(std::span<const std::u16string_view> allowed);
    // Whether the name table allows the current element's name at its place (a name it does not
    // is told as the element is read), and an attribute of no namespace of this name on it.
    bool ElementNameAllowed() const { return !FXml || FXml->ElementNameAllowed(); }
    bool AttributeNameAllowed(std::u16string_view name);
    [[gnu::cold]] void NoteOutOfRange(std::u16string_view name, bool clamped);
    bool GetAttributeAsBoolean(std::u16string_view name, bool defaultValue);
    NullableBoolean GetAttributeAsNullableBoolean(std::u16string_view name);
    double GetAttributeAsDouble(std::u16string_view name, double defaultValue);
    int32_t GetAttributeAsInteger(std::u16string_view name, int32_t defaultValue);
    NullableInt32 GetAttributeAsNullableInt32(std::u16string_view name);
    int64_t GetAttributeAsInt64(std::u16string_view name, int64_t defaultValue);
    int64_t GetAttributeAsHex64(std::u16string_view name, int64_t defaultValue);
    double GetAttributeAsAngle(std::u16string_view name, int32_t defaultValue);
    double GetAttributeAsPercent(std::u16string_view name, double defaultValue);
    NullableRealNumber GetAttributeAsNullablePercent(std::u16string_view name);
    int64_t GetAttributeAsCoordinate(std::u16string_view name, int64_t defaultValue);
    NullableInt64 GetAttributeAsNullableCoordinate(std::u16string_view name);
    void GetAttributeAsCellAddress(std::u16string_view name, TCellAddress& address);
    TXlsCellRange GetAttributeAsRange(std::u16string_view name, bool oneBased);
    std::vector<TXlsCellRange> GetAttributeAsRangeList(std::u16string_view name, bool oneBased);

private:
    // Moves past a branch that ends here; whether the reader then stands on an end tag. open: the
    // element being read, for the message when the part ends.
    bool ReachEndTag(std::u16string_view open);
    [[noreturn]] void EndsInside(std::u16string_view open);
    [[noreturn]] void MismatchedEndTag(std::u16string_view open);
    // Reads on past an element's end tag (or an empty element) that closed it.
    void MovePastEnd();
    TOpenXmlReader() = default;
    // The root element a part's relationship type expects: its local name and the namespace it
    // is in, in either family (AnyNamespace: any).
    struct TExpectedRoot {
        std::u16string_view Local;
        std::u16string_view Ns, StrictNs;
        bool AnyNamespace = false;
    };
    struct TXlState {
        std::unique_ptr<TPackagePartReader> Part;  // declared first: the XML reader over its stream goes first
        std::unique_ptr<TXmlReader> Xml;
        std::u16string MainNamespace;
        bool RootPending = false;
        bool RootUnexpected = false;
        TExpectedRoot Root;
    };
    void ClosePart();
    void MakeCurrent(const std::u16string& partName, std::u16string_view mainNamespace, bool missingReadsEmpty,
                     std::u16string_view relationshipType = {});
    // Compares the root element, the first start tag of the part, with the one its relationship
    // type expects; one that differs is told, with its place.
    [[gnu::cold]] void CheckRoot();
    // Tells a namespace declaration of the current tag whose URI is a known one with a character
    // changed (once per part).
    [[gnu::cold]] void CheckDeclarations();
    static bool ExpectedRootOf(std::u16string_view relationshipType, TExpectedRoot& root);
    // Whether a relationship of source leads to a part of the package. One that names no part, or
    // one the package lacks, is reported (once) with its relationships part and id: what it leads
    // to is left out, the rest of the workbook is read.
    bool TargetPresent(const std::u16string& source, const TRelationship& rel, const std::u16string& target);
    // The relationships of a part other than the package and the main part that cannot be read
    // whole: reported, and those read before the break are kept.
    bool KeepBrokenRelationships(std::u16string_view source, std::u16string_view relationshipPart, const Exception& e);
    void OpenMainRelated(std::u16string_view type, std::u16string_view mainNamespace);
    void EnterAlternateContent();
    void EnterBranch(std::u16string uri);
    bool RequirementsUnderstood(std::u16string_view required, std::u16string& firstUri);
    bool EndsBranch();
    void CompleteBranch();
    bool AttributeView(std::u16string_view name, std::u16string_view& value);
    TXmlReader& Xml();

    const TOpenXmlNamespaces* FNamespaces = nullptr;
    std::unique_ptr<TPackageReader> FPackage;
    std::u16string FMainPartName;
    std::unique_ptr<TPackagePartReader> FPart;
    std::unique_ptr<TXmlReader> FXml;
    std::u16string FMainNamespace;
    std::vector<TXlState> FPartStack;
    std::u16string FFileName;
    int32_t FErrorFlags = 0;
    bool FMissingPartSwitch = false;
    TExcelFileFormat FLevel = TExcelFileFormat::v2007;
    std::vector<TExcelFileFormat> FLevelStack;
    std::vector<std::u16string> FBranchNamespaces;
    bool FNotAZip = false;
    IAlternateContentObserver* FObserver = nullptr;
    std::u16string FElementName;
    TUnusableValues* FUnusable = nullptr;
    TUnusableValues FLooseUnusable;  // noted outside any collection
    struct TUnexpectedNote {
        std::u16string Part, First, Parent;
        TKind Kind = UnknownElement;
        int64_t Count = 0;
        int64_t Line = -1, Column = -1;
    };
    std::vector<TUnexpectedNote> FUnexpected;
    void NoteUnexpected(bool attribute, std::u16string first);
    // Counts a further name of the kind in the current part into its note: false where it is the first.
    bool CountedUnexpected(TKind kind);
    // Tells the names noted (NoteUnexpected, NameNote): one report per part and kind.
    void ReportUnexpectedNames();
    // The XML reader's notes of names, with the readers' own checks in one count per part and kind.
    void NameNote(TKind kind, std::string_view name, std::string_view parent, uint64_t offset) override;
    // The names the XML reader told at the tag the reader stands on: a reader's own check of the
    // same name does not count it again.
    uint64_t FNotedTag = TXmlReader::NoOffset;
    std::vector<std::pair<TKind, std::u16string>> FNotedNames;
    std::unordered_set<std::u16string> FReportedTargets;  // relationships part and id
    std::unordered_set<std::u16string> FBrokenRelationshipSources;  // told by KeepBrokenRelationships
    std::unordered_set<std::u16string> FOpenedParts;                // folded names
    std::unordered_set<std::u16string> FUnexpectedRoots;            // parts whose root was told
    uint64_t FReportOffset = TXmlReader::NoOffset;
    bool FRootPending = false;     // the current part's first start tag is still to come
    bool FRootUnexpected = false;
    TExpectedRoot FRoot;
    // Last, so that it goes first: reports made while the reader lives name its current part.
    TReportPlaceScope FReportPlace{this,
                                   [](const void* reader) -> const std::u16string& {
                                       return static_cast<const TOpenXmlReader*>(reader)->CurrentPartName();
                                   },
                                   [](const void* reader, int64_t& line, int64_t& column) {
                                       // Counting lines moves on the reader's count, nothing it reads.
                                       const_cast<TOpenXmlReader*>(static_cast<const TOpenXmlReader*>(reader))
                                           ->ReportPlace(line, column);
                                   }};
};

// Collects the unusable attribute values read while it lives (the reader gives their defaults).
// Made with a file name it reports them when it ends; made with a collection it adds to that one,
// whose owner reports. A scope inside another leaves the values to the outer one.
class TUnusableValuesScope {
public:
    TUnusableValuesScope(TOpenXmlReader& reader, std::u16string fileName);
    TUnusableValuesScope(TOpenXmlReader& reader, TUnusableValues& into);
    ~TUnusableValuesScope();
    TUnusableValuesScope(const TUnusableValuesScope&) = delete;
    TUnusableValuesScope& operator=(const TUnusableValuesScope&) = delete;

private:
    TOpenXmlReader& FReader;
    TUnusableValues* FSaved;
    TUnusableValues* FInto = nullptr; // null: FOwn, reported at the end
    TUnusableValues FOwn;
    std::u16string FFileName;
};

} // namespace tabulo
