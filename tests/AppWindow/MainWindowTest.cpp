// The real window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QLabel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>

#include <tabulo/Utf.h>

#include "app/MainWindow.h"
#include "app/MemoryWorkbook.h"
#include "app/TableFiles.h"
#include "app/XlsFileReader.h"
#include "common/TestUtil.h"
#include "tests/AppWindow/FileCalls.h"
#include "tests/AppWindow/KilledRuns.h"

using namespace tabulo;
using tabulo::test::DataDir;
using tabulo::test::RunKilledBefore;
using tabulo::test::TKilledRun;
namespace fs = std::filesystem;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        Dir = fs::temp_directory_path() / ("tabulo-window-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(Dir);
        // The notes of runs under way go beside the work folder, not into the user's own state;
        // so do those that the folder of state cannot take.
        ::setenv("XDG_STATE_HOME", (Dir.string() + "-state").c_str(), 1);
        if (const char* t = std::getenv("TMPDIR")) OldTmpDir = t;
        ::setenv("TMPDIR", (Dir.string() + "-state").c_str(), 1);
        // The in-memory workbook, or real files when a test reads them.
        Window = std::make_unique<TMainWindow>([this] { return ReadFiles ? TXlsFileReader::Create() : Book.CreateReader(); });
    }
    void TearDown() override {
        Window.reset();
        tabulo::test::filecalls::SetNoLocksUnder({});
        tabulo::test::filecalls::SetFullUnder("", 0);
        std::error_code ec;
        fs::remove_all(Dir, ec);
        fs::remove_all(Dir.string() + "-state", ec);
        fs::remove_all(Dir.string() + "-blocked", ec);
        if (OldTmpDir) ::setenv("TMPDIR", OldTmpDir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    template <class T> T* Find(const char* name) {
        T* w = Window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Answers the next modal dialog once it is up; gives up after five seconds.
    static void WhenModal(std::function<void(QWidget*)> answer, int triesLeft = 500) {
        QTimer::singleShot(10, [answer, triesLeft] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                answer(modal);
                if (QApplication::activeModalWidget() == modal) modal->close();
            } else if (triesLeft > 0) {
                WhenModal(answer, triesLeft - 1);
            } else {
                ADD_FAILURE() << "no modal dialog came up";
            }
        });
    }
    // The next control that the tab key reaches.
    static QWidget* NextTabStop(QWidget* w) {
        for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain())
            if (n->focusPolicy() & Qt::TabFocus) return n;
        return nullptr;
    }

    // Runs a conversion by its button as the user does; the texts of the message boxes it shows,
    // each answered with OK.
    std::vector<QString> Press(const char* edit, const fs::path& workbook, const char* button) {
        std::vector<QString> shown;
        // Answers every box that comes up while the run lasts.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.push_back(box->text());
                box->accept();
            }
        });
        answer.start();
        Window->show();
        Find<QLineEdit>(edit)->setText(QString::fromStdString(workbook.string()));
        Find<QToolButton>(button)->click();
        return shown;
    }
    // sha1 of each file a run leaves beside the workbook ("" for none), and the temporary files
    // that are left.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const char* name : {"species.dbf", "species.fpt", "ecodbase.dbf", "Errors.txt"}) {
            QFile f(QString::fromStdString((Dir / name).string()));
            files[name] = f.open(QIODevice::ReadOnly)
                              ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().toStdString()
                              : "";
        }
        for (const auto& e : fs::directory_iterator(Dir))
            if (e.path().filename().string().starts_with("~")) files[e.path().filename().string()] = "left behind";
        return files;
    }
    // Both conversions as a user ran them before: the species list with a line in Errors.txt.
    std::map<std::string, std::string> EarlierRun() {
        TMemorySheet& eco = Book.AddSheet(u"Eco");
        eco.SetRow(1, {u"SPECIES_NR", u"EIV"});
        eco.SetRow(2, {u"1", u"7"});
        TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
        s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"AUTHOR"});
        s.SetRow(2, {u"1", u"Poa annua", u"L."});
        s.SetRow(3, {u"2", u"Poa annua", u"L."});
        EXPECT_EQ(Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel"),
                  std::vector<QString>{"Errors have been found.\nPlease check the file 'Errors.txt'"});
        EXPECT_EQ(Press("edtEcodbase", Dir / "eco.xlsx", "ntnCreateEcodbase"), std::vector<QString>{});
        const auto files = Files();
        for (const auto& [name, sha1] : files) EXPECT_EQ(sha1.size(), 40u) << name;
        EXPECT_EQ(files.size(), 4u);
        return files;
    }

    // The bytes of every file in the work folder, and the folder made to hold those alone.
    std::map<std::string, std::string> FolderBytes() {
        std::map<std::string, std::string> bytes;
        for (const auto& e : fs::directory_iterator(Dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return bytes;
    }
    void RestoreFolder(const std::map<std::string, std::string>& bytes) {
        for (const auto& e : fs::directory_iterator(Dir)) fs::remove_all(e.path());
        for (const auto& [name, content] : bytes) std::ofstream(Dir / name, std::ios::binary) << content;
    }
    // The notes of runs in the program's state folder and in the spare one.
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        std::error_code ec;
        for (const std::string& folder :
             std::vector<std::string>{"/plotbase-species", "/plotbase-species-" + std::to_string(::getuid())})
            for (const auto& e : fs::directory_iterator(Dir.string() + "-state" + folder, ec))
                notes.push_back(e.path().filename().string());
        return notes;
    }
    // What the program does when it starts again, before its window opens, as a run had its
    // folders; the boxes it shows.
    std::vector<std::u16string> Restart(const TKilledRun* as = nullptr) {
        std::vector<std::u16string> shown;
        TMessageBoxHandler window = SetMessageBoxHandler(
            [&shown](TMessageKind, const std::u16string& message) { shown.push_back(message); });
        if (as) {
            ::setenv("XDG_STATE_HOME", as->StateHome.c_str(), 1);
            tabulo::test::filecalls::SetNoLocksUnder(as->LocklessFolders());
        }
        FinishInterruptedRuns();
        ::setenv("XDG_STATE_HOME", (Dir.string() + "-state").c_str(), 1);
        tabulo::test::filecalls::SetNoLocksUnder({});
        SetMessageBoxHandler(std::move(window));
        return shown;
    }
    // A folder of state that cannot be made: its parent is a file.
    fs::path BlockedStateHome() {
        std::ofstream(Dir.string() + "-blocked") << "a file";
        fs::create_directories(Dir.string() + "-state");
        return Dir.string() + "-blocked/state";
    }
    // The run of a killed-run case: its folders.
    TKilledRun RunOf(bool species, bool errorLines, bool noLocks, bool noNoteLocks, bool blockedState) {
        TKilledRun run;
        run.Dir = Dir;
        run.StateHome = blockedState ? BlockedStateHome() : fs::path(Dir.string() + "-state");
        run.Species = species;
        run.ErrorLines = errorLines;
        run.NoLocks = noLocks;
        run.NoNoteLocks = noNoteLocks;
        run.TmpDir = Dir.string() + "-state";
        return run;
    }
    fs::path Dir;
    TMemoryWorkbook Book;
    bool ReadFiles = false;
    std::unique_ptr<TMainWindow> Window;
    std::optional<std::string> OldTmpDir;
};

