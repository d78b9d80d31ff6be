// The real window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

#include "app/MainWindow.h"
#include "app/MemoryWorkbook.h"
#include "common/TestUtil.h"

using namespace tabulo;
namespace fs = std::filesystem;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        Dir = fs::temp_directory_path() / ("tabulo-window-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(Dir);
        Window = std::make_unique<TMainWindow>(Book.Factory());
    }
    void TearDown() override {
        Window.reset();
        std::error_code ec;
        fs::remove_all(Dir, ec);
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

    fs::path Dir;
    TMemoryWorkbook Book;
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
