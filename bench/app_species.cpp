// The species-list conversion of 50,000 generated taxa (a fifth of them synonyms) from an
// in-memory workbook into species.dbf/species.fpt in a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include <tabulo/Utf.h>
#include "app/FormMain.h"
#include "app/GeneralFunctions.h"
#include "app/MemoryWorkbook.h"

using namespace tabulo;

namespace {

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

std::u16string Word(std::mt19937& rng, int syllables, bool capital) {
    static const char* const parts[] = {"ab", "ca", "re", "fes", "tu", "po", "a", "sa", "lix", "pi", "ce",
                                        "ran", "un", "cu", "lus", "ge", "ra", "ni", "um", "vi", "o", "la"};
    std::string w;
    for (int i = 0; i < syllables; ++i) w += parts[rng() % std::size(parts)];
    if (capital) w[0] = static_cast<char>(w[0] - 32);
    return FromUtf8(w);
}

// Row 1 headers; then accepted taxa, every fifth row a synonym of an earlier accepted one.
void FillSpeciesList(TMemorySheet& s, int taxa) {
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

void BM_SpeciesListConversion(benchmark::State& state) {
    const int taxa = static_cast<int>(state.range(0));
    TMemoryWorkbook book;
    FillSpeciesList(book.AddSheet(u"PLOTBASE"), taxa);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tabulo-bench-species-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TNullView view;
    view.File = FromUtf8((dir / "plants.xlsx").string());
    view.StoreInFpt = state.range(1) != 0;
    TMessageBoxHandler old = SetMessageBoxHandler([](TMessageKind, const std::u16string&) {});
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TFormMain form(view, book.Factory());
        form.ImportSpeciesList();
        if (!form.Errors().empty()) state.SkipWithError("the generated list has errors");
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - t0;
    SetMessageBoxHandler(std::move(old));
    state.SetItemsProcessed(state.iterations() * taxa);
    // A plain number: a rate counter would be printed in seconds (or /s), whatever it holds.
    state.counters["us_per_taxon"] = elapsed.count() / (static_cast<double>(state.iterations()) * taxa);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_SpeciesListConversion)->Args({50000, 1})->Args({50000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