TEST_F(MainWindowTest, ControlsCaptionsAndDefaults) {
    EXPECT_EQ(Window->windowTitle(), "Create Plotbase 2 species list  ");
    auto* pages = Find<QTabWidget>("RzPageControl1");
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "Species list (species.*)");
    EXPECT_EQ(pages->tabText(1), "Ecology database (ecodbase.dbf)");
    auto* store = Find<QCheckBox>("chkStoreInFptFile");
    auto* replace = Find<QCheckBox>("chkReplaceMissingVernacularNames");
    EXPECT_EQ(store->text(), "Store authors in memo file (species.fpt)");
    EXPECT_TRUE(store->isChecked());
    EXPECT_EQ(replace->text(), "Replace missing vernacular names with scientific names");
    EXPECT_FALSE(replace->isChecked());
    EXPECT_EQ(Find<QAction>("actQuorrel")->text(), "Quorrel");
    EXPECT_EQ(Find<QAction>("actCreateEcodbase")->text(), "Create ecodbase");
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->value(), 0);
    EXPECT_EQ(Window->size(), QSize(431, 210));
    // Tab order: the edit, the vernacular option, the memo option, the command.
    auto* edit = Find<QLineEdit>("edtSpecieslist");
    EXPECT_EQ(NextTabStop(edit), replace);
    EXPECT_EQ(NextTabStop(replace), store);
    EXPECT_EQ(NextTabStop(store), Find<QToolButton>("btnQuorrel"));
}

TEST_F(MainWindowTest, TheWindowOpensAtTheCentreOfTheScreen) {
    Window->show();
    const QRect screen = Window->screen()->availableGeometry();
    EXPECT_GT(Window->geometry().left(), screen.left());
    EXPECT_LE((Window->geometry().center() - screen.center()).manhattanLength(), 2)
        << Window->geometry().center().x() << "," << Window->geometry().center().y();
    EXPECT_EQ(Window->size(), QSize(431, 210));
}

TEST_F(MainWindowTest, TheFirstPageShowsEachTimeTheWindowIsShown) {
    auto* pages = Find<QTabWidget>("RzPageControl1");
    pages->setCurrentIndex(1);
    Window->show();
    EXPECT_EQ(pages->currentIndex(), 0);
    pages->setCurrentIndex(1);
    Window->hide();
    Window->show();
    EXPECT_EQ(pages->currentIndex(), 0);
}

TEST_F(MainWindowTest, CommandsAreEnabledByAnyText) {
    auto* quorrel = Find<QAction>("actQuorrel");
    auto* eco = Find<QAction>("actCreateEcodbase");
    EXPECT_FALSE(quorrel->isEnabled());
    EXPECT_FALSE(eco->isEnabled());
    Find<QLineEdit>("edtSpecieslist")->setText("   ");
    EXPECT_TRUE(quorrel->isEnabled());
    EXPECT_FALSE(eco->isEnabled());
    Find<QLineEdit>("edtEcodbase")->setText("b.xlsx");
    EXPECT_TRUE(eco->isEnabled());
    Find<QLineEdit>("edtSpecieslist")->clear();
    EXPECT_FALSE(quorrel->isEnabled());
}

TEST_F(MainWindowTest, TheFindButtonsShareOneDialog) {
    std::ofstream(Dir / "species.xlsx") << "x";
    auto* edit = Find<QLineEdit>("edtSpecieslist");
    auto* ecoEdit = Find<QLineEdit>("edtEcodbase");
    edit->setText("before");
    Window->show();

    WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    Window->edtSpecieslistButtonClick();
    EXPECT_EQ(edit->text(), "before");

    const QString chosen = QString::fromStdString((Dir / "species.xlsx").string());
    WhenModal([chosen](QWidget* dialog) {
        auto* d = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(d, nullptr);
        // Typed into the dialog's file name box, as a user would.
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(chosen);
        static_cast<QDialog*>(d)->accept();
    });
    Find<QAction>("edtSpecieslistButton")->trigger();
    EXPECT_EQ(edit->text(), chosen);

    // The ecology edit's button opens the same dialog, still in the folder of the first pick.
    QString folder;
    WhenModal([&folder](QWidget* dialog) {
        folder = qobject_cast<QFileDialog*>(dialog)->directory().absolutePath();
        static_cast<QDialog*>(dialog)->reject();
    });
    Window->edtEcodbaseButtonClick();
    EXPECT_EQ(folder, QString::fromStdString(Dir.string()));
    EXPECT_EQ(ecoEdit->text(), "");
}

TEST_F(MainWindowTest, ACompletedConversionClosesTheWindow) {
    TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
    s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT"});
    s.SetRow(2, {u"1", u"Abies alba"});
    s.SetRow(3, {u"2", u"Picea abies"});
    Window->show();
    Find<QLineEdit>("edtSpecieslist")->setText(QString::fromStdString((Dir / "plants.xlsx").string()));
    Find<QToolButton>("btnQuorrel")->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(fs::exists(Dir / "species.dbf"));
    EXPECT_TRUE(fs::exists(Dir / "species.fpt"));
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->value(), 100);
}

TEST_F(MainWindowTest, AFailedConversionShowsAnErrorBoxAndStays) {
    Window->show();
    // The ecology conversion lets the open error through to the window's error box.
    Book.SetOpenError(u"Cannot open this workbook");
    Find<QLineEdit>("edtEcodbase")->setText(QString::fromStdString((Dir / "eco.xlsx").string()));
    QString shown;
    WhenModal([&shown](QWidget* box) {
        auto* b = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(b, nullptr);
        shown = b->text();
        EXPECT_EQ(b->icon(), QMessageBox::Critical);
        b->accept();
    });
    Window->actCreateEcodbaseExecute();
    EXPECT_EQ(shown, QString::fromStdString("Cannot read the workbook \"" + (Dir / "eco.xlsx").string() +
                                            "\": Cannot open this workbook"));
    EXPECT_TRUE(Window->isVisible());
}

