// The real window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>

#include "app/MainWindow.h"
#include "app/MemoryWorkbook.h"
#include "app/XlsFileReader.h"
#include "common/TestUtil.h"

using namespace tabulo;
using tabulo::test::DataDir;
namespace fs = std::filesystem;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        Dir = fs::temp_directory_path() / ("tabulo-window-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(Dir);
        // The notes of runs under way go beside the work folder, not into the user's own state.
        ::setenv("XDG_STATE_HOME", (Dir.string() + "-state").c_str(), 1);
        // The in-memory workbook, or real files when a test reads them.
        Window = std::make_unique<TMainWindow>([this] { return ReadFiles ? TXlsFileReader::Create() : Book.CreateReader(); });
    }
    void TearDown() override {
        Window.reset();
        std::error_code ec;
        fs::remove_all(Dir, ec);
        fs::remove_all(Dir.string() + "-state", ec);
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

    fs::path Dir;
    TMemoryWorkbook Book;
    bool ReadFiles = false;
    std::unique_ptr<TMainWindow> Window;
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
    EXPECT_EQ(shown, "Cannot open this workbook");
    EXPECT_TRUE(Window->isVisible());
}

// Every species run that fails leaves the four files of the earlier runs as they were, its
// Errors.txt included, and nothing of its own; the window shows why.
TEST_F(MainWindowTest, AFailedSpeciesRunLeavesTheEarlierFilesAsTheyWere) {
    struct TCase {
        const char* What;
        std::function<fs::path()> Workbook;  // made in the work folder after the earlier runs
        QString Message;                     // the start of the error box's text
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
    const std::vector<TCase> cases = {
        {"a missing workbook", [this] { ReadFiles = true; return Dir / "missing.xlsx"; }, "Cannot open file"},
        {"a text file named .xlsx",
         [this] {
             ReadFiles = true;
             std::ofstream(Dir / "text.xlsx") << "SPECIES_NR\tABBREVIAT\n1\tAbies alba\n";
             return Dir / "text.xlsx";
         },
         ""},
        {"an encrypted workbook", [&] { ReadFiles = true; return copy(DataDir() / "Crypto" / "agile-sha1.xlsx", "secret.xlsx"); },
         ""},
        {"a truncated workbook",
         [&] {
             ReadFiles = true;
             const fs::path p = copy(DataDir() / "App" / "species.xlsx", "cut.xlsx");
             fs::resize_file(p, fs::file_size(p) / 2);
             return p;
         },
         ""},
        {"a sheet without ABBREVIAT", [&] { ReadFiles = true; return copy(DataDir() / "App" / "ecology.xlsx", "eco2.xlsx"); },
         "Column ABBREVIAT is missing in input file"},
        {"a SPECIES_NR 3a after a duplicate name",
         memory({{u"SPECIES_NR", u"ABBREVIAT"}, {u"1", u"Abies alba"}, {u"2", u"Abies alba"}, {u"3a", u"Picea abies"}}),
         "Row 4, column A: '3a' is not a valid integer value"},
        // Last: it asks the program to end.
        {"a number in the SYNONYM column",
         memory({{u"SPECIES_NR", u"ABBREVIAT", u"SYNONYM", u"VALID_NR"}, {u"1", u"Abies alba", u"FALSE", u"1"},
                 {u"2", u"Abies alba", u"", u"1"}},
                [](TMemorySheet& s) { s.SetNumber(3, 3, 1, u"1"); }),
         "Not a correct logical value (e.g. TRUE/FALSE) in column SYNONYM; row 3", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Book = TMemoryWorkbook();
        ReadFiles = false;
        const auto before = EarlierRun();
        const fs::path workbook = c.Workbook();
        const std::vector<QString> shown = Press("edtSpecieslist", workbook, "btnQuorrel");
        // One error box, no warning about Errors.txt: the lines of a failed run are written nowhere.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].contains(c.Message)) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("~")) << shown[0].toStdString();
        EXPECT_EQ(Files(), before);
        EXPECT_FALSE(Window->isVisible());
        EXPECT_FALSE(Window->Form().Species.Active());
        if (c.EndsTheProgram) {
            // The program would end here. The tests go on: an event loop of their own clears
            // the request to quit, which would end every later loop (message boxes) at once.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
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
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
