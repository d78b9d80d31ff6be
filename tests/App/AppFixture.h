#pragma once
// A form without a window: the controls' state, what the conversions did to it, the message
// boxes they showed, and a temporary folder for the workbook and the tables.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <unistd.h>

#include "Platform/Crypto/Crypto.h"
#include "app/FormMain.h"
#include "app/GeneralFunctions.h"
#include "app/MemoryWorkbook.h"
#include "common/TestUtil.h"

namespace tabulo::test {

class TTestView final : public IFormMainView {
public:
    std::u16string SpeciesList;
    std::u16string EcodbaseFile;
    bool StoreInFpt = true;
    bool ReplaceVernacular = false;
    std::vector<int> ProgressValues;
    int Pauses = 0;
    bool Closed = false;
    bool Terminated = false;

    std::u16string SpeciesListFileName() const override { return SpeciesList; }
    std::u16string EcodbaseFileName() const override { return EcodbaseFile; }
    bool StoreInFptFile() const override { return StoreInFpt; }
    bool ReplaceMissingVernacularNames() const override { return ReplaceVernacular; }
    void SetProgress(int percent) override { ProgressValues.push_back(percent); }
    void Pause(int milliseconds) override { Pauses += milliseconds; }
    void CloseWindow() override { Closed = true; }
    void TerminateProgram() override { Terminated = true; }
};

struct TShownBox {
    TMessageKind Kind;
    std::u16string Text;
    bool operator==(const TShownBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TShownBox& b) {
    return os << (b.Kind == TMessageKind::Error ? "Error: " : "Warning: ") << U8(b.Text);
}

using TRecord = std::map<std::u16string, std::u16string>;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        Dir = std::filesystem::temp_directory_path() / ("tabulo-app-" + std::to_string(rd()) + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        // The notes of runs under way go beside the work folder, not into the user's own state.
        StateDir = Dir.string() + "-state";
        ::setenv("XDG_STATE_HOME", StateDir.c_str(), 1);
        // So do the notes that the folder of state cannot take.
        if (const char* t = std::getenv("TMPDIR")) FOldTmpDir = t;
        ::setenv("TMPDIR", StateDir.c_str(), 1);
        View.SpeciesList = U16((Dir / "plants.xlsx").string());
        View.EcodbaseFile = U16((Dir / "eco.xlsx").string());
        FOldBoxes = SetMessageBoxHandler([this](TMessageKind kind, const std::u16string& text) {
            Boxes.push_back({kind, text});
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(std::move(FOldBoxes));
        if (FOldTmpDir) ::setenv("TMPDIR", FOldTmpDir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
        std::filesystem::remove_all(StateDir, ec);
    }

    // Every record of a table, field name -> value as the table reads it.
    std::vector<TRecord> ReadTable(const std::filesystem::path& file) {
        TDbfTable t;
        t.Open(file);
        std::vector<TRecord> records;
        for (t.First(); !t.Eof(); t.Next()) {
            TRecord r;
            for (int i = 0; i < t.FieldCount(); ++i) r[t.Fields(i).FieldName()] = t.Fields(i).AsString();
            records.push_back(std::move(r));
        }
        return records;
    }
    std::vector<TRecord> Species() { return ReadTable(Dir / "species.dbf"); }
    std::vector<std::u16string> Column(const std::vector<TRecord>& records, const std::u16string& field) {
        std::vector<std::u16string> values;
        for (const TRecord& r : records) values.push_back(r.at(field));
        return values;
    }

    std::string ReadBytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ErrorsTxt() { return ReadBytes(Dir / "Errors.txt"); }

    // The table files of both conversions and their temporary names: the bytes of each one that
    // exists.
    std::map<std::string, std::string> TableFiles() {
        std::map<std::string, std::string> files;
        for (const char* name : {"species.dbf", "species.fpt", "ecodbase.dbf", "~species.dbf", "~species.fpt",
                                 "~ecodbase.dbf"})
            if (std::filesystem::exists(Dir / name)) files[name] = ReadBytes(Dir / name);
        return files;
    }
    // The message of the file error a conversion raises, "" (and a failure) when it raises none.
    std::u16string FileErrorOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const EFileError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no file error";
        return {};
    }

    // The files of both conversions' sets.
    const std::vector<std::string> Names = {"species.dbf", "species.fpt", "Errors.txt",
                                            "species.cdx", "ecodbase.dbf", "ecodbase.cdx"};
    // sha1 of each file of both conversions ("" for none).
    std::map<std::string, std::string> Sha1s() {
        std::map<std::string, std::string> sums;
        for (const std::string& name : Names) {
            if (!std::filesystem::exists(Dir / name)) {
                sums[name] = "";
                continue;
            }
            const std::string bytes = ReadBytes(Dir / name);
            const auto digest = crypto::Hash(crypto::THashKind::Sha1,
                                             {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
            std::string hex;
            for (uint8_t b : digest) {
                hex += "0123456789abcdef"[b >> 4];
                hex += "0123456789abcdef"[b & 15];
            }
            sums[name] = hex;
        }
        return sums;
    }
    // Whatever a run left under a temporary name, and the notes of runs.
    std::vector<std::string> LeftOver() {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            if (e.path().filename().string().starts_with("~")) left.push_back(e.path().filename().string());
        if (std::filesystem::exists(StateDir))
            for (const auto& e : std::filesystem::recursive_directory_iterator(StateDir))
                if (e.is_regular_file()) left.push_back(e.path().string());
        return left;
    }
    // The work folder holding these files and nothing else.
    void Restore(const std::map<std::string, std::string>& files) {
        for (const auto& e : std::filesystem::directory_iterator(Dir)) std::filesystem::remove_all(e.path());
        for (const auto& [name, bytes] : files) std::ofstream(Dir / name, std::ios::binary) << bytes;
    }

    // Runs both conversions on small workbooks of their own, as an earlier successful run would,
    // and leaves an Errors.txt of that run; the tables they wrote.
    std::map<std::string, std::string> EarlierRun() {
        TMemoryWorkbook book;
        TMemorySheet& species = book.AddSheet(u"PLOTBASE");
        species.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
        species.SetRow(2, {u"1", u"Poa annua", u"L."});
        TMemoryWorkbook ecology;
        TMemorySheet& eco = ecology.AddSheet(u"Eco");
        eco.SetRow(1, {u"SPECIES_NR", u"EIV"});
        eco.SetRow(2, {u"1", u"7"});
        TTestView view;
        view.SpeciesList = View.SpeciesList;
        view.EcodbaseFile = View.EcodbaseFile;
        TFormMain species1(view, book.Factory());
        species1.ImportSpeciesList();
        TFormMain ecology1(view, ecology.Factory());
        ecology1.CreateEcodbase();
        EXPECT_TRUE(Boxes.empty()) << ::testing::PrintToString(Boxes);
        std::ofstream(Dir / "Errors.txt") << "earlier";
        const auto files = TableFiles();
        EXPECT_EQ(files.size(), 3u);
        return files;
    }

    std::filesystem::path Dir;
    std::filesystem::path StateDir;  // the program's state folder; its notes in "plotbase-species"
    TTestView View;
    TMemoryWorkbook Book;
    std::vector<TShownBox> Boxes;
    TFormMain Form{View, Book.Factory()};

private:
    TMessageBoxHandler FOldBoxes;
    std::optional<std::string> FOldTmpDir;
};

} // namespace tabulo::test
