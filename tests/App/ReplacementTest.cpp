// Putting a run's files in place as one set: a run killed at every step of it, in a child process,
// leaves the whole earlier set or the whole new one once the program has started again.
#include "tests/App/AppFixture.h"

#include <sys/wait.h>

#include <csignal>

#include "app/TableFiles.h"

using namespace tabulo;
using namespace tabulo::test;
namespace fs = std::filesystem;

namespace {

int KillAtStep = -1;

struct TSetCase {
    const char* What;
    bool Species;     // else the ecology conversion
    bool StoreInFpt;  // species.fpt asked for
    bool ErrorLines;  // the new run writes Errors.txt (else it removes the earlier one)
};

void PrintTo(const TSetCase& c, std::ostream* os) { *os << c.What; }

class ReplacementTest : public AppTest, public ::testing::WithParamInterface<TSetCase> {
protected:
    // The conversion of the case, as a user runs it.
    void Run(const TSetCase& c) {
        TTestView view;
        view.SpeciesList = View.SpeciesList;
        view.EcodbaseFile = View.EcodbaseFile;
        view.StoreInFpt = c.StoreInFpt;
        TMemoryWorkbook book;
        TMemorySheet& s = book.AddSheet(u"PLOTBASE");
        s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR", u"EIV"});
        s.SetRow(2, {u"1", u"Abies alba", u"Mill.", u"4"});
        s.SetRow(3, {u"2", c.ErrorLines ? u"Abies alba" : u"Picea abies", u"L.", u"5"});
        TFormMain form(view, book.Factory());
        if (c.Species) form.ImportSpeciesList();
        else form.CreateEcodbase();
    }
    // The run in a child process killed before the given step of putting its files in place;
    // false when it finished before reaching that step.
    bool KilledAt(int step, const TSetCase& c) {
        const pid_t child = ::fork();
        if (child == 0) {
            KillAtStep = step;
            SetReplacementStepHook([](int s) {
                if (s == KillAtStep) ::raise(SIGKILL);
            });
            Run(c);
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

TEST_P(ReplacementTest, AKillAtAnyStepLeavesOneWholeSet) {
    const TSetCase& c = GetParam();
    EarlierRun();
    std::ofstream(Dir / "species.cdx") << "index";
    std::ofstream(Dir / "ecodbase.cdx") << "index";
    std::map<std::string, std::string> earlierFiles;
    for (const std::string& name : Names)
        if (fs::exists(Dir / name)) earlierFiles[name] = ReadBytes(Dir / name);
    const auto earlier = Sha1s();

    Run(c);
    ASSERT_TRUE(Boxes.size() == (c.ErrorLines ? 1u : 0u)) << ::testing::PrintToString(Boxes);
    const auto next = Sha1s();
    ASSERT_NE(next, earlier);
    ASSERT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());

    bool sawEarlier = false, sawNext = false;
    int step = 0, startsKilled = 0;
    for (bool killed = true; killed && step < 100; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        Restore(earlierFiles);
        killed = KilledAt(step, c);
        // Every third kill that leaves a marker: the start of another copy, killed in its turn as
        // it undid the step, left the marker under the name it takes it to.
        const fs::path marker = Dir / (c.Species ? "~species.step" : "~ecodbase.step");
        if (step % 3 == 0 && fs::exists(marker)) {
            fs::rename(marker, marker.string() + ".undo");
            ++startsKilled;
        }
        // The next start: the program's own, or (when the notes are lost) the next conversion in
        // the folder, which sets the folder right before anything else.
        if (step % 2 == 0) {
            FinishInterruptedRuns();
        } else {
            fs::remove_all(StateDir);
            const std::vector<std::string> files =
                c.Species ? std::vector<std::string>{"species.dbf", "species.fpt", "Errors.txt"}
                          : std::vector<std::string>{"ecodbase.dbf"};
            TTableReplacement start(Dir, files, {c.Species ? "species.cdx" : "ecodbase.cdx"});
        }
        const auto now = Sha1s();
        EXPECT_TRUE(now == earlier || now == next) << ::testing::PrintToString(now);
        sawEarlier |= now == earlier;
        sawNext |= now == next;
        EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    }
    EXPECT_GT(step, 8);
    EXPECT_LT(step, 100);
    EXPECT_GT(startsKilled, 0);
    EXPECT_TRUE(sawEarlier);
    EXPECT_TRUE(sawNext);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ReplacementTest,
    ::testing::Values(TSetCase{"species_with_memo_and_Errors_txt", true, true, true},
                      TSetCase{"species_without_memo_or_Errors_txt", true, false, false},
                      TSetCase{"ecodbase", false, true, false}),
    [](const ::testing::TestParamInfo<TSetCase>& info) { return std::string(info.param.What); });

class RunStartTest : public AppTest {};

// A second copy of the program that starts while a run is going leaves that run's files alone.
TEST_F(RunStartTest, TheStartLeavesARunThatIsGoingAlone) {
    {
        TTableReplacement going(Dir, {"species.dbf", "species.fpt", "Errors.txt"}, {"species.cdx"});
        std::ofstream(going.Temporary("species.dbf")) << "being written";
        FinishInterruptedRuns();
        EXPECT_TRUE(fs::exists(Dir / "~species.dbf"));
    }
    EXPECT_FALSE(fs::exists(Dir / "~species.dbf"));
    EXPECT_TRUE(fs::is_empty(StateDir / "plotbase-species"));
}

// A marker that is not whole moves no file: the conversion stops and says which file it is.
TEST_F(RunStartTest, ADamagedMarkerStopsTheRunAndMovesNothing) {
    const auto earlier = EarlierRun();
    std::ofstream(Dir / "~~species.dbf") << "kept";
    Book.AddSheet(u"PLOTBASE").SetRow(1, {u"ABBREVIAT"});
    for (const char* text : {"plotbase-species step 1\n- old ../species.dbf\nend\n",
                             "plotbase-species step 1\n- old species.dbf\n"}) {
        SCOPED_TRACE(text);
        std::ofstream(Dir / "~species.step") << text;
        const std::u16string message = FileErrorOf([this] { Form.ImportSpeciesList(); });
        EXPECT_NE(message.find(U16((Dir / "~species.step").string())), std::u16string::npos) << U8(message);
        EXPECT_EQ(ReadBytes(Dir / "~~species.dbf"), "kept");
        EXPECT_EQ(TableFiles(), earlier);
        EXPECT_EQ(ErrorsTxt(), "earlier");
        EXPECT_FALSE(View.Closed);
    }
}

} // namespace

namespace {

// Something in the way of the lock file's name stops the run before it touches anything, and is
// named as itself.
TEST_F(RunStartTest, SomethingInTheWayOfTheLockStopsTheRun) {
    const auto earlier = EarlierRun();
    fs::create_directories(Dir / "~species.lock" / "x");
    Book.AddSheet(u"PLOTBASE").SetRow(1, {u"ABBREVIAT"});
    const std::u16string message = FileErrorOf([this] { Form.ImportSpeciesList(); });
    EXPECT_EQ(message.rfind(u"Cannot lock file \"" + U16((Dir / "~species.lock").string()) + u"\"", 0), 0u)
        << U8(message);
    EXPECT_EQ(TableFiles(), earlier);
    EXPECT_EQ(ErrorsTxt(), "earlier");
    EXPECT_FALSE(View.Closed);
}

} // namespace

namespace {

// What is at the marker's name without being a marker a run wrote (a link, a file of the user's,
// one that cannot be read) is named as what it is, as any other obstacle: nothing moves, and the
// user is told to move it away.
TEST_F(RunStartTest, WhatIsAtTheMarkersNameWithoutBeingOneIsNamed) {
    const auto earlier = EarlierRun();
    Book.AddSheet(u"PLOTBASE").SetRow(1, {u"ABBREVIAT"});
    const fs::path marker = Dir / "~species.step";
    struct TCase {
        const char* What;
        std::function<void()> Make;
        std::string Is;
    };
    const TCase cases[] = {
        {"a link", [&] { fs::create_symlink(Dir / "species.dbf", marker); }, "a link"},
        {"a read-only file of the user's",
         [&] {
             std::ofstream(marker) << "notes of mine\n";
             fs::permissions(marker, fs::perms::owner_read);
         },
         "a file this program did not write"},
        {"a file that cannot be read",
         [&] {
             std::ofstream(marker) << "plotbase-species step 1\n";
             fs::permissions(marker, fs::perms::none);
         },
         ::geteuid() == 0 ? "" : "a file that cannot be read (Permission denied)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (std::string(c.Is).empty()) continue;
        c.Make();
        const std::u16string message = FileErrorOf([this] { Form.ImportSpeciesList(); });
        EXPECT_EQ(U8(message), "Cannot record in \"" + marker.string() + "\" the step that puts the new files in place: " +
                                   c.Is + " has that name. Move it away or rename it, then try again; nothing has been "
                                   "changed.");
        EXPECT_TRUE(fs::exists(fs::symlink_status(marker)));
        fs::remove(marker);
        EXPECT_EQ(TableFiles(), earlier);
        EXPECT_EQ(ErrorsTxt(), "earlier");
        EXPECT_FALSE(View.Closed);
        EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    }
}

fs::path BackedDir;
bool BetweenRenames = false;

// Another copy of the program (one that knows a run only by its lock, in a folder without locks)
// takes the step of a run that is going for a killed run's and puts the earlier files back, once
// the run has moved its new files in, or between two of its renames: the run fails, naming the
// other copy, and the folder holds the earlier set, as the failure says.
TEST_F(RunStartTest, ARunWhoseEarlierFilesWerePutBackFailsAndSaysWhy) {
    EarlierRun();
    const auto sums = Sha1s();
    TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
    s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
    s.SetRow(2, {u"1", u"Abies alba", u"Mill."});
    s.SetRow(3, {u"2", u"Abies alba", u"L."});
    BackedDir = Dir;
    for (const bool between : {false, true}) {
        SCOPED_TRACE(between ? "between two renames" : "after the renames");
        BetweenRenames = between;
        SetReplacementStepHook([](int) {
            const fs::path marker = BackedDir / "~species.step";
            auto there = [](const char* name) { return fs::exists(BackedDir / name); };
            const bool moving = there("~species.step") && !there("~species.dbf");
            if (!moving || (BetweenRenames ? !there("~species.fpt") : there("~species.fpt") || there("~Errors.txt")))
                return;
            // What a start that took the run for a killed one does.
            for (const char* name : {"species.dbf", "species.fpt", "Errors.txt"})
                if (fs::exists(BackedDir / ("~~" + std::string(name))))
                    fs::rename(BackedDir / ("~~" + std::string(name)), BackedDir / name);
            fs::remove(marker);
            for (const char* name : {"~species.fpt", "~Errors.txt"}) fs::remove(BackedDir / name);
        });
        const std::u16string message = FileErrorOf([this] { Form.ImportSpeciesList(); });
        SetReplacementStepHook(nullptr);
        EXPECT_EQ(U8(message), "Cannot replace file \"" + (Dir / (between ? "species.fpt" : "species.dbf")).string() +
                                   "\". Another copy of the program has put the earlier files back in this folder "
                                   "while this conversion was putting its own in place; the new files are not kept");
        EXPECT_EQ(Sha1s(), sums);
        EXPECT_EQ(ErrorsTxt(), "earlier");
        EXPECT_FALSE(View.Closed);
        EXPECT_TRUE(LeftOver().empty()) << ::testing::PrintToString(LeftOver());
    }
}

} // namespace
