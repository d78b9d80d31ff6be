#pragma once
// A forward-only XML pull reader that stops on start and end tags. It streams its input in
// blocks, works on UTF-8 internally (UTF-16 input is transcoded on the fly) and turns names,
// values and texts into UTF-16 only when asked. It has no DTD support (a DOCTYPE is rejected, so
// no entity is ever expanded) and no validation; the encoding named in the XML declaration is
// ignored. Attribute values are normalised as XML wants it for values of no declared type: a tab,
// line feed or carriage return (or CR LF) written as such reads as one space, while one a character
// reference gives stays. Office's _xHHHH_ escapes are decoded in text and attribute values.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

// Where a document stops being well-formed XML: told by the exceptions of the pull reader (a tag
// cut off, a reference to no entity, a prefix bound to no namespace, the input ending inside an
// element) and of the package reader (an end tag that closes another element than the one open,
// a part ending before its elements are closed). Document is the part the reader was told it
// reads, empty when none; Line and Column (1-based) place the break, the column counting the bytes
// of its line before it, as UTF-8.
class TXmlNotWellFormed {
public:
    TXmlNotWellFormed(std::u16string document, int64_t line, int64_t column)
        : Document(std::move(document)), Line(line), Column(column) {}
    virtual ~TXmlNotWellFormed() = default;
    // "The part P is not well-formed XML at line L, column C"; empty without a document.
    std::u16string Where() const;
    const std::u16string Document;
    const int64_t Line;
    const int64_t Column;
};

// The pull reader's exception for a document that is not well-formed: its message is the fixed
// text of the failure ("Invalid XML file.", "Reached the end of the xml file.", "Namespace not
// found."), followed by where the break is when the reader knows the document's name.
class EXmlNotWellFormed final : public Exception, public TXmlNotWellFormed {
public:
    EXmlNotWellFormed(std::u16string_view what, std::u16string document, int64_t line, int64_t column);
};

// The break an exception tells of, or null when it tells of none.
inline const TXmlNotWellFormed* NotWellFormed(const Exception& e) {
    return dynamic_cast<const TXmlNotWellFormed*>(&e);
}

// Namespace bindings in scope, by element depth.
class TNamespaceStack {
public:
    TNamespaceStack();
    void Push();
    // Ends the current element's scope once the reader moves on, so that its bindings stay visible
    // while the reader stands on its end tag (or on the empty element).
    void MarkPop();
    // Push then MarkPop: an element without declarations after one that has ended. With nothing
    // declared at this depth the scope is already what they would leave.
    void ReplaceScope() {
        if (FPendingPop && (FBindings.empty() || FBindings.back().Level < FDepth)) return;
        Push();
        MarkPop();
    }
    void Declare(std::string_view prefix, std::u16string uri);
    // nullptr when the prefix is not bound.
    const std::u16string* Lookup(std::string_view prefix);
    // The name table's family of the namespace the prefix is bound to; 0 for none or no binding.
    uint8_t FamilyOf(std::string_view prefix) {
        if (!(FCacheValid && FCachePrefix == prefix) && !Lookup(prefix)) return 0;
        return FBindings[FCacheIndex].Family;
    }
    int32_t Depth() const { return FDepth; }
    // The depth once the element whose end the reader stands on is left: 1 outside the root.
    int32_t OpenDepth() const { return FPendingPop ? FDepth - 1 : FDepth; }
    // Bindings declared at the current depth, newest first.
    template <class F> void ForEachAtCurrentLevel(F&& f) const {
        for (auto it = FBindings.rbegin(); it != FBindings.rend() && it->Level == FDepth; ++it) f(it->Prefix, it->Uri);
    }
    // Every binding in scope, oldest first (a later one of the same prefix shadows an earlier one).
    template <class F> void ForEachBinding(F&& f) const {
        for (const auto& b : FBindings) f(b.Prefix, b.Uri);
    }

private:
    void ApplyPendingPop();
    struct TBinding {
        int32_t Level;
        std::string Prefix;
        std::u16string Uri;
        uint8_t Family;
    };
    std::vector<TBinding> FBindings;
    // Positions of each prefix's bindings, newest last: lookups stay cheap however many
    // bindings a document declares.
    std::unordered_map<std::string, std::vector<size_t>> FByPrefix;
    int32_t FDepth = 1;
    bool FPendingPop = false;
    bool FCacheValid = false;
    std::string FCachePrefix;
    size_t FCacheIndex = 0;
};