// Every run that fails leaves the four files of the earlier runs as they were, Errors.txt
// included, and nothing of its own; the window shows why, naming the workbook as the user gave it,
// or the cell, the field and the cause. A species run's window closes then, an ecology run's
// stays open.
TEST_F(MainWindowTest, AFailedRunLeavesTheEarlierFilesAsTheyWereAndSaysWhy) {
    struct TCase {
        const char* What;
        bool Species;
        std::function<fs::path()> Workbook;  // made in the work folder after the earlier runs
        std::string Message;                 // the error box's text, "$" for the work folder; "..." ends a start
        bool EndsTheProgram = false;
    };
    auto copy = [this](const fs::path& from, const char* name) {
        fs::copy_file(from, Dir / name, fs::copy_options::overwrite_existing);
        return Dir / name;
    };
    auto memory = [this](std::vector<std::vector<std::u16string>> rows, std::function<void(TMemorySheet&)> more = {}) {
        return [this, rows, more] {
            Book = TMemoryWorkbook();
            TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
            for (size_t i = 0; i < rows.size(); ++i) s.SetRow(static_cast<int32_t>(i + 1), rows[i]);
            if (more) more(s);
            return Dir / "plants2.xlsx";
        };
    };
    auto textFile = [this] {
        ReadFiles = true;
        std::ofstream(Dir / "text.xlsx") << "SPECIES_NR\tABBREVIAT\n1\tAbies alba\n";
        return Dir / "text.xlsx";
    };
    auto encrypted = [&] {
        ReadFiles = true;
        return copy(DataDir() / "Crypto" / "agile-sha1.xlsx", "secret.xlsx");
    };
    const std::string encryptedMessage =
        "Cannot read the workbook \"$/secret.xlsx\": it is encrypted with a password, which this program cannot ask "
        "for (Invalid password to open or create a file.). Save it without a password, then try again.";
    const std::string saveThere =
        " Open the workbook in a spreadsheet program, which calculates its formulas, and save it there; then convert "
        "it again.";
    const std::vector<TCase> cases = {
        {"a missing workbook", true, [this] { ReadFiles = true; return Dir / "missing.xlsx"; },
         "Cannot open file \"$/missing.xlsx\". ..."},
        {"a text file named .xlsx", true, textFile,
         "Cannot read the workbook \"$/text.xlsx\": it is not a workbook of a format this program reads (Excel 2 or "
         "newer, Pocket Excel or .xlsx)."},
        {"an encrypted workbook", true, encrypted, encryptedMessage},
        {"an encrypted ecology workbook", false, encrypted, encryptedMessage},
        {"a truncated workbook", true,
         [&] {
             ReadFiles = true;
             const fs::path p = copy(DataDir() / "App" / "species.xlsx", "cut.xlsx");
             fs::resize_file(p, fs::file_size(p) / 2);
             return p;
         },
         "Cannot read the workbook \"$/cut.xlsx\": ..."},
        {"an OpenDocument spreadsheet", true, [&] { ReadFiles = true; return copy(DataDir() / "App" / "species.ods", "species.ods"); },
         "Cannot read the workbook \"$/species.ods\": it is not a workbook of a format this program reads (Excel 2 or "
         "newer, Pocket Excel or .xlsx)."},
        {"an empty file", false, [this] { ReadFiles = true; std::ofstream(Dir / "empty.xlsx").flush(); return Dir / "empty.xlsx"; },
         "Cannot read the workbook \"$/empty.xlsx\": it is not a workbook of a format this program reads (Excel 2 or "
         "newer, Pocket Excel or .xlsx)."},
        // Formulas whose results no program calculated: openpyxl stores none, xlsxwriter 0.
        {"species numbers of formulas openpyxl wrote", true,
         [&] { ReadFiles = true; return copy(DataDir() / "App" / "species-formulas.xlsx", "formulas.xlsx"); },
         "Row 2, column A of the sheet \"PLOTBASE\" in the workbook \"$/formulas.xlsx\" holds a formula whose result the "
         "workbook does not hold." + saveThere},
        {"species numbers of formulas xlsxwriter wrote", true,
         [&] { ReadFiles = true; return copy(DataDir() / "App" / "species-formulas-xlsxwriter.xlsx", "formulas.xlsx"); },
         "Row 2, column A of the sheet \"PLOTBASE\" in the workbook \"$/formulas.xlsx\" holds a formula whose result the "
         "workbook does not hold: it asks to be recalculated in full when it is opened, as workbooks written by scripts "
         "do, so the result stored with the formula was never calculated." + saveThere},
        {"a name of a formula without a result, which shows nothing", true,
         memory({{u"SPECIES_NR", u"ABBREVIAT"}, {u"1", u"Abies alba"}, {u"2", u""}},
                [](TMemorySheet& s) { s.SetCell(3, 2, TCellValue(TFormula::Create(u"=C3")), TRichString()); }),
         "Row 3, column B of the sheet \"PLOTBASE\" in the workbook \"$/plants2.xlsx\" holds a formula whose result the "
         "workbook does not hold." + saveThere},
        {"an ecology species number of a formula without a result", false,
         memory({{u"SPECIES_NR", u"EIV"}, {u"1", u"7"}, {u"", u"8"}},
                [](TMemorySheet& s) { s.SetCell(3, 1, TCellValue(TFormula::Create(u"=ROW()-1")), TRichString()); }),
         "Row 3, column A of the sheet \"PLOTBASE\" in the workbook \"$/plants2.xlsx\" holds a formula whose result the "
         "workbook does not hold." + saveThere},
        {"a GROUP of 2.6 shown as 3 in a real workbook", true,
         [&] { ReadFiles = true; return copy(DataDir() / "App" / "species-formats.xlsx", "formats.xlsx"); },
         "Row 3, column D: Field GROUP cannot take the value 2.6, which the cell shows as '3': it is not a whole number"},
        {"a SYNONYM without SPECIES_NR", true, memory({{u"ABBREVIAT", u"SYNONYM", u"VALID_NR"}, {u"Abies alba", u"FALSE", u"1"}}),
         "Row 2, column B: Column SPECIES_NR is missing in input file \"$/plants2.xlsx\": a SYNONYM is checked against "
         "the SPECIES_NR and VALID_NR of its row; row 1 of its sheet \"PLOTBASE\" holds ABBREVIAT (A), SYNONYM (B), "
         "VALID_NR (C)"},
        {"a sheet without ABBREVIAT", true, [&] { ReadFiles = true; return copy(DataDir() / "App" / "ecology.xlsx", "eco2.xlsx"); },
         "Column ABBREVIAT is missing in input file \"$/eco2.xlsx\": row 1 of its sheet \"Eco\" holds SPECIES_NR (A), L (B), "
         "moisture (C), pH (D), Empty (E), Seen (F)"},
        {"a sheet without SPECIES_NR for the ecology database", false, memory({{u"ABBREVIAT"}, {u"Abies alba"}}),
         "Field 'SPECIES_NR' is missing: row 1 of the sheet \"PLOTBASE\" in the workbook \"$/plants2.xlsx\" holds "
         "ABBREVIAT (A)"},
        {"a SPECIES_NR 3a after a duplicate name", true,
         memory({{u"SPECIES_NR", u"ABBREVIAT"}, {u"1", u"Abies alba"}, {u"2", u"Abies alba"}, {u"3a", u"Picea abies"}}),
         "Row 4, column A: Field SPECIES_NR cannot take the value '3a': it is not a number"},
        {"a SPECIES_NR too long for the field", true,
         memory({{u"SPECIES_NR", u"ABBREVIAT"}, {u"1", u"Abies alba"}, {u"12345678901", u"Picea abies"}}),
         "Row 3, column A: Field SPECIES_NR cannot take the value '12345678901': it does not fit a numeric field of "
         "width 6 with 0 decimals"},
        {"an ecology SPECIES_NR that is no number", false,
         memory({{u"SPECIES_NR", u"EIV"}, {u"1", u"7"}, {u"Abies", u"8"}}),
         "Row 3, column A: Field SPECIES_NR cannot take the value 'Abies': it is not a number"},
        {"an ecology value too long for a character field", false,
         memory({{u"SPECIES_NR", u"NOTES"}, {u"1", std::u16string(300, u'n')}}),
         "Row 2, column B: Column NOTES holds a value of 300 characters; a character field holds at most 254"},
        // Last: it asks the program to end.
        {"a number in the SYNONYM column", true,
         memory({{u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"}, {u"1", u"Abies alba", u"FALSE", u"1"},
                 {u"2", u"Abies alba", u"", u"1"}},
                [](TMemorySheet& s) { s.SetNumber(3, 3, 1, u"1"); }),
         "Not a correct logical value (e.g. TRUE/FALSE) in column SYNONYM; row 3", true},
    };
    // A failed run changes none of the files it would write: the earlier runs' files serve every case.
    const auto before = EarlierRun();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ReadFiles = false;
        const fs::path workbook = c.Workbook();
        const std::vector<QString> shown = c.Species ? Press("edtSpecieslist", workbook, "btnQuorrel")
                                                     : Press("edtEcodbase", workbook, "ntnCreateEcodbase");
        // One error box, no warning about Errors.txt: the lines of a failed run are written nowhere.
        ASSERT_EQ(shown.size(), 1u);
        std::string message = c.Message;
        for (size_t at; (at = message.find('$')) != std::string::npos;) message.replace(at, 1, Dir.string());
        if (message.ends_with("..."))
            EXPECT_TRUE(shown[0].startsWith(QString::fromStdString(message.substr(0, message.size() - 3))))
                << shown[0].toStdString();
        else
            EXPECT_EQ(shown[0].toStdString(), message);
        EXPECT_EQ(Files(), before);
        EXPECT_EQ(Window->isVisible(), !c.Species);
        EXPECT_FALSE(Window->Form().Species.Active());
        EXPECT_FALSE(Window->Form().Ecodbase.Active());
        if (c.EndsTheProgram) {
            // The program would end here. The tests go on: an event loop of their own clears
            // the request to quit, which would end every later loop (message boxes) at once.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
    }
}

// What a field takes of row 3 is what the user typed, or the run names it. A typed fraction in a
// field of whole numbers is refused with its cell, its value and what the cell shows, whatever the
// number format shows of it (a species 5.6 shown "6" is no species 6), not rounded into another
// number; the folder keeps the earlier files. A whole number is taken in any notation that fits its
// field and whatever its format shows ("1,234" is 1234), with or without blanks around it, but a
// species number of the species list typed as text is written in digits alone. A text longer than
// its field is written as far as the field holds and named in Errors.txt, with what was kept, and
// so are two names or codes that the cut makes one.
TEST_F(MainWindowTest, AFractionInAWholeNumberFieldIsRefusedWithItsCell) {
    struct TCase {
        const char* What;
        bool Species;
        int32_t Col;          // of row 3: A SPECIES_NR, C VALID_NR, D GROUP, E FAMILY (ecology: A SPECIES_NR)
        std::u16string Text;  // the number typed, or the text of a text cell
        bool Number;          // a number cell, else a text cell
        std::string Says;     // the error box, or "=V" when the run succeeds and the field holds V
        std::u16string Shown = {};  // what a number cell shows, when not Text
        bool NameTwice = false;     // row 3 repeats the name of row 2
        std::string Errors = {};    // what Errors.txt holds after a run that succeeds; "" for none
        std::function<void(TMemorySheet&)> More = {};  // further cells; columns F on are free
        bool NoMemo = false;        // authors as a character field
    };
    const std::string notWhole = "it is not a whole number";
    const std::string wide6 = "it does not fit a numeric field of width 6 with 0 decimals";
    const std::u16string fifty(50, u'x');
    const std::u16string ninety(90, u'y');
    const TCase cases[] = {
        {"species SPECIES_NR 7.5 as text", true, 1, u"7.5", false, "A: Field SPECIES_NR cannot take the value '7.5': " + notWhole},
        {"species SPECIES_NR 7.4 as a number, of a name given twice", true, 1, u"7.4", true,
         "A: Field SPECIES_NR cannot take the value 7.4, which the cell shows as '7.4': " + notWhole, {}, true},
        {"species SPECIES_NR 5.6 shown as 6", true, 1, u"5.6", true,
         "A: Field SPECIES_NR cannot take the value 5.6, which the cell shows as '6': " + notWhole, u"6"},
        {"VALID_NR 12.5 as text", true, 3, u"12.5", false, "C: Field VALID_NR cannot take the value '12.5': " + notWhole},
        {"VALID_NR 3.6 shown as 4", true, 3, u"3.6", true,
         "C: Field VALID_NR cannot take the value 3.6, which the cell shows as '4': " + notWhole, u"4"},
        {"GROUP 2.6 shown as 3", true, 4, u"2.6", true,
         "D: Field GROUP cannot take the value 2.6, which the cell shows as '3': " + notWhole, u"3"},
        {"FAMILY 12.5 shown as 13", true, 5, u"12.5", true,
         "E: Field FAMILY cannot take the value 12.5, which the cell shows as '13': " + notWhole, u"13"},
        {"FAMILY 2.5 as text", true, 5, u"2.5", false, "E: Field FAMILY cannot take the value '2.5': " + notWhole},
        {"GROUP -3, wider than its field", true, 4, u"-3", false,
         "D: Field GROUP cannot take the value '-3': it does not fit a numeric field of width 1 with 0 decimals"},
        {"FAMILY -3 as a number", true, 5, u"-3", true, "=-3"},
        {"species SPECIES_NR -3", true, 1, u"-3", true, "=-3"},
        {"species SPECIES_NR 1234 shown as 1,234", true, 1, u"1234", true, "=1234", u"1,234"},
        {"species SPECIES_NR 1000 shown as 1.00E+03", true, 1, u"1000", true, "=1000", u"1.00E+03"},
        {"species SPECIES_NR 1e3 as text", true, 1, u"1e3", false,
         "A: Field SPECIES_NR cannot take the value '1e3': a species number is written in digits alone"},
        {"species SPECIES_NR 1E+20 as text", true, 1, u"1E+20", false,
         "A: Field SPECIES_NR cannot take the value '1E+20': " + wide6},
        {"species SPECIES_NR 1E+20 as a number", true, 1, u"1e20", true,
         "A: Field SPECIES_NR cannot take the value 1E+20, which the cell shows as '1E+20': " + wide6, u"1E+20"},
        // Blanks around a number are the number's, in every field: no false line on the two.
        {"species SPECIES_NR ' 2 ' beside VALID_NR 2, of an accepted taxon", true, 1, u" 2 ", false, "=2", {}, false, "",
         [](TMemorySheet& s) {
             s.SetText(1, 6, u"SYNONYM");
             s.SetText(2, 6, u"FALSE");
             s.SetText(3, 6, u"FALSE");
             s.SetNumber(3, 3, 2, u"2.0");
         }},
        {"VALID_NR 1e3 as text", true, 3, u"1e3", false, "=1000"},
        {"FAMILY 1e3 as text, wider than its field", true, 5, u"1e3", false,
         "E: Field FAMILY cannot take the value '1e3': it does not fit a numeric field of width 3 with 0 decimals"},
        {"ecology SPECIES_NR 7.5 shown as 8", false, 1, u"7.5", true,
         "A: Field SPECIES_NR cannot take the value 7.5, which the cell shows as '8': " + notWhole, u"8"},
        {"ecology SPECIES_NR 7.4 as text", false, 1, u"7.4", false, "A: Field SPECIES_NR cannot take the value '7.4': " + notWhole},
        {"ecology SPECIES_NR 12.5 as text", false, 1, u"12.5", false, "A: Field SPECIES_NR cannot take the value '12.5': " + notWhole},
        {"ecology SPECIES_NR -3 as a number", false, 1, u"-3", true, "=-3"},
        {"ecology SPECIES_NR 1234 shown as 1,234", false, 1, u"1234", true, "=1234", u"1,234"},
        {"ecology SPECIES_NR ' 2 ' as text", false, 1, u" 2 ", false, "=2"},
        {"ecology SPECIES_NR 1e3 as text", false, 1, u"1e3", false, "=1000"},
        // Cut: two names of 68 characters that differ past the 56th, told each and as one.
        {"ABBREVIAT longer than its field, as long as row 2's", true, 2, fifty + u" forma rubra", false,
         "=" + tabulo::test::U8(fifty) + " forma", {}, false,
         "Row 2, column B: Field ABBREVIAT holds 56 characters: the value '" + tabulo::test::U8(fifty) +
             " forma alba' of 61 characters is written as '" + tabulo::test::U8(fifty) + " forma'\r\n"
             "Row 3, column B: Field ABBREVIAT holds 56 characters: the value '" + tabulo::test::U8(fifty) +
             " forma rubra' of 62 characters is written as '" + tabulo::test::U8(fifty) + " forma'\r\n"
             "Rows 2 and 3: Field ABBREVIAT keeps '" + tabulo::test::U8(fifty) + " forma' of both '" +
             tabulo::test::U8(fifty) + " forma alba' and '" + tabulo::test::U8(fifty) +
             " forma rubra', which become one as the field cuts them\r\n",
         [&fifty](TMemorySheet& s) {
             s.SetText(1, 6, u"SHORTNAME");
             s.SetText(2, 2, fifty + u" forma alba");
         }},
        {"LETTERCODE of the sheet longer than its field", true, 6, u"CAREACUTB", false, "=CAREACU", {}, false,
         "Row 2, column F: Field LETTERCODE holds 7 characters: the value 'CAREACUTA' of 9 characters is written as "
         "'CAREACU'\r\n"
         "Row 3, column F: Field LETTERCODE holds 7 characters: the value 'CAREACUTB' of 9 characters is written as "
         "'CAREACU'\r\n"
         "Rows 2 and 3: Field LETTERCODE keeps 'CAREACU' of both 'CAREACUTA' and 'CAREACUTB', which become one as "
         "the field cuts them\r\n",
         [](TMemorySheet& s) {
             s.SetText(1, 6, u"LETTERCODE");
             s.SetText(2, 6, u"CAREACUTA");
         }},
        {"SHORTNAME of the sheet longer than its field", true, 6, u"Festuca rubra s. commutata", false,
         "=Festuca rubra s. commu", {}, false,
         "Row 3, column F: Field SHORTNAME holds 22 characters: the value 'Festuca rubra s. commutata' of 26 "
         "characters is written as 'Festuca rubra s. commu'\r\n",
         [](TMemorySheet& s) { s.SetText(1, 6, u"SHORTNAME"); }},
        {"a short name formed longer than its field", true, 2, u"Aaaaaaa Bbbbbbb Ccccccc Ddddddd", false,
         "=Aaaaaaa Bbbbbbb Ccccccc Ddddddd", {}, false,
         "Row 3, column B: Field SHORTNAME holds 22 characters: the short name formed of its name 'Aaaaa Bbbbb Ccccc "
         "Ddddd ' of 24 characters is written as 'Aaaaa Bbbbb Ccccc Dddd'\r\n"},
        {"NATIVENAME longer than its field", true, 6, ninety, false, "=" + tabulo::test::U8(ninety.substr(0, 56)), {},
         false,
         "Row 3, column F: Field NATIVENAME holds 56 characters: the value '" + tabulo::test::U8(ninety) +
             "' of 90 characters is written as '" + tabulo::test::U8(ninety.substr(0, 56)) + "'\r\n",
         [](TMemorySheet& s) { s.SetText(1, 6, u"NATIVENAME"); }},
        {"AUTHOR longer than its character field", true, 6, std::u16string(201, u'L') + u".", false,
         "=" + std::string(200, 'L'), {}, false,
         "Row 3, column F: Field AUTHOR holds 200 characters: the value '" + std::string(201, 'L') +
             ".' of 202 characters is written as '" + std::string(200, 'L') + "'\r\n",
         [](TMemorySheet& s) { s.SetText(1, 6, u"AUTHOR"); }, true},
    };
    const auto earlier = EarlierRun();
    const auto earlierBytes = FolderBytes();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        RestoreFolder(earlierBytes);
        Book = TMemoryWorkbook();
        TMemorySheet& s = Book.AddSheet(c.Species ? u"PLOTBASE" : u"Eco");
        if (c.Species) {
            s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT", u"VALID_NR", u"GROUP", u"FAMILY"});
            s.SetRow(2, {u"1", u"Abies alba", u"1", u"1", u"1"});
            s.SetRow(3, {u"2", c.NameTwice ? u"Abies alba" : u"Picea abies", u"2", u"2", u"2"});
        } else {
            s.SetRow(1, {u"SPECIES_NR", u"EIV"});
            s.SetRow(2, {u"1", u"7"});
            s.SetRow(3, {u"2", u"8"});
        }
        if (c.Number) s.SetNumber(3, c.Col, std::stod(tabulo::test::U8(c.Text)), c.Shown.empty() ? c.Text : c.Shown);
        else s.SetText(3, c.Col, c.Text);
        if (c.More) c.More(s);
        Find<QCheckBox>("chkStoreInFptFile")->setChecked(!c.NoMemo);
        const std::vector<QString> shown = c.Species ? Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel")
                                                     : Press("edtEcodbase", Dir / "eco.xlsx", "ntnCreateEcodbase");
        if (c.Says[0] == '=') {
            EXPECT_EQ(shown.size(), c.NameTwice || !c.Errors.empty() ? 1u : 0u) << ::testing::PrintToString(shown);
            TDbfTable table;
            table.Open(Dir / (c.Species ? "species.dbf" : "ecodbase.dbf"));
            ASSERT_EQ(table.RecordCount(), 2);
            table.Next();
            const std::u16string header = c.Col <= 5 ? std::vector<std::u16string>{u"SPECIES_NR", u"ABBREVIAT", u"VALID_NR",
                                                                                   u"GROUP", u"FAMILY"}[c.Col - 1]
                                                     : s.Display(1, c.Col)->Value;
            EXPECT_EQ(tabulo::test::U8(table.FieldByName(header).AsString()), c.Says.substr(1));
            if (!c.Errors.empty()) {
                std::ifstream in(Dir / "Errors.txt", std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.Errors);
            }
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown[0].toStdString(), "Row 3, column " + c.Says);
        EXPECT_EQ(Files(), earlier);
        EXPECT_EQ(Window->isVisible(), !c.Species);
    }
}

