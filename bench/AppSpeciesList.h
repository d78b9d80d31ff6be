#pragma once
// The species list the species-conversion benchmarks convert: generated taxa (a fifth of them
// synonyms) in an in-memory workbook, and a view that answers as a user who leaves the options
// as they are.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <tabulo/Utf.h>
#include "app/FormMain.h"
#include "app/GeneralFunctions.h"
#include "app/MemoryWorkbook.h"

namespace tabulo::bench {

class TNullView final : public IFormMainView {
public:
    std::u16string File;
    bool StoreInFpt = true;
    std::u16string SpeciesListFileName() const override { return File; }
    std::u16string EcodbaseFileName() const override { return File; }
    bool StoreInFptFile() const override { return StoreInFpt; }
    bool ReplaceMissingVernacularNames() const override { return true; }
    void SetProgress(int) override {}
    void Pause(int) override {}
    void CloseWindow() override {}
    void TerminateProgram() override {}
};

inline std::u16string Word(std::mt19937& rng, int syllables, bool capital) {
    static const char* const parts[] = {"ab", "ca", "re", "fes", "tu", "po", "a", "sa", "lix", "pi", "ce",
                                        "ran", "un", "cu", "lus", "ge", "ra", "ni", "um", "vi", "o", "la"};
    std::string w;
    for (int i = 0; i < syllables; ++i) w += parts[rng() % std::size(parts)];
    if (capital) w[0] = static_cast<char>(w[0] - 32);
    return FromUtf8(w);
}

// Row 1 headers; then accepted taxa, every fifth row a synonym of an earlier accepted one.
inline void FillSpeciesList(TMemorySheet& s, int taxa) {
    std::mt19937 rng(12345);
    s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"NATIVENAME", u"SYNONYM", u"VALID_NR", u"GROUP", u"FAMILY"});
    std::vector<int> accepted;
    for (int i = 0; i < taxa; ++i) {
        const int row = i + 2;
        const int nr = i + 1;
        const std::u16string number = FromUtf8(std::to_string(nr));
        std::u16string name = Word(rng, 2 + rng() % 2, true) + u" " + Word(rng, 2 + rng() % 3, false);
        if (rng() % 10 == 0) name += u" subsp. " + Word(rng, 3, false);
        const bool synonym = i % 5 == 4 && !accepted.empty();
        const int validNr = synonym ? accepted[rng() % accepted.size()] : nr;
        s.SetText(row, 1, number);
        s.SetText(row, 2, name + u" " + number);  // unique names: no duplicate lines
        if (rng() % 3 != 0) s.SetText(row, 3, Word(rng, 2, true) + u". et " + Word(rng, 3, true) + u".");
        if (rng() % 2 == 0) s.SetText(row, 4, Word(rng, 3, true) + u"-" + Word(rng, 2, false));
        s.SetBoolean(row, 5, synonym);
        s.SetText(row, 6, FromUtf8(std::to_string(validNr)));
        s.SetNumber(row, 7, rng() % 10, FromUtf8(std::to_string(rng() % 10)));
        s.SetNumber(row, 8, rng() % 1000, FromUtf8(std::to_string(rng() % 1000)));
        if (!synonym) accepted.push_back(nr);
    }
}

// A benchmark's conversions: the generated list, a temporary folder for the tables, and no
// message boxes while it lasts.
class TSpeciesListRun {
public:
    TSpeciesListRun(int taxa, bool storeInFpt, const std::string& name)
        : Dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
          FOldBoxes(SetMessageBoxHandler([](TMessageKind, const std::u16string&) {})) {
        FillSpeciesList(Book.AddSheet(u"PLOTBASE"), taxa);
        std::filesystem::create_directories(Dir);
        View.File = FromUtf8((Dir / "plants.xlsx").string());
        View.StoreInFpt = storeInFpt;
    }
    // With TABULO_BENCH_KEEP naming a folder, the tables of the last run are copied there (to
    // compare the bytes that two builds write).
    ~TSpeciesListRun() {
        SetMessageBoxHandler(std::move(FOldBoxes));
        std::error_code ec;
        if (const char* keep = std::getenv("TABULO_BENCH_KEEP"))
            for (const char* name : {"species.dbf", "species.fpt", "Errors.txt"})
                std::filesystem::copy_file(Dir / name, std::filesystem::path(keep) / name,
                                           std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::remove_all(Dir, ec);
    }
    // One press of the command; the lines it wrote to Errors.txt. The generated list breaks no
    // rule, but its genera crowd a few three-letter stems, more than the letters of a code can
    // tell apart: those taxa keep no code, each with a line.
    int64_t Convert() {
        TFormMain form(View, Book.Factory());
        form.ImportSpeciesList();
        int64_t lines = 0;
        for (char16_t c : form.Errors()) lines += c == u'\n';
        return lines;
    }

    TMemoryWorkbook Book;
    TNullView View;
    std::filesystem::path Dir;

private:
    TMessageBoxHandler FOldBoxes;
};

} // namespace tabulo::bench