// One attribute as handed out by GetAttributes.
struct TXmlAtt {
    std::u16string LocalName;
    std::u16string Value;
    std::u16string Prefix;
};

// An element read in one step by TXmlReader::TryReadPlainElement. Views stay valid until the
// reader moves.
struct TXmlPlainElement {
    static constexpr int32_t MaxAttributes = 4;
    static constexpr int32_t MaxChildren = 2;
    int32_t AttributeCount = 0;
    std::string_view Names[MaxAttributes];
    std::string_view Values[MaxAttributes];
    // Its children in order: names and texts.
    int32_t ChildCount = 0;
    char ChildNames[MaxChildren] = {};
    std::string_view Texts[MaxChildren];
};

// A cell element read by TXmlReader::ReadPlainCells. Views stay valid until the reader moves.
struct TXmlPlainCell {
    enum : uint8_t { HasR = 1, HasS = 2, HasT = 4, HasValue = 8, HasFormula = 16, Empty = 32 };
    uint8_t Flags = 0;
    // The first attribute of each name, as attributes read one by one find it.
    std::string_view R, S, T;
    // The text of the last v child and of the last f child, as the children read in order leave them.
    // Eight bytes of the buffer follow a value's text at least ("</v>" and the cell's end tag).
    std::string_view Value, Formula;
};

// Where the reader tells what it finds wrong with the names it reads: a name the name table does
// not give at its place (an element, or an attribute of no namespace, in a namespace of a family the
// table holds), and input that is not well-formed but read on (an attribute written twice in a tag,
// an end tag that names another element than the one it closes, an end tag that names no element
// open and is passed over). name and parent are the raw names (parent empty where no element is
// open); offset where the tag begins, as TXmlReader::Offset counts. Text between elements beyond
// the place the reader told of at once is noted too (MoreTextBetweenElements, no names, offset where
// the text begins), so that a second damage of the kind is counted and told.
class IXmlNameNotes {
public:
    enum TKind : uint8_t {
        UnknownElement,
        UnknownAttribute,
        DuplicateAttribute,
        MismatchedEndTag,
        StrayEndTag,
        MoreTextBetweenElements,
        // A tag of no HTML element in text that is HTML: its text is kept, its formatting lost.
        UnknownHtmlTag
    };
    virtual ~IXmlNameNotes() = default;
    virtual void NameNote(TKind kind, std::string_view name, std::string_view parent, uint64_t offset) = 0;
};

class TXmlReader {
public:
    // Elements may nest this deep; deeper input is "Invalid XML file.".
    static constexpr int32_t MaxDepth = 1000;

    // The stream is not owned and must stay alive; it is read from its current position, where
    // the document starts. The encoding is detected with the first read.
    explicit TXmlReader(TStream& stream);
    ~TXmlReader();
    // The name of the document (a package part) for the messages of a break.
    void SetDocumentName(std::u16string name) { FDocument = std::move(name); }
    // The file the document belongs to, for the notices below.
    void SetFileName(std::u16string name) { FFileName = std::move(name); }
    const std::u16string& DocumentName() const { return FDocument; }
    // Checks the names of the document against the name table and tells what it finds to notes
    // (not owned; it must outlive the reader). Without notes, names go unchecked.
    void SetNameNotes(IXmlNameNotes* notes) { FNameNotes = notes; }
    // Whether the name table allows the element the reader stands on at its place, and an
    // attribute of no namespace of this name on it; true where its names go unchecked (without
    // notes, or of a namespace the table does not check).
    bool ElementNameAllowed() const;
    bool AttributeNameAllowed(std::string_view name);
    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    // Moves to the next start or end tag; false when no further tag exists.
    bool Read();
    // Whether the reader stands on a tag: the result of the last move (Read, or one that reads on).
    bool AtTag() const { return FAtTag; }
    // Tells of no input read past from now on: for a reading that another of the same document
    // follows, which tells of it.
    void SilenceNotices() {
        FNoticed = 0xFF;
        FSilenced = true;
    }
    // Text between elements is content of the document (a legacy drawing's text boxes hold HTML),
    // not input read past.
    void AllowMixedContent() { FMixedContent = true; }
    // Whether input read past was told of already (or notices are silenced).
    bool Noticed() const { return FNoticed != 0; }
    // Whether the input has no more bytes to give: what stands in the buffer is all there is.
    bool InputEnded() const { return FSourceEnded && FPending.empty(); }
    bool IsEndElement() const { return FIsEnd; }
    bool IsEmptyElement() const { return FIsEmpty; }