// Something in the way of a temporary name (a folder, which the start of a run leaves alone) is
// named as itself, since that is what the user has to move; a folder the program may not write to
// is named with the file the user knows. The earlier files stay.
TEST_F(MainWindowTest, AFolderThatCannotBeWrittenIsNamedWithTheUsersFile) {
    const auto before = EarlierRun();
    for (const char* inTheWay : {"~species.fpt", "~Errors.txt"}) {
        SCOPED_TRACE(inTheWay);
        fs::create_directories(Dir / inTheWay / "x");
        // Lines for Errors.txt, as the earlier run had.
        std::vector<QString> shown = Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].contains(QString::fromStdString("\"" + (Dir / inTheWay).string() + "\"")))
            << shown[0].toStdString();
        fs::remove_all(Dir / inTheWay);
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(Window->isVisible());
    }
    if (::geteuid() != 0) {
        fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::remove);
        for (const char* button : {"btnQuorrel", "ntnCreateEcodbase"}) {
            const std::vector<QString> shown =
                Press(button[0] == 'b' ? "edtSpecieslist" : "edtEcodbase", Dir / "plants.xlsx", button);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].contains("Permission denied")) << shown[0].toStdString();
            EXPECT_FALSE(shown[0].contains("~")) << shown[0].toStdString();
        }
        fs::permissions(Dir, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(Files(), before);
    }
}

