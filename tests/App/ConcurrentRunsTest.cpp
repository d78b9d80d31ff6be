// Two copies of the program converting into one folder at once, each in a process of its own: a
// long run, and a second one started while the first holds its set (a workbook name typed wrong,
// or a real workbook). Afterwards the folder holds one whole set, the earlier one or one of the
// new ones, and a copy whose set is not in place has not reported success.
#include "tests/App/AppFixture.h"

#include <sys/file.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <functional>

#include "app/TableFiles.h"
#include "app/XlsFileReader.h"

using namespace tabulo;
using namespace tabulo::test;
namespace fs = std::filesystem;

namespace {

// Where the long run waits, in its process, for the test to let it go on.
enum class TWaitAt {
    Writing,  // at its first rows, its temporary tables made
    Moving,   // in the middle of putting its files in place, its step marker written
};

struct TPairing {
    const char* What;
    bool Species;    // the species page, else the ecology page
    bool Mistyped;   // the second copy's workbook name is typed wrong, else it is a real workbook
    TWaitAt WaitAt;
};

void PrintTo(const TPairing& c, std::ostream* os) { *os << c.What; }

// What a copy of the program reported: success is a window that closed without an error box.
struct TReport {
    bool Success = false;
    std::string Shown;  // the boxes it showed, one a line
};

// The pipes of the long run's wait, in its process.
int ToTest = -1;
int FromTest = -1;
fs::path WaitMarker;

void WaitForTheTest() {
    if (ToTest < 0) return;
    char c = 'w';
    if (::write(ToTest, &c, 1) != 1 || ::read(FromTest, &c, 1) != 1) ::_exit(4);
    ToTest = -1;
}

// A window of one copy: the workbook's name, and what happens while the rows are written.
class TCopyView final : public IFormMainView {
public:
    TCopyView(std::u16string file, std::function<void()> onProgress)
        : FFile(std::move(file)), FOnProgress(std::move(onProgress)) {}
    std::u16string SpeciesListFileName() const override { return FFile; }
    std::u16string EcodbaseFileName() const override { return FFile; }
    bool StoreInFptFile() const override { return true; }
    bool ReplaceMissingVernacularNames() const override { return false; }
    void SetProgress(int) override {
        if (FOnProgress) FOnProgress();
    }
    void Pause(int) override {}
    void CloseWindow() override { Closed = true; }
    void TerminateProgram() override {}
    bool Closed = false;

private:
    std::u16string FFile;
    std::function<void()> FOnProgress;
};

class ConcurrentRunsTest : public AppTest, public ::testing::WithParamInterface<TPairing> {
protected:
    // The long run's workbook: generated, in memory; its species list has one name twice, a line
    // for Errors.txt.
    void MakeLongWorkbook(bool species) {
        TMemorySheet& s = LongBook.AddSheet(u"PLOTBASE");
        s.SetRow(1, species ? std::vector<std::u16string>{u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"}
                            : std::vector<std::u16string>{u"SPECIES_NR", u"EIV_LIGHT", u"EIV_MOIST"});
        for (int r = 2; r <= 600; ++r) {
            const std::u16string nr = U16(std::to_string(r));
            s.SetRow(r, species ? std::vector<std::u16string>{nr, u"Taxon n" + nr, u"L."}
                                : std::vector<std::u16string>{nr, U16(std::to_string(r % 9)), u"x"});
        }
        if (species) s.SetRow(601, {u"601", u"Taxon n2"});
    }
    // The second copy's workbook: a real file beside the tables, or a name with a letter wrong.
    std::u16string SecondWorkbook(bool species, bool mistyped) {
        const std::string name = species ? "species.xlsx" : "ecology.xlsx";
        fs::copy_file(DataDir() / "App" / name, Dir / name, fs::copy_options::overwrite_existing);
        return U16((Dir / (mistyped ? (species ? "speceis.xlsx" : "ecolgy.xlsx") : name)).string());
    }

    // One copy's conversion, in this process.
    TReport Convert(bool species, bool longRun, const std::u16string& secondWorkbook, bool waitWhileWriting) {
        TCopyView view(longRun ? (species ? View.SpeciesList : View.EcodbaseFile) : secondWorkbook,
                       waitWhileWriting ? std::function<void()>(WaitForTheTest) : nullptr);
        TFormMain form(view, longRun ? LongBook.Factory() : TWorkbookReaderFactory(&TXlsFileReader::Create));
        Boxes.clear();
        TReport report;
        try {
            species ? form.ImportSpeciesList() : form.CreateEcodbase();
        } catch (const std::exception& e) {
            // What the window shows of a conversion that raises.
            Boxes.push_back({TMessageKind::Error, ExceptionMessage(e)});
        }
        bool errorBox = false;
        for (const TShownBox& b : Boxes) {
            errorBox |= b.Kind == TMessageKind::Error;
            report.Shown += ::testing::PrintToString(b) + "\n";
        }
        report.Success = view.Closed && !errorBox;
        return report;
    }

    // A copy in a process of its own; its report comes through `out` when it has ended.
    pid_t Start(bool species, bool longRun, const std::u16string& secondWorkbook, const TPairing& c, int out[2],
                int wait[2][2]) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::close(out[0]);
        if (longRun) {
            ToTest = wait[0][1];
            FromTest = wait[1][0];
            WaitMarker = Dir / (species ? "~species.step" : "~ecodbase.step");
            if (c.WaitAt == TWaitAt::Moving)
                SetReplacementStepHook([](int) {
                    if (fs::exists(WaitMarker)) WaitForTheTest();
                });
        }
        const TReport report = Convert(species, longRun, secondWorkbook, longRun && c.WaitAt == TWaitAt::Writing);
        const std::string text = (report.Success ? "1" : "0") + report.Shown;
        const bool sent = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 3);
    }
    TReport Finish(pid_t child, int out[2]) {
        ::close(out[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (text.empty()) return {};
        return {text[0] == '1', text.substr(1)};
    }

    // Whether a run holds the lock of the set: asked without taking it from the run.
    bool Locked(const fs::path& lockFile) {
        const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    TMemoryWorkbook LongBook;
};

TEST_P(ConcurrentRunsTest, TheFolderHoldsOneWholeSet) {
    const TPairing& c = GetParam();
    MakeLongWorkbook(c.Species);
    const std::u16string second = SecondWorkbook(c.Species, c.Mistyped);
    EarlierRun();
    std::map<std::string, std::string> earlierFiles;
    for (const auto& e : fs::directory_iterator(Dir)) earlierFiles[e.path().filename().string()] = ReadBytes(e.path());
    const auto earlier = Sha1s();

    // Each copy's set, made alone.
    ASSERT_TRUE(Convert(c.Species, true, second, false).Success);
    const auto longSet = Sha1s();
    ASSERT_NE(longSet, earlier);
    Restore(earlierFiles);
    const TReport alone = Convert(c.Species, false, second, false);
    ASSERT_EQ(alone.Success, !c.Mistyped) << alone.Shown;
    const auto secondSet = Sha1s();
    ASSERT_TRUE(c.Mistyped ? secondSet == earlier : secondSet != earlier && secondSet != longSet);
    Restore(earlierFiles);

    // The long run starts and holds its set; the second copy runs from start to end meanwhile.
    int wait[2][2], outLong[2], outSecond[2];
    ASSERT_EQ(::pipe(wait[0]) | ::pipe(wait[1]) | ::pipe(outLong), 0);
    const pid_t longRun = Start(c.Species, true, second, c, outLong, wait);
    ::close(wait[0][1]);
    ::close(wait[1][0]);
    // Made after the long run has started, so that its end is seen when the second copy ends.
    ASSERT_EQ(::pipe(outSecond), 0);
    char word = 0;
    const bool waiting = ::read(wait[0][0], &word, 1) == 1;
    EXPECT_TRUE(waiting) << "the long run ended before it reached its wait";
    EXPECT_TRUE(Locked(Dir / (c.Species ? "~species.lock" : "~ecodbase.lock")));
    const pid_t secondRun = Start(c.Species, false, second, c, outSecond, wait);
    const TReport secondReport = Finish(secondRun, outSecond);
    // A run that ended before its wait reads nothing: no word for it (nor a broken pipe).
    if (waiting) EXPECT_EQ(::write(wait[1][1], "g", 1), 1);
    ::close(wait[1][1]);
    ::close(wait[0][0]);
    const TReport longReport = Finish(longRun, outLong);

    const auto now = Sha1s();
    EXPECT_TRUE(now == earlier || now == longSet || now == secondSet) << ::testing::PrintToString(now);
    if (longReport.Success) EXPECT_EQ(now, longSet) << "the long run reported success";
    if (secondReport.Success) EXPECT_EQ(now, secondSet) << "the second copy reported success";
    EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    // What each copy does: the long run goes on undisturbed; the second copy stops with the
    // workbook's error, or, since the folder is being written, before it touches anything.
    EXPECT_TRUE(longReport.Success) << longReport.Shown;
    EXPECT_FALSE(secondReport.Success);
    const std::string expected = c.Mistyped ? "Error: Cannot open file"
                                            : "Error: Another conversion is writing \"" +
                                                  (Dir / (c.Species ? "species.dbf" : "ecodbase.dbf")).string() +
                                                  "\"; nothing has been changed. Try again when it has finished.\n";
    EXPECT_EQ(secondReport.Shown.rfind(expected, 0), 0u) << secondReport.Shown;
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, ConcurrentRunsTest,
    ::testing::Values(TPairing{"species_then_mistyped_while_writing", true, true, TWaitAt::Writing},
                      TPairing{"species_then_species_while_writing", true, false, TWaitAt::Writing},
                      TPairing{"ecodbase_then_mistyped_while_writing", false, true, TWaitAt::Writing},
                      TPairing{"ecodbase_then_ecodbase_while_writing", false, false, TWaitAt::Writing},
                      TPairing{"species_then_mistyped_while_moving", true, true, TWaitAt::Moving},
                      TPairing{"species_then_species_while_moving", true, false, TWaitAt::Moving},
                      TPairing{"ecodbase_then_mistyped_while_moving", false, true, TWaitAt::Moving},
                      TPairing{"ecodbase_then_ecodbase_while_moving", false, false, TWaitAt::Moving}),
    [](const ::testing::TestParamInfo<TPairing>& info) { return std::string(info.param.What); });

} // namespace

namespace {

class VanishedFileTest : public AppTest {};

// A new file that goes while its run lasts (taken by hand, or by a program that knows nothing of
// the lock) fails the run before anything is moved: the earlier set stays whole, the message
// names the file, and no file of the user's goes for want of a new one.
TEST_F(VanishedFileTest, FailsTheRunAndKeepsTheEarlierSet) {
    for (const char* gone : {"species.dbf", "species.fpt", "ecodbase.dbf"}) {
        SCOPED_TRACE(gone);
        Restore({});
        const bool species = gone[0] == 's';
        EarlierRun();
        const auto earlier = Sha1s();
        TMemoryWorkbook book;
        TMemorySheet& s = book.AddSheet(u"PLOTBASE");
        s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
        s.SetRow(2, {u"1", u"Abies alba", u"Mill."});
        s.SetRow(3, {u"2", u"Abies alba", u"L."});  // a line for Errors.txt
        TCopyView view(species ? View.SpeciesList : View.EcodbaseFile,
                       [this, gone] { fs::remove(Dir / ("~" + std::string(gone))); });
        TFormMain form(view, book.Factory());
        EXPECT_EQ(U8(FileErrorOf([&] { species ? form.ImportSpeciesList() : form.CreateEcodbase(); })),
                  "Cannot replace file \"" + (Dir / gone).string() +
                      "\". The new file made for it has gone before it could take its place; the earlier files are "
                      "left as they were");
        EXPECT_FALSE(view.Closed);
        EXPECT_EQ(Sha1s(), earlier);
        EXPECT_EQ(ErrorsTxt(), "earlier");
        EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    }
}

} // namespace

namespace {

class InTheWayTest : public AppTest {};

// Something put in the way of a name the run needs while the run lasts (a folder where the
// earlier table is to be kept while the new one moves in, or where Errors.txt is) fails the run
// before anything is moved, named as itself; the earlier set stays whole.
TEST_F(InTheWayTest, SomethingPutInTheWayWhileTheRunLastsIsNamed) {
    const std::pair<const char*, std::string> cases[] = {
        {"~~species.dbf", "Cannot keep the earlier file \"$/species.dbf\" under the name \"$/~~species.dbf\" while the "
                          "new one takes its place: a folder has that name. Move it away or rename it, then try again; "
                          "nothing has been changed."},
        {"Errors.txt", "Cannot replace file \"$/Errors.txt\": a folder has that name. Move it away or rename it, then "
                       "try again; nothing has been changed."},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        Restore({});
        const auto earlier = EarlierRun();
        const fs::path obstacle = Dir / name;
        TMemoryWorkbook book;
        TMemorySheet& s = book.AddSheet(u"PLOTBASE");
        s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT"});
        s.SetRow(2, {u"1", u"Abies alba"});
        s.SetRow(3, {u"2", u"Abies alba"});
        TCopyView view(View.SpeciesList, [obstacle] {
            std::error_code ec;
            if (fs::is_directory(obstacle, ec)) return;
            fs::remove(obstacle, ec);
            fs::create_directories(obstacle / "x", ec);
        });
        TFormMain form(view, book.Factory());
        std::string message = expected;
        for (size_t at; (at = message.find('$')) != std::string::npos;) message.replace(at, 1, Dir.string());
        EXPECT_EQ(U8(FileErrorOf([&] { form.ImportSpeciesList(); })), message);
        EXPECT_FALSE(view.Closed);
        fs::remove_all(obstacle);
        if (name[0] == 'E') std::ofstream(Dir / "Errors.txt") << "earlier";
        EXPECT_EQ(TableFiles(), earlier);
        EXPECT_EQ(ErrorsTxt(), "earlier");
        EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    }
}

} // namespace