    // Names of the current tag. The views stay valid until the reader moves.
    std::u16string_view RawName();
    std::u16string_view LocalName();
    std::u16string_view Prefix();
    std::string_view RawNameUtf8() const { return FName; }
    std::string_view LocalNameUtf8() const { return FName.substr(FColon + 1); }
    std::string_view PrefixUtf8() const { return FColon < 0 ? std::string_view() : FName.substr(0, FColon); }
    // The code of a one-character local name, else 0.
    char16_t NameChar() const;

    // The URI bound to a prefix; the empty prefix gives the empty URI. "Namespace not found." when
    // the prefix is not bound.
    const std::u16string& ResolvePrefix(std::u16string_view prefix);
    // The URI of the current tag's prefix; the empty prefix finds the default namespace.
    const std::u16string& NamespaceURI();

    // Attribute values, with references and escapes decoded; empty when absent. With a URI, an
    // attribute matches only when its prefix resolves to it.
    std::u16string GetAttribute(std::u16string_view localName);
    std::u16string GetAttribute(std::u16string_view localName, std::u16string_view uri);
    // The same without copying: the view stays valid until the reader moves.
    bool TryGetAttribute(std::u16string_view localName, std::u16string_view& value);
    bool TryGetAttribute(std::u16string_view localName, std::u16string_view uri, std::u16string_view& value);
    // The decoded value as UTF-8 (for numbers and keywords); valid until the reader moves.
    bool TryGetAttributeUtf8(std::string_view localName, std::string_view& value);
    // Several attributes found at once, each as TryGetAttributeUtf8 finds it: index[i] is the
    // place of names[i] for AttributeValueUtf8At, or -1. Nothing is decoded until asked for.
    void FindAttributesUtf8(std::span<const std::string_view> names, int32_t* index);
    // The decoded value of a place FindAttributesUtf8 gave; valid until the reader moves.
    std::string_view AttributeValueUtf8At(int32_t index) { return AttValue8(FAtts.at(static_cast<size_t>(index))); }
    int32_t AttributeCount() const;
    std::vector<TXmlAtt> GetAttributes();
    // Indexed access in the order of GetAttributes. Values stay valid until the reader moves; a
    // name or prefix view until the next call for a name or prefix.
    std::u16string_view AttributeLocalName(int32_t index);
    std::u16string_view AttributePrefix(int32_t index);
    std::u16string_view AttributeValue(int32_t index);