// Typing goes to the workbook field of the open page as soon as the window is open: the window
// puts the focus there, and asks to be activated itself, as nothing else does where no window
// manager runs.
TEST_F(MainWindowTest, TheWorkbookFieldHasTheKeyboardFocusWhenTheWindowOpens) {
    auto* edit = Find<QLineEdit>("edtSpecieslist");
    auto* pages = Find<QTabWidget>("RzPageControl1");
    auto typed = [](const char* text) {
        for (const char* c = text; *c; ++c) {
            QWidget* to = QApplication::focusWidget();
            if (!to) return;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*c)));
            QApplication::sendEvent(to, &press);
        }
    };
    // Events until the window is active, for at most a second.
    auto active = [](QWidget* w) {
        for (int i = 0; i < 100 && !w->isActiveWindow(); ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        QApplication::processEvents();
        return w->isActiveWindow();
    };
    Window->show();
    EXPECT_TRUE(active(Window.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    typed("a.xlsx");
    EXPECT_EQ(edit->text(), "a.xlsx");

    // Opened again from the other page, its field in focus, while another window was active:
    // the first page's field has the focus.
    QWidget other;
    other.show();
    ASSERT_TRUE(active(&other));
    pages->setCurrentIndex(1);
    Find<QLineEdit>("edtEcodbase")->setFocus();
    Window->hide();
    Window->show();
    EXPECT_TRUE(active(Window.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // Where nothing activates the window it is shown in (no window manager), the window does.
    other.activateWindow();
    ASSERT_TRUE(active(&other));
    ASSERT_FALSE(Window->isActiveWindow());
    Window->FormShow();
    EXPECT_TRUE(active(Window.get()));
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

// Something in the way of a name of the set (the tables' own names, the new files' temporary
// names, the names the earlier files are kept under while the new ones move in, the step marker)
// is named with what it is, before anything is written: the earlier files stay and the window
// stays open.
TEST_F(MainWindowTest, WhatIsInTheWayOfANameOfTheSetIsNamed) {
    struct TCase {
        const char* Name;
        bool Species;
        bool Fifo;  // a named pipe, else an empty folder
        const char* Start;
    };
    const TCase cases[] = {
        {"~~species.dbf", true, false, "Cannot keep the earlier file \"$/species.dbf\" under the name \"$/~~species.dbf\""},
        {"~~species.fpt", true, true, "Cannot keep the earlier file \"$/species.fpt\" under the name \"$/~~species.fpt\""},
        {"~~Errors.txt", true, false, "Cannot keep the earlier file \"$/Errors.txt\" under the name \"$/~~Errors.txt\""},
        {"~~species.cdx", true, false, "Cannot keep the earlier file \"$/species.cdx\" under the name \"$/~~species.cdx\""},
        {"species.cdx", true, false, "Cannot replace file \"$/species.cdx\""},
        {"~species.dbf", true, false, "Cannot make the new file for \"$/species.dbf\" under its temporary name \"$/~species.dbf\""},
        {"~species.step", true, true, "Cannot record in \"$/~species.step\" the step"},
        {"~species.step.part", true, false, "Cannot record in \"$/~species.step.part\" the step"},
        {"~~ecodbase.dbf", false, false, "Cannot keep the earlier file \"$/ecodbase.dbf\" under the name \"$/~~ecodbase.dbf\""},
        {"~ecodbase.dbf", false, true, "Cannot make the new file for \"$/ecodbase.dbf\" under its temporary name \"$/~ecodbase.dbf\""},
        {"~ecodbase.step", false, false, "Cannot record in \"$/~ecodbase.step\" the step"},
    };
    const auto before = EarlierRun();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path obstacle = Dir / c.Name;
        if (c.Fifo) ASSERT_EQ(::mkfifo(obstacle.c_str(), 0644), 0);
        else fs::create_directory(obstacle);
        const std::vector<QString> shown = c.Species ? Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel")
                                                     : Press("edtEcodbase", Dir / "eco.xlsx", "ntnCreateEcodbase");
        ASSERT_EQ(shown.size(), 1u);
        QString start = QString(c.Start).replace("$", QString::fromStdString(Dir.string()));
        EXPECT_TRUE(shown[0].startsWith(start)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.Fifo ? ": a named pipe has that name. Move it away or rename it"
                                             : ": a folder has that name. Move it away or rename it"))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].endsWith("nothing has been changed.")) << shown[0].toStdString();
        EXPECT_TRUE(Window->isVisible());
        EXPECT_TRUE(fs::exists(fs::symlink_status(obstacle)));
        fs::remove(obstacle);
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(Notes().empty()) << ::testing::PrintToString(Notes());
    }
}

// A run killed before any of its calls that change a file on disk (every lock, removal, rename,
// link and flush), given by the window's command as the user does; then the program starts
// again. The folder holds one whole set, the earlier one or the new one, and nothing of the run:
// no file under a "~" name, no note in the program's state; the start shows nothing. The same on
// file systems without locks, and where the folder of state cannot be made.
TEST_F(MainWindowTest, ARunKilledAtAnyPointLeavesOneWholeSetOnceTheProgramHasStartedAgain) {
    struct TCase {
        const char* What;
        bool Species;
        bool ErrorLines;  // the new run writes Errors.txt, else it removes the earlier one
        bool NoLocks;
        bool NoNoteLocks;
        bool BlockedState;
    };
    const TCase cases[] = {
        // (A species list whose run removes the earlier Errors.txt differs only in the step that
        // tests/App sweeps step by step.)
        {"species list with Errors.txt", true, true, false, false, false},
        {"ecology database", false, false, false, false, false},
        {"species list, no locks in the work folder", true, true, true, false, false},
        {"species list, no locks in either folder", true, true, true, true, false},
        {"ecology database, no locks in either folder", false, false, true, true, false},
        {"species list, a folder of state that cannot be made", true, true, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        RestoreFolder({});
        Book = TMemoryWorkbook();
        const auto earlier = EarlierRun();
        const auto earlierBytes = FolderBytes();
        const TKilledRun run = RunOf(c.Species, c.ErrorLines, c.NoLocks, c.NoNoteLocks, c.BlockedState);

        std::vector<std::string> calls;
        ASSERT_FALSE(RunKilledBefore(run, 0, &calls));
        const auto next = Files();
        ASSERT_NE(next, earlier);
        ASSERT_TRUE(Notes().empty());
        for (const std::string kind : {"flock", "unlink", "rename", "fsync", "link"})
            EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                                   [&](const std::string& call) { return call.substr(0, call.find(' ')) == kind; }),
                      calls.end())
                << kind;

        bool sawEarlier = false, sawNext = false;
        int leftBeforeTheStart = 0;
        for (size_t k = 1; k <= calls.size(); ++k) {
            SCOPED_TRACE("killed before call " + std::to_string(k) + ", " + calls[k - 1]);
            RestoreFolder(earlierBytes);
            ASSERT_TRUE(RunKilledBefore(run, static_cast<int>(k), nullptr));
            leftBeforeTheStart += Files() != earlier && Files() != next;
            EXPECT_EQ(Restart(&run), std::vector<std::u16string>{});
            const auto now = Files();
            EXPECT_TRUE(now == earlier || now == next) << ::testing::PrintToString(now);
            sawEarlier |= now == earlier;
            sawNext |= now == next;
            EXPECT_TRUE(Notes().empty()) << ::testing::PrintToString(Notes());
        }
        EXPECT_TRUE(sawEarlier);
        EXPECT_TRUE(sawNext);
        EXPECT_GT(leftBeforeTheStart, 0);
        RecordProperty(std::string(c.What) + " kill points", static_cast<int>(calls.size()));
    }
}

