// Short names, letter codes and synonyms of the species table.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>
#include <tabulo/AsciiText.h>
#include "app/CellReading.h"
#include "app/ConversionHelpers.h"
#include "app/FormMain.h"

namespace tabulo {

namespace {

void ReplaceFirst(std::u16string& s, std::u16string_view what, std::u16string_view with) {
    size_t p = s.find(what);
    if (p != std::u16string::npos) s.replace(p, what.size(), with);
}

// Collapses pairs of blanks in one left-to-right pass: three blanks in a row become two.
std::u16string CollapseBlankPairs(std::u16string_view s) {
    std::u16string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        r += s[i];
        if (s[i] == u' ' && i + 1 < s.size() && s[i + 1] == u' ') ++i;
    }
    return r;
}

// The lists of codes given so far look codes up without case.
class TCodeList {
public:
    bool Contains(const std::u16string& code) const { return FCodes.contains(AsciiUpperCase(code)); }
    void Add(const std::u16string& code) { FCodes.insert(AsciiUpperCase(code)); }

private:
    std::unordered_set<std::u16string> FCodes;
};

// A letter a code may take: a character that shows. Controls (and the bytes that Windows-1252
// leaves undefined, which the table reads as controls) and invisible blanks are left out: readers
// of the table may refuse them or take them for padding.
bool IsCodeLetter(char16_t c) {
    return !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0xAD);
}

// The letters that stand in for the last letter of a code that is taken: A, B, C, ... and on past
// Z through the characters that follow it in the table's code page, in the order the code page
// numbers them, so that no two codes of the run become one byte sequence in the table.
std::vector<char16_t> CodeLetters(const TDbfTable& table) {
    std::vector<char16_t> letters;
    for (std::optional<char16_t> c = u'A'; c; c = table.NextCharacter(*c))
        if (IsCodeLetter(*c)) letters.push_back(*c);
    return letters;
}

// Why a taxon gets no letter code: every letter of the run is taken.
std::u16string NoFreeCode(const std::u16string& name, const std::u16string& stem) {
    return u"No free letter code is left for '" + name + u"': every code from " + stem +
           u"A on through the letters of the table's code page is taken; its LETTERCODE is left empty";
}

} // namespace