    // Text of the current leaf element (references, escapes and CDATA decoded, CR LF and lone CR
    // made LF, comments and processing instructions dropped); the reader moves past its end tag.
    // A child element is "Invalid XML file.".
    std::u16string ReadElementText();
    // The same, valid until the next text is read.
    std::u16string_view ReadElementTextView();
    // The same as UTF-8.
    std::string_view ReadElementTextUtf8();
    // The text trimmed and converted as a decimal 32-bit integer (EConvertError otherwise).
    int32_t ReadElementInteger();
    // For a start tag whose whole content is one child element written plainly, as in
    // <c r="A1"><v>12</v></c>: the child named childName (one ASCII letter, no prefix, at most a
    // few attributes and no namespace declaration) holding text without references, escapes, CR
    // or markup, followed at once by the tag's own end tag. Then the child's text (valid until
    // the reader moves) and the reader stands on that end tag, exactly as reading tag by tag
    // would leave it. False with nothing consumed otherwise (the general reading takes over).
    bool TryReadSimpleChild(char childName, std::string_view& text);
    // Standing on an end tag or an empty element: when the next element is written plainly, as
    // <c r="A1" s="2"><v>12</v></c> (named by name, of ASCII letters without a prefix, at most
    // TXmlPlainElement::MaxAttributes attributes of unprefixed names and plain values, then one
    // or two children named by letters of childNames, each as TryReadSimpleChild takes it but
    // with attributes only when named in attributedChildren, and nothing else), reads it whole:
    // the reader stands on its end tag, exactly as reading tag by tag would leave it. False with
    // nothing consumed otherwise.
    bool TryReadPlainElement(std::string_view name, std::string_view childNames, std::string_view attributedChildren,
                             TXmlPlainElement& element);
    // Standing on a start tag (its children), an end tag or an empty element (the siblings after
    // it): reads the run of cell elements that follows, up to max of them, when each is written
    // plainly: <c> of at most four unprefixed attributes with plain values (r, s and t also without
    // references or escapes) and no namespace declaration, either empty or holding up to two
    // children, v (attributes allowed and passed over) and f (none), each with plain text as
    // TryReadSimpleChild takes it, then "</c>"; whitespace may stand between tags. The reader
    // stands on the last cell read (its end tag, or the cell itself when empty) exactly as reading
    // tag by tag would leave it. The count read; 0 with nothing consumed.
    int32_t ReadPlainCells(TXmlPlainCell* cells, int32_t max);
    // Standing on an end tag or an empty element, the last child of an element of raw name name:
    // when the buffer holds that element's end tag "</name>" and then, whitespace between, the
    // start tag of a sibling of the same raw name written plainly (attributes of letters, digits
    // and colons, at most as many as are kept inline, no namespace declaration, values without
    // "<"), reads both: the reader stands on the sibling's start tag with its attributes, exactly
    // as reading tag by tag would leave it. False with nothing consumed otherwise.
    bool ReadPlainSiblingStart(std::string_view name);
    // The element's content exactly as written; the reader stands on its end tag. Content that is
    // HTML rather than XML (a VML text box: "<br>" without an end tag) is taken as it nests, with
    // xmlNesting false; XML content whose tags do not nest is not well-formed.
    std::u16string ReadInnerXml(bool xmlNesting = true);
    // The element re-serialised with the namespace declarations it needs; the reader moves past it.
    std::u16string ReadOuterXml();
    // Moves past the current element and everything in it.
    void Skip();
    // Reads on when the current raw name is the given one, else "Invalid XML file.".
    void ReadEndTag(std::u16string_view rawName);
    // Raw copy of the input up to a tag with that local name (the URI is not compared).
    std::u16string CopyUntilTag(std::u16string_view localName, std::u16string_view uri);
    bool Eof();
    // Standing on the root element's end tag: reads the rest of the document, where only
    // whitespace, comments and processing instructions may stand. Anything else is told once as
    // a notice, and left out.
    void PassRestAfterRoot();
    int32_t Depth() const { return FNamespaces.Depth(); }
    // The namespace declarations of the start tag the reader stands on: f(prefix, uri), newest
    // first.
    template <class F> void ForEachDeclarationHere(F&& f) const { FNamespaces.ForEachAtCurrentLevel(f); }
    // Whether the tag Read stands on declares a namespace.
    bool DeclaresNamespaces() const { return FDeclares; }
    // How far into the document the reader has read, in the bytes it works on: it grows whenever
    // the reader moves, so that a caller can tell whether it still stands where it stood.
    uint64_t Offset() const { return FDiscarded + FPos; }
    // Where the tag read last by Read began (the end of the input read so far before any tag), and
    // where the input read so far ends, as Offset counts.
    uint64_t TagOffset() const { return FTagStart == NoTagYet ? EndOffset() : FTagStart; }
    uint64_t EndOffset() const { return FDiscarded + FEnd; }
    // Where text other than whitespace stands between offset from (an Offset taken after an
    // earlier tag) and the tag read last, as far as the buffer still holds it; 0 when none does.
    // For documents of elements alone (relationships, content types), where such text is a tag
    // whose "<" was lost.
    uint64_t TextBeforeTag(uint64_t from) const;
    // Tells of text other than white space between offset from (taken right after a start tag of
    // an element that holds elements alone) and the tag read last, once, as text between elements
    // (TextBetweenElements); nothing where a tag stands between them, or in mixed content.
    [[gnu::cold]] void NoteTextAfterStartTag(uint64_t from);
    // The line and column (1-based) of an offset at or after the ones asked before (an earlier one
    // is taken as the last one asked); the column counts bytes.
    void LineColumnOf(uint64_t offset, int64_t& line, int64_t& column);
    // The line and column (1-based) of an offset the reader still holds, whether or not places
    // after it were asked before; false, with nothing set, for one it no longer holds.
    bool PlaceOfOffset(uint64_t offset, int64_t& line, int64_t& column);
    // Where the tag that holds text begins, text being a view of the bytes the reader holds now (an
    // attribute value's tag, or the start tag before an element's text); NoOffset for text it does
    // not hold (a decoded copy, or a view the reader has moved past).
    static constexpr uint64_t NoOffset = UINT64_MAX;
    uint64_t TagOffsetOfText(const char* text) const;
    // The offset of a byte of a view the reader has handed out and not moved past (the views of
    // ReadPlainCells), without a check.
    uint64_t OffsetOfHeld(const char* p) const {
        return FDiscarded + static_cast<uint64_t>(p - reinterpret_cast<const char*>(FBuf.get()));
    }
    // Where the tag that holds the byte at offset begins; NoOffset for one the reader no longer holds.
    uint64_t TagStartOf(uint64_t offset) const;

private:
    enum class TParse { Tag, Skipped, NeedMore };
    struct TRawAtt {
        uint32_t NameOff, NameLen;
        int32_t Colon;  // offset of the last colon in the name, -1 without prefix
        uint32_t ValOff, ValLen;
        bool Plain;     // the value needs no decoding
        int32_t Dec16Off = -1, Dec16Len = 0;
        int32_t Dec8Off = -1, Dec8Len = 0;
        int32_t Winner = -1;  // overflow attributes: the later one of the same local name that replaces it
        const std::u16string* OverflowUri = nullptr;
    };
    static constexpr int32_t InlineAttributes = 11;