// A second copy of the program started while a conversion is at any of its calls that change a
// file on disk, where neither the work folder nor the folder of the notes keeps locks: the start
// leaves the conversion alone, which completes, and the folder holds the set it reports.
TEST_F(MainWindowTest, AStartDuringAnyStepOfAConversionLeavesItAlone) {
    for (const bool species : {true, false}) {
        SCOPED_TRACE(species ? "species list" : "ecology database");
        RestoreFolder({});
        Book = TMemoryWorkbook();
        const auto earlier = EarlierRun();
        const auto earlierBytes = FolderBytes();
        const TKilledRun run = RunOf(species, species, true, true, false);
        std::vector<std::string> calls;
        ASSERT_FALSE(RunKilledBefore(run, 0, &calls));
        const auto next = Files();
        const std::vector<std::string> success =
            species ? std::vector<std::string>{"Errors have been found.\nPlease check the file 'Errors.txt'"}
                    : std::vector<std::string>{};
        for (size_t k = 1; k <= calls.size(); ++k) {
            SCOPED_TRACE("held before call " + std::to_string(k) + ", " + calls[k - 1]);
            RestoreFolder(earlierBytes);
            std::vector<std::u16string> started;
            const auto held = tabulo::test::RunHeldBefore(run, static_cast<int>(k), [&] { started = Restart(&run); });
            EXPECT_TRUE(held.Held);
            EXPECT_EQ(started, std::vector<std::u16string>{});
            // The set the conversion reports is the one in the folder.
            const bool succeeded = held.WindowClosed && held.Boxes == success;
            EXPECT_EQ(Files(), succeeded ? next : earlier) << ::testing::PrintToString(held.Boxes);
            EXPECT_TRUE(succeeded) << ::testing::PrintToString(held.Boxes);
            EXPECT_TRUE(Notes().empty()) << ::testing::PrintToString(Notes());
        }
    }
}

// The note a killed run of a set would have left, of this machine or of another: the text of a
// note, its process and machine as given.
std::string NoteOfARun(const fs::path& folder, bool species, const std::string& process, const std::string& host) {
    auto hex = [](const std::string& bytes) {
        std::string text;
        for (unsigned char c : bytes) {
            text += "0123456789abcdef"[c >> 4];
            text += "0123456789abcdef"[c & 15];
        }
        return text;
    };
    return std::string("plotbase-species run 1\n") +
           (species ? "file species.dbf\nfile species.fpt\nfile Errors.txt\ndropped species.cdx\n"
                    : "file ecodbase.dbf\ndropped ecodbase.cdx\n") +
           "process " + process + "\nhost " + hex(host) + "\nfolder " + hex(folder.string()) + "\nend\n";
}

std::string ThisBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string boot;
    in >> boot;
    return boot;
}