std::u16string MakeShortName(std::u16string_view name) {
    std::u16string s(name);
    ReplaceFirst(s, u" subsp. ", u" s. ");
    ReplaceFirst(s, u" ssp. ", u" s. ");
    ReplaceFirst(s, u" var. ", u" v. ");
    ReplaceFirst(s, u" forma ", u" f. ");
    if (s.size() <= 22) return s;
    size_t parts = 1;
    for (char16_t c : s)
        if (c == u' ') ++parts;
    const size_t k = 22 / parts;
    std::u16string result;
    result.reserve(parts * (k + 1));
    size_t start = 0;
    for (;;) {
        size_t end = s.find(u' ', start);
        std::u16string_view part = std::u16string_view(s).substr(start, end == std::u16string::npos ? s.npos : end - start);
        result.append(part.substr(0, k));
        result += u' ';
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return result;
}

void TFormMain::AssignLetterCodes() {
    std::unordered_map<std::u16string, std::u16string> genusCodes;  // genus (with case) -> code
    TCodeList givenGenusCodes;
    TCodeList givenLetterCodes;  // without the blank that pads three-letter genus codes

    TDbfField& fAbbreviat = Species.FieldByName(u"ABBREVIAT");
    TDbfField& fSynonym = Species.FieldByName(u"SYNONYM");
    TDbfField& fLetterCode = Species.FieldByName(u"LETTERCODE");
    const std::vector<char16_t> letters = CodeLetters(Species);
    const int64_t recordCount = Species.RecordCount();
    Species.First();
    int64_t i = 0;
    while (!Species.Eof()) {
        ++i;
        Progress(i, recordCount);
        std::u16string name = CollapseBlankPairs(fAbbreviat.AsString());
        if (fSynonym.AsBoolean()) {
            Species.Edit();
            fLetterCode.SetAsString(u"");
            Species.Post();
            Species.Next();
            continue;
        }
        if (name.find(u' ') == std::u16string::npos) name += u" species";
        const size_t blank = name.find(u' ');
        const std::u16string genus = name.substr(0, blank);
        const std::u16string epithet = AsciiUpperCase(std::u16string_view(name).substr(blank + 1, 3));

        // A taxon past the last letter of its run keeps an empty code, told with its row: a code
        // it shared would name another taxon.
        auto noFreeCode = [&](const std::u16string& stem) {
            const size_t record = static_cast<size_t>(i - 1);
            FErrors += (record < FRecordRows.size() ? u"Row " + RowText(FRecordRows[record]) + u": " : u"") +
                       NoFreeCode(fAbbreviat.AsString(), stem) + u"\r\n";
            Species.Edit();
            fLetterCode.SetAsString(u"");
            Species.Post();
            Species.Next();
        };
        std::u16string g;
        auto known = genusCodes.find(genus);
        if (known != genusCodes.end()) {
            g = known->second;
            // A genus that found no free code (its stem's letters all taken) finds none again.
            if (g.empty()) {
                noFreeCode(AsciiUpperCase(std::u16string_view(genus).substr(0, 3)));
                continue;
            }
        } else {
            g = AsciiUpperCase(std::u16string_view(genus).substr(0, 4));
            size_t c = 0;
            while (givenGenusCodes.Contains(g) && c < letters.size()) g = g.substr(0, 3) + letters[c++];
            if (givenGenusCodes.Contains(g)) {
                genusCodes.emplace(genus, std::u16string());
                noFreeCode(g.substr(0, 3));
                continue;
            }
            givenGenusCodes.Add(g);
            genusCodes.emplace(genus, g);
        }

        std::u16string e = epithet;
        size_t c = 0;
        while (givenLetterCodes.Contains(g + e) && c < letters.size()) e = e.substr(0, 2) + letters[c++];
        if (givenLetterCodes.Contains(g + e)) {
            noFreeCode(g + e.substr(0, 2));
            continue;
        }
        givenLetterCodes.Add(g + e);
        if (g.size() == 3) g += u' ';

        Species.Edit();
        fLetterCode.SetAsString(g + e);
        Species.Post();
        Species.Next();
    }
}

void TFormMain::ResolveSynonyms() {
    std::unordered_map<int32_t, TTaxon> accepted;
    TDbfField& fSpeciesNr = Species.FieldByName(u"SPECIES_NR");
    TDbfField& fLetterCode = Species.FieldByName(u"LETTERCODE");
    TDbfField& fShortName = Species.FieldByName(u"SHORTNAME");
    TDbfField& fAbbreviat = Species.FieldByName(u"ABBREVIAT");
    TDbfField& fAuthor = Species.FieldByName(u"AUTHOR");
    TDbfField& fSynonym = Species.FieldByName(u"SYNONYM");
    TDbfField& fValidNr = Species.FieldByName(u"VALID_NR");

    for (Species.First(); !Species.Eof(); Species.Next()) {
        if (fSynonym.AsBoolean()) continue;
        int32_t number = fSpeciesNr.AsInteger();
        if (accepted.contains(number)) continue;  // the first accepted record of a number wins
        TTaxon t;
        t.species_nr = number;
        t.lettercode = fLetterCode.AsString();
        t.shortname = fShortName.AsString();
        t.abbreviat = fAbbreviat.AsString();
        t.author = fAuthor.AsString();
        if (t.author.empty()) t.author = t.abbreviat;
        accepted.emplace(number, std::move(t));
    }

    const int64_t recordCount = Species.RecordCount();
    TValuesCut cut;
    Species.First();
    int64_t i = 0;
    while (!Species.Eof()) {
        ++i;
        Progress(i, recordCount);
        if (!fSynonym.AsBoolean()) {
            Species.Next();
            continue;
        }
        Species.Edit();
        const int32_t validNr = fValidNr.AsInteger();
        auto found = accepted.find(validNr);
        if (found != accepted.end()) {
            const TTaxon& t = found->second;
            fLetterCode.SetAsString(t.lettercode);
            fShortName.SetAsString(t.shortname);
            std::u16string author = fAuthor.AsString();
            if (author.empty()) author = fAbbreviat.AsString();
            author += u" = " + t.author;
            if (TrimAscii(author) == u"=") author.clear();
            fAuthor.SetAsString(author);
            // A character field of authors cuts what it cannot hold of the joined text: told with
            // the synonym's row.
            const size_t record = static_cast<size_t>(i - 1);
            if (cut.Check(fAuthor, author, record < FRecordRows.size() ? FRecordRows[record] : 0, 0,
                          u"the author text joined for the synonym"))
                for (const std::u16string& line : cut.TakeLines()) FErrors += line + u"\r\n";
        } else {
            FErrors += u"VALID_NR " + FromAscii(std::to_string(static_cast<uint32_t>(validNr))) +
                       u" is not present as SPECIES_NR (at least representing an accepted name)\r\n";
        }
        Species.Post();
        Species.Next();
    }
}

} // namespace tabulo