    void DetectEncoding();
    bool Refill(size_t keepFrom);
    size_t ReadSource(uint8_t* dest, size_t capacity);
    TParse ParseTag(size_t start);
    // The XML declaration that starts the document at keep (its "<"): where it ends. One that is
    // not written as a declaration is "Invalid XML file." where that shows; another processing
    // instruction there ends at its "?>".
    [[gnu::cold]] size_t ReadDeclaration(size_t& keep);
    TRawAtt RawAttribute(const uint8_t* name, const uint8_t* nameEnd, const uint8_t* value, const uint8_t* valueEnd) const;
    void FinishTag();
    // The names of the start tag just read (at offset), as the name table gives them at its place,
    // its attributes written once each; and what its end tag is to be. Only with notes to tell.
    void CheckStartTag(uint64_t offset);
    // The same for the start tag of a sibling of the element before, of its raw name.
    void CheckSiblingStartTag(uint64_t offset);
    // What an end tag does to the elements open, decided before the reader takes it.
    enum class TEndTag : uint8_t {
        Closes,  // it ends the element open
        Reread,  // it names an element open around that one: it ends the one open and is read again
        Passed   // it names no element open: it closes nothing and is passed over
    };
    // An end tag, of name, is matched against the element open (at the depth the reader leaves a
    // tag it stands on at). Where it names another element the reader resynchronises (RecoverEndTag).
    TEndTag JudgeEndTag(std::string_view name, uint64_t offset) {
        const int32_t open = FNamespaces.OpenDepth();
        if (open < 2) [[unlikely]]
            return RecoverEndTag(name, offset, 0);
        const size_t depth = static_cast<size_t>(open);
        if (depth >= FOpen.size()) return TEndTag::Closes;
        const TOpenElement& e = FOpen[depth];
        if (e.NameHash != 0 && e.NameHash != (RawNameHash(name) | 1)) [[unlikely]]
            return RecoverEndTag(name, offset, depth);
        return TEndTag::Closes;
    }
    // An end tag that names an element open around the one open at depth closes the one open (and
    // is read again for the next); one whose name is the open element's with one byte changed, added
    // or lost (a damaged end tag, or a damaged start tag) ends it; any other names no element open
    // (a surplus end tag, or one outside every element: depth 0) and is passed over, so that it
    // cannot end the root before its time. Where it ends the element open, the reader stands on the
    // end of that element, under its own name, so that whatever matches names finds it. Each is told.
    [[gnu::cold]] TEndTag RecoverEndTag(std::string_view name, uint64_t offset, size_t depth);
    // Whether an end tag of name, meeting an element open of raw name open that it does not name,
    // is that element's end with its name damaged: one byte changed, added or lost, in a name of
    // two bytes at least (any two names of one byte are that close).
    static bool DamagedNameOf(std::string_view name, std::string_view open);
    // The raw name of the element open at depth, as its start tag wrote it.
    std::string_view OpenName(size_t depth) const {
        return std::string_view(FOpenNames).substr(FOpen[depth - 1].NameEnd, FOpen[depth].NameEnd - FOpen[depth - 1].NameEnd);
    }
    // Where a scan of a skipped element (at depth) meets an end tag that does not close it by name
    // but ends it by nesting: whether the tag names an element open around it, to be read again.
    bool NamesOpenAncestor(std::string_view name, size_t depth) const;
    [[gnu::cold]] void NoteDuplicateAttributes(uint64_t offset);
    static uint32_t RawNameHash(std::string_view name);
    struct TOpenElement;
    // Whether the table allows an element of the family under its parent, with its own entry; and
    // an attribute of no namespace of an element (its entry, -1 for none).
    bool ElementAllowed(uint8_t family, const TOpenElement& parent, std::string_view local, int16_t& entry);
    bool AttributeAllowed(uint8_t family, int16_t entry, std::string_view name);
    // Whether the names of a family are checked here (what: 1 elements, 2 attributes): the table
    // checks them, and the document's mc:Ignorable does not let a reader skip its namespace.
    bool Checks(uint8_t family, uint8_t what) const;
    // The namespaces an mc:Ignorable attribute names, by their prefixes in scope.
    [[gnu::cold]] void NoteIgnorable(TRawAtt& a);
    [[noreturn]] void InvalidXml();
    // The same at a buffer position.
    [[noreturn]] void InvalidXmlAt(size_t pos);
    [[noreturn]] void EndOfFile();
    [[noreturn]] void NotWellFormedAt(uint64_t offset, std::u16string_view what);
    // Input that is not well-formed but read past (a "<" that starts no tag, a reference to no
    // entity between elements, content after the root): told to the trace once per kind and
    // document, naming the document and the place. Bare documents (no name) are not told of.
    // Also a name that starts with what no name may start with, an attribute that follows another
    // without white space, and bytes that are not UTF-8 (they read as U+FFFD).
    enum TNotice : uint8_t {
        StrayLessThan = 1,
        UnknownEntity = 2,
        AfterRoot = 4,
        NoSpaceBetweenAttributes = 8,
        BadNameStart = 16,
        InvalidUtf8 = 32,
        TextBetweenElements = 64,
        AttributeWithoutValue = 128
    };
    [[gnu::cold]] void Notice(TNotice kind, uint64_t offset);
    [[gnu::cold]] void NoteTextReferences(size_t from, size_t to);
    // Checks the attributes of a start tag kept as written (the buffer's from..gt, gt its ">"): an
    // attribute name without "=" and a quoted value is told (AttributeWithoutValue), one that follows
    // a value without white space as the tags read one by one tell it.
    void CheckKeptTag(size_t from, size_t gt);
    // Text other than white space after an element's end, where the formats hold elements alone
    // (a "<" of a tag changed, and the element read as text): told once (TextBetweenElements), each
    // place after that noted (MoreTextBetweenElements). True where the text holds such text.
    [[gnu::cold]] bool NoteTextBetween(size_t from, size_t to);
    // Text between elements at offset: told as a notice the first time, noted each time after.
    [[gnu::cold]] void NoteTextBetweenAt(uint64_t offset);
    // Checks that the bytes the buffer holds from..to (just read) are UTF-8, a sequence cut by the
    // block's end completed by the next block; the first that is not is told (InvalidUtf8).
    void CheckUtf8(size_t from, size_t to);
    [[gnu::cold]] void CheckUtf8Sequences(const uint8_t* p, const uint8_t* e);
    // Counts the line feeds of the buffer up to an offset (one still in the buffer).
    void CountLinesTo(uint64_t offset);
    std::string_view AttName(const TRawAtt& a) const {
        return std::string_view(reinterpret_cast<const char*>(FBuf.get()) + a.NameOff, a.NameLen);
    }
    std::string_view AttLocal(const TRawAtt& a) const { return AttName(a).substr(static_cast<size_t>(a.Colon + 1)); }
    std::string_view AttPrefix(const TRawAtt& a) const { return a.Colon < 0 ? std::string_view() : AttName(a).substr(0, a.Colon); }
    std::string_view AttValue8(TRawAtt& a);
    std::u16string_view AttValue16(TRawAtt& a);
    const std::u16string& ResolveUtf8(std::string_view prefix);
    TRawAtt* FindAttribute(std::u16string_view localName, const std::u16string_view* uri);
    TRawAtt* FindAttributeUtf8(std::string_view localName);
    int32_t VisibleIndex(int32_t index) const;
    void CollectText();
    void ReadOnAfterText();
    void StandOnPlainEndTag(size_t end);
    template <size_t N>
    bool ReadPlainElement(std::string_view name, std::string_view childNames, std::string_view attributedChildren,
                          TXmlPlainElement& element);
    // Scans the current element's content; appends it to FRaw when capture is set, and checks that
    // its tags nest as XML when xmlNesting is set too.
    void ScanElement(bool capture, bool xmlNesting = true);
    // Finds a byte sequence from pos, keeping the buffer from keep; returns the offset of its start.
    size_t FindSeq(size_t pos, size_t& keep, std::string_view seq);
    bool Ensure(size_t& pos, size_t& keep, size_t n);