std::string ThisMachine() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Another copy of the program that takes a run which is going for a killed one (an earlier version,
// or one whose notes are elsewhere: another user's, another machine's, where the folders keep no
// locks) sets the folder right at any point from the marker's write to its removal: while the
// marker is written, once it is in place, and as it is removed. The run does not tell success: it
// names the other copy, and the folder holds the earlier set, as it says.
TEST_F(MainWindowTest, ARunWhoseStepAnotherCopyUndoesNamesItAndLeavesTheEarlierSet) {
    struct TCase {
        const char* What;
        bool Species;
        const char* Call;  // the run is held before the first call on this file
        int After;         // ... or that many calls after it
    };
    const TCase cases[] = {
        {"species list, while the marker is written", true, "~species.step.part", 0},
        {"species list, once the marker is in place", true, "~species.step.part", 1},
        {"species list, as the marker is removed", true, "~species.step", 0},
        {"ecology database, once the marker is in place", false, "~ecodbase.step.part", 1},
        {"ecology database, as the marker is removed", false, "~ecodbase.step", 0},
    };
    const fs::path otherNotes = Dir.string() + "-other";
    const auto earlier = EarlierRun();
    const auto earlierBytes = FolderBytes();
    // The calls of each conversion's run, as it goes when nothing stops it.
    std::map<bool, std::vector<std::string>> callsOf;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TKilledRun run = RunOf(c.Species, c.Species, true, true, false);
        std::vector<std::string>& calls = callsOf[c.Species];
        if (calls.empty()) ASSERT_FALSE(RunKilledBefore(run, 0, &calls));
        RestoreFolder(earlierBytes);
        size_t hold = 0;
        for (size_t k = 0; k < calls.size() && hold == 0; ++k)
            if (calls[k].substr(calls[k].find(' ') + 1) == c.Call) hold = k + 1 + static_cast<size_t>(c.After);
        ASSERT_GT(hold, 0u) << ::testing::PrintToString(calls);
        // The other copy: its own notes, one of them of a run of this set that was killed.
        TKilledRun other = run;
        other.StateHome = otherNotes;
        fs::create_directories(otherNotes / "plotbase-species");
        std::ofstream(otherNotes / "plotbase-species" / "run-killed")
            << NoteOfARun(Dir, c.Species, std::to_string(::getpid()) + " 1 " + ThisBoot(), ThisMachine());
        std::vector<std::u16string> started;
        const auto held = tabulo::test::RunHeldBefore(run, static_cast<int>(hold), [&] { started = Restart(&other); });
        EXPECT_TRUE(held.Held);
        EXPECT_EQ(started, std::vector<std::u16string>{});
        EXPECT_TRUE(fs::is_empty(otherNotes / "plotbase-species"));
        EXPECT_EQ(held.Boxes, std::vector<std::string>{"Cannot replace file \"" +
                                                        (Dir / (c.Species ? "species.dbf" : "ecodbase.dbf")).string() +
                                                        "\". Another copy of the program has put the earlier files "
                                                        "back in this folder while this conversion was putting its own "
                                                        "in place; the new files are not kept"});
        EXPECT_FALSE(held.WindowClosed);
        EXPECT_EQ(Files(), earlier);
        EXPECT_TRUE(Notes().empty()) << ::testing::PrintToString(Notes());
        fs::remove_all(otherNotes);
    }
}