    TStream& FStream;
    int FEncoding = 1;  // 1 UTF-8, 2 UTF-16 little-endian, 3 UTF-16 big-endian
    std::unique_ptr<uint8_t[]> FBuf;
    size_t FCap = 0;
    size_t FPos = 0;
    size_t FEnd = 0;
    uint64_t FDiscarded = 0;  // bytes dropped from the buffer's front by refills
    static constexpr uint64_t NoTagYet = UINT64_MAX;
    uint64_t FTagStart = NoTagYet;  // where the tag read last by Read began
    bool FDetected = false;   // the encoding was detected (with the first read)
    // Line feeds are counted as the buffer's front is dropped (and when a break is placed): up to
    // FLinesCounted there are FLines of them, the last line beginning at FLineStart.
    uint64_t FLinesCounted = 0;
    int64_t FLines = 0;
    uint64_t FLineStart = 0;
    std::u16string FDocument;
    std::u16string FFileName;
    uint8_t FNoticed = 0;
    bool FSilenced = false;
    bool FMixedContent = false;
    // The start of a UTF-8 sequence the end of the last block cut, to be completed by the next.
    uint8_t FUtf8Carry[4] = {};
    uint8_t FUtf8CarryLength = 0;
    bool FSourceEnded = false;
    bool FRefilled = false;  // a block was read: later ones may be larger
    std::vector<uint8_t> FPending;  // bytes read ahead during detection or kept from an odd UTF-16 block
    std::vector<uint8_t> FWide;     // UTF-16 input before transcoding

    TNamespaceStack FNamespaces;
    // The elements open, by depth: a hash of the raw name (odd; 0 where unknown) for the end tag, and
    // the element's family and name table entry (-1 for none), for its children's names.
    struct TOpenElement {
        uint32_t NameHash = 0;
        int16_t Entry = -1;
        uint8_t Family = 0;
        bool Unknown = false;  // its name is not allowed at its place (told)
        // Where the element's raw name ends in FOpenNames; it begins where its parent's ends.
        uint32_t NameEnd = 0;
    };
    std::vector<TOpenElement> FOpen;
    // The raw names of the elements open, outermost first, for an end tag that names another.
    std::string FOpenNames;
    uint64_t FRecoveredTag = UINT64_MAX;  // the end tag told last as naming another element
    // The answers for short names (up to eight bytes, as one word) by parent or element entry (or
    // family, -1 - family, where the family's names stand in): the names of a part repeat.
    struct TNameCacheSlot {
        uint64_t Name = 0;
        int32_t Key = 0;
        int16_t Entry = -1;
        bool Allowed = false;
    };
    static constexpr uint32_t ElementCacheSize = 64, AttributeCacheSize = 64;
    TNameCacheSlot FElementCache[ElementCacheSize];
    TNameCacheSlot FAttributeCache[AttributeCacheSize];
    IXmlNameNotes* FNameNotes = nullptr;
    // The families (bit f) whose namespaces an mc:Ignorable of the document names.
    uint32_t FIgnorable = 0;
    bool FAtTag = false;
    bool FDeclares = false;
    bool FIsEnd = false;
    bool FIsEmpty = false;
    std::string_view FName;   // points into the buffer or into FNameStore
    std::string FNameStore;
    int32_t FColon = -1;
    std::u16string FRawName16, FLocal16, FPrefix16;
    uint8_t FNames16 = 0;  // which of the UTF-16 names below are current: 1 raw, 2 local, 4 prefix
    std::vector<TRawAtt> FAtts;
    bool FHasOverflow = false;
    std::vector<int32_t> FVisible;  // with overflow: the attributes in the order GetAttributes gives
    std::u16string FAttArena16;
    std::string FAttArena8;
    std::string FText8;
    std::u16string FText16;
    std::u16string FAttName16, FAttPrefix16;
    std::string FRaw;
};

// Escapes an attribute value for writing inside double quotes.
std::u16string EscapeXmlAttributeValue(std::u16string_view value);

} // namespace tabulo