// The start of another copy of the program, in a thread of this process, held before its file call
// number holdBefore; Held tells whether it got there before it ended. Finish lets it go on to its
// end.
class THeldStart {
public:
    THeldStart(const std::function<void()>& start, int holdBefore) {
        EXPECT_EQ(::pipe2(FHeld, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(FGoOn, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(FDone, O_CLOEXEC), 0);
        tabulo::test::filecalls::StartCounting(0, -1);
        tabulo::test::filecalls::HoldBefore(holdBefore, FHeld[1], FGoOn[0]);
        FThread = std::thread([this, start] {
            start();
            EXPECT_EQ(::write(FDone[1], "d", 1), 1);
        });
        pollfd waits[2] = {{FHeld[0], POLLIN, 0}, {FDone[0], POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {}
        char c = 0;
        Held = (waits[0].revents & POLLIN) && ::read(FHeld[0], &c, 1) == 1;
        // Ended first: no call of this process's own may be held in its place.
        if (!Held) Finish();
    }
    ~THeldStart() { Finish(); }
    void Finish() {
        if (!FThread.joinable()) return;
        if (Held) EXPECT_EQ(::write(FGoOn[1], "g", 1), 1);
        FThread.join();
        tabulo::test::filecalls::StopCounting();
        tabulo::test::filecalls::HoldBefore(0, -1, -1);
        for (int* pipe : {FHeld, FGoOn, FDone}) {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
    }
    bool Held = false;

private:
    int FHeld[2] = {-1, -1};
    int FGoOn[2] = {-1, -1};
    int FDone[2] = {-1, -1};
    std::thread FThread;
};

// Another copy that takes this run's step for a killed run's (its notes hold a stale note of this
// folder, which keeps no locks) and sets the folder right while the run puts its set in place:
// the run held at each of its calls from the marker's write on, the other copy at each of its
// own. Of the two only one has the step: the copy takes the marker before it puts any earlier
// file back, as the run takes it before it tells success. The run never tells success over a set
// that is not its own, and a run that fails names the other copy or its own cause, over the
// earlier set.
TEST_F(MainWindowTest, AnotherCopySettingTheFolderRightNeverLeavesASuccessOverAMixedSet) {
    const fs::path otherNotes = Dir.string() + "-other";
    const auto earlier = EarlierRun();
    const auto earlierBytes = FolderBytes();
    const TKilledRun run = RunOf(true, true, true, true, false);
    TKilledRun other = run;
    other.StateHome = otherNotes;
    std::vector<std::string> calls;
    ASSERT_FALSE(RunKilledBefore(run, 0, &calls));
    const auto next = Files();
    ASSERT_NE(next, earlier);
    size_t first = 0;
    for (size_t k = 0; k < calls.size() && first == 0; ++k)
        if (calls[k].ends_with("~species.step.part")) first = k + 1;
    ASSERT_GT(first, 0u) << ::testing::PrintToString(calls);
    const std::vector<std::string> success = {"Errors have been found.\nPlease check the file 'Errors.txt'"};
    int succeeded = 0, failed = 0, combinations = 0;
    for (size_t k = first; k <= calls.size(); ++k) {
        for (int j = 1;; ++j) {
            SCOPED_TRACE("run held before call " + std::to_string(k) + " (" + calls[k - 1] +
                         "), the other copy before its call " + std::to_string(j));
            RestoreFolder(earlierBytes);
            fs::remove_all(otherNotes);
            fs::create_directories(otherNotes / "plotbase-species");
            std::ofstream(otherNotes / "plotbase-species" / "run-killed")
                << NoteOfARun(Dir, true, std::to_string(::getpid()) + " 1 " + ThisBoot(), ThisMachine());
            std::vector<std::u16string> started;
            std::unique_ptr<THeldStart> start;
            const auto held = tabulo::test::RunHeldBefore(run, static_cast<int>(k), [&] {
                start = std::make_unique<THeldStart>([&] { started = Restart(&other); }, j);
            });
            const bool otherHeld = start && start->Held;
            if (start) start->Finish();
            ++combinations;
            EXPECT_TRUE(held.Held);
            EXPECT_EQ(started, std::vector<std::u16string>{});
            const bool told = held.WindowClosed && held.Boxes == success;
            (told ? succeeded : failed) += 1;
            EXPECT_EQ(Files(), told ? next : earlier) << ::testing::PrintToString(held.Boxes);
            if (!told)
                EXPECT_EQ(held.Boxes.size(), 1u) << ::testing::PrintToString(held.Boxes);
            EXPECT_TRUE(Notes().empty()) << ::testing::PrintToString(Notes());
            EXPECT_TRUE(fs::is_empty(otherNotes / "plotbase-species"));
            if (!otherHeld) break;
        }
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
    RecordProperty("combinations", combinations);
    fs::remove_all(otherNotes);
}

// A run of another machine killed on a folder without locks, its note in a home shared between
// machines that keeps no locks either: from here it cannot be told whether the run is going.
// The start and a conversion into that folder say so, naming the machine and the note, and change
// nothing; the program started on that machine sets the folder right, and so does a conversion
// once the user has removed the note.
TEST_F(MainWindowTest, AFolderLeftByARunOfAnotherMachineIsNamed) {
    const auto earlier = EarlierRun();
    const auto earlierBytes = FolderBytes();
    const TKilledRun run = RunOf(true, true, true, true, false);
    std::vector<std::string> calls;
    ASSERT_FALSE(RunKilledBefore(run, 0, &calls));
    // Killed between the renames: the new species.dbf beside the earlier species.fpt.
    const auto rename = std::find(calls.begin(), calls.end(), "rename ~species.fpt");
    ASSERT_NE(rename, calls.end()) << ::testing::PrintToString(calls);
    const fs::path notes = Dir.string() + "-state/plotbase-species";
    const std::string otherMachine = "plotbase-other-machine";
    auto killedThere = [&](const std::string& machine, const std::string& boot) {
        RestoreFolder(earlierBytes);
        EXPECT_TRUE(RunKilledBefore(run, static_cast<int>(rename - calls.begin()) + 1, nullptr));
        EXPECT_EQ(Notes().size(), 1u);
        const fs::path note = notes / Notes().at(0);
        std::ofstream(note) << NoteOfARun(Dir, true, "4242 77 " + boot, machine);
        return note;
    };
    const fs::path note = killedThere(otherMachine, "0a1b2c3d-another-boot");
    const auto mixed = Files();
    ASSERT_NE(mixed, earlier);
    const std::u16string message =
        tabulo::test::U16("A conversion on the machine \"" + otherMachine + "\" has been writing \"" + (Dir / "species.dbf").string() +
            "\" (its note \"" + note.string() + "\" says so); from this machine it cannot be told whether it is "
            "still going or was stopped. Starting the program on \"" + otherMachine + "\" sets the folder right; so "
            "does removing that note, when you know that the conversion there is over, and then converting again. "
            "Nothing has been changed.");
    EXPECT_EQ(Restart(&run), std::vector<std::u16string>{message});
    EXPECT_EQ(Files(), mixed);
    tabulo::test::filecalls::SetNoLocksUnder(run.LocklessFolders());
    EXPECT_EQ(Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel"), std::vector<QString>{QString::fromStdU16String(message)});
    tabulo::test::filecalls::SetNoLocksUnder({});
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Files(), mixed);
    EXPECT_TRUE(fs::exists(note));

    // The program started on that machine: the note is of its own boot there.
    std::ofstream(note) << NoteOfARun(Dir, true, "4242 77 " + ThisBoot(), ThisMachine());
    EXPECT_EQ(Restart(&run), std::vector<std::u16string>{});
    EXPECT_EQ(Files(), earlier);
    EXPECT_TRUE(Notes().empty());

    // The note removed by a user who knows the run there is over: the next conversion sets the
    // folder right before it writes.
    fs::remove(killedThere(otherMachine, "0a1b2c3d-another-boot"));
    ASSERT_NE(Files(), earlier);
    tabulo::test::filecalls::SetNoLocksUnder(run.LocklessFolders());
    EXPECT_EQ(Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel"),
              std::vector<QString>{"Errors have been found.\nPlease check the file 'Errors.txt'"});
    tabulo::test::filecalls::SetNoLocksUnder({});
    EXPECT_EQ(Files(), earlier);
}

// Where the folder of state cannot be made, a run keeps its note in the spare folder and says so,
// once in a copy of the program; where neither can take it, the run stops before it changes
// anything and says why.
TEST_F(MainWindowTest, ARunThatCannotKeepItsNoteWhereItShouldSaysSo) {
    const auto earlier = EarlierRun();
    const fs::path blocked = BlockedStateHome();
    const std::string spare = Dir.string() + "-state/plotbase-species-" + std::to_string(::getuid());
    const QString warning = QString::fromStdString(
        "The notes that let the program set a folder right after a conversion was stopped cannot be kept in \"" +
        blocked.string() + "/plotbase-species\" (Not a directory). They are kept in \"" + spare + "\" instead.");
    const QString errors = "Errors have been found.\nPlease check the file 'Errors.txt'";
    ::setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    EXPECT_EQ(Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel"), (std::vector<QString>{warning, errors}));
    EXPECT_EQ(Files(), earlier);  // the same workbook
    EXPECT_EQ(Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel"), (std::vector<QString>{errors}));
    EXPECT_TRUE(Notes().empty());

    // Neither XDG_STATE_HOME nor HOME, and no spare folder: TMPDIR is a file.
    const std::optional<std::string> home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    ::setenv("TMPDIR", (Dir.string() + "-blocked").c_str(), 1);
    Book = TMemoryWorkbook();
    TMemorySheet& s = Book.AddSheet(u"PLOTBASE");
    s.SetRow(1, {u"SPECIES_NR", u"ABBREVIAT"});
    s.SetRow(2, {u"1", u"Abies alba"});
    const std::vector<QString> shown = Press("edtSpecieslist", Dir / "plants.xlsx", "btnQuorrel");
    if (home) ::setenv("HOME", home->c_str(), 1);
    ::setenv("TMPDIR", (Dir.string() + "-state").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (Dir.string() + "-state").c_str(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QString::fromStdString("Cannot keep the note of this conversion in the program's folder of "
                                               "state (neither XDG_STATE_HOME nor HOME is set) nor in \"" +
                                               Dir.string() + "-blocked/plotbase-species-" + std::to_string(::getuid()) +
                                               "\" (Not a directory). Without it, a conversion that is stopped "
                                               "part-way could leave earlier and new files mixed; nothing has been "
                                               "changed."));
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Files(), earlier);
}

// A full disk while the ecology table is written is told with the table the user knows.
TEST_F(MainWindowTest, AFullDiskNamesTheEcologyTable) {
    const auto earlier = EarlierRun();
    Book = TMemoryWorkbook();
    TMemorySheet& s = Book.AddSheet(u"Eco");
    s.SetRow(1, {u"SPECIES_NR", u"NOTES"});
    for (int r = 2; r < 2000; ++r) s.SetRow(r, {FromAscii(std::to_string(r)), std::u16string(100, u'n')});
    tabulo::test::filecalls::SetFullUnder(Dir.string(), 4096);
    const std::vector<QString> shown = Press("edtEcodbase", Dir / "eco.xlsx", "ntnCreateEcodbase");
    tabulo::test::filecalls::SetFullUnder("", 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(QString::fromStdString("\"" + (Dir / "ecodbase.dbf").string() + "\"")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("No space left on device")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("~")) << shown[0].toStdString();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Files(), earlier);
}

// The "Excel file" labels keep their distance to their fields in the font they are drawn with,
// whichever font stands in for Tahoma. With TABULO_SCREENSHOTS set, both pages are saved there.
TEST_F(MainWindowTest, TheLabelsDoNotTouchTheirFields) {
    Window->show();
    auto* pages = Find<QTabWidget>("RzPageControl1");
    const std::pair<const char*, const char*> pairs[] = {{"RzLabel1", "edtSpecieslist"}, {"RzLabel2", "edtEcodbase"}};
    for (int page = 0; page < 2; ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        auto* label = Find<QLabel>(pairs[page].first);
        auto* field = Find<QLineEdit>(pairs[page].second);
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->width(), textWidth) << label->font().family().toStdString();
        EXPECT_LT(label->geometry().right(), field->geometry().left()) << QFontInfo(label->font()).family().toStdString();
        EXPECT_GE(label->x(), 0);
        if (const char* dir = std::getenv("TABULO_SCREENSHOTS"))
            Window->grab().save(QString("%1/page%2-%3.png").arg(dir).arg(page + 1).arg(QApplication::platformName()));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before the first thread: the window's file dialog has one.
    tabulo::test::StartRunHelper();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
