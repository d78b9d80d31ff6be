#include "app/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include "app/GeneralFunctions.h"
#include "app/XlsFileReader.h"

namespace tabulo {

namespace {

// A field's label, laid out in the font it is drawn with: where the form's font (Tahoma) is
// missing, the font that stands in for it is often wider, and the label then starts further left
// so that it keeps its distance to the field.
void PlaceFieldLabel(QLabel* label, int x, int y, const QWidget* field) {
    constexpr int Gap = 3;    // what Tahoma leaves between "Excel file" and its field
    constexpr int Margin = 4;
    label->adjustSize();
    label->move(std::max(Margin, std::min(x, field->x() - Gap - label->width())), y);
}

QString ToQString(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string FromQString(const QString& s) { return s.toStdU16String(); }

} // namespace

TMainWindow::TMainWindow(TWorkbookReaderFactory workbooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FForm(*this, workbooks ? std::move(workbooks) : TWorkbookReaderFactory(&TXlsFileReader::Create)) {
    setObjectName("FormMain");
    setWindowTitle("Create Plotbase 2 species list  ");
    setFont(QFont("Tahoma", 8));
    setFixedSize(431, 210);
    // At the centre of the screen it opens on.
    if (QScreen* shownOn = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), shownOn->availableGeometry()));
    setAttribute(Qt::WA_DeleteOnClose, false);

    const QIcon actionImage = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon findImage = style()->standardIcon(QStyle::SP_DirOpenIcon);

    actQuorrel = new QAction(actionImage, "Quorrel", this);
    actQuorrel->setObjectName("actQuorrel");
    actCreateEcodbase = new QAction(actionImage, "Create ecodbase", this);
    actCreateEcodbase->setObjectName("actCreateEcodbase");

    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName("RzPageControl1");
    RzPageControl1->setGeometry(0, 0, 431, 174);

    // Page 1: the species list.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    RzPageControl1->addTab(TabSheet1, "Species list (species.*)");
    RzLabel1 = new QLabel("Excel file", TabSheet1);
    RzLabel1->setObjectName("RzLabel1");
    edtSpecieslist = new QLineEdit(TabSheet1);
    edtSpecieslist->setObjectName("edtSpecieslist");
    edtSpecieslist->setGeometry(72, 25, 329, 21);
    PlaceFieldLabel(RzLabel1, 24, 28, edtSpecieslist);
    QAction* findSpecies = edtSpecieslist->addAction(findImage, QLineEdit::TrailingPosition);
    findSpecies->setObjectName("edtSpecieslistButton");
    chkReplaceMissingVernacularNames =
        new QCheckBox("Replace missing vernacular names with scientific names", TabSheet1);
    chkReplaceMissingVernacularNames->setObjectName("chkReplaceMissingVernacularNames");
    chkReplaceMissingVernacularNames->setGeometry(85, 82, 330, 17);
    chkReplaceMissingVernacularNames->setChecked(false);
    chkStoreInFptFile = new QCheckBox("Store authors in memo file (species.fpt)", TabSheet1);
    chkStoreInFptFile->setObjectName("chkStoreInFptFile");
    chkStoreInFptFile->setGeometry(85, 61, 330, 17);
    chkStoreInFptFile->setChecked(true);
    btnQuorrel = new QToolButton(TabSheet1);
    btnQuorrel->setObjectName("btnQuorrel");
    btnQuorrel->setDefaultAction(actQuorrel);
    btnQuorrel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnQuorrel->setGeometry(72, 119, 329, 25);
    setTabOrder(edtSpecieslist, chkReplaceMissingVernacularNames);
    setTabOrder(chkReplaceMissingVernacularNames, chkStoreInFptFile);
    setTabOrder(chkStoreInFptFile, btnQuorrel);

    // Page 2: the ecology database.
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    RzPageControl1->addTab(TabSheet2, "Ecology database (ecodbase.dbf)");
    RzLabel2 = new QLabel("Excel file", TabSheet2);
    RzLabel2->setObjectName("RzLabel2");
    edtEcodbase = new QLineEdit(TabSheet2);
    edtEcodbase->setObjectName("edtEcodbase");
    edtEcodbase->setGeometry(80, 33, 329, 21);
    PlaceFieldLabel(RzLabel2, 32, 36, edtEcodbase);
    QAction* findEcodbase = edtEcodbase->addAction(findImage, QLineEdit::TrailingPosition);
    findEcodbase->setObjectName("edtEcodbaseButton");
    ntnCreateEcodbase = new QToolButton(TabSheet2);
    ntnCreateEcodbase->setObjectName("ntnCreateEcodbase");
    ntnCreateEcodbase->setDefaultAction(actCreateEcodbase);
    ntnCreateEcodbase->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ntnCreateEcodbase->setGeometry(80, 119, 329, 25);
    setTabOrder(edtEcodbase, ntnCreateEcodbase);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(8, 185, 415, 17);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(true);
    ProgressBar->setStyleSheet(
        "QProgressBar { border: none; background: palette(window); text-align: center; }"
        "QProgressBar::chunk { background: gray; }");


    connect(findSpecies, &QAction::triggered, this, [this] { edtSpecieslistButtonClick(); });
    connect(findEcodbase, &QAction::triggered, this, [this] { edtEcodbaseButtonClick(); });
    connect(actQuorrel, &QAction::triggered, this, [this] { actQuorrelExecute(); });
    connect(actCreateEcodbase, &QAction::triggered, this, [this] { actCreateEcodbaseExecute(); });
    // The commands follow their edits at once, not only when the program is idle.
    connect(edtSpecieslist, &QLineEdit::textChanged, this, [this] { actQuorrelUpdate(); });
    connect(edtEcodbase, &QLineEdit::textChanged, this, [this] { actCreateEcodbaseUpdate(); });
    actQuorrelUpdate();
    actCreateEcodbaseUpdate();

    FPreviousBoxes = SetMessageBoxHandler([this](TMessageKind kind, const std::u16string& message) {
        QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        kind == TMessageKind::Error ? "Error" : "Warning", ToQString(message), QMessageBox::Ok,
                        isVisible() ? this : nullptr);
        box.setObjectName(kind == TMessageKind::Error ? "ErrorBox" : "WarningBox");
        box.exec();
    });
}

TMainWindow::~TMainWindow() { SetMessageBoxHandler(std::move(FPreviousBoxes)); }

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TMainWindow::FormShow() {
    RzPageControl1->setCurrentWidget(TabSheet1);
    // Typing goes to the open page's workbook field from the start (tab order 0), not to the
    // page tabs that come first in the window. A window manager activates a new window itself;
    // without one nothing does, and the window asks for it.
    edtSpecieslist->setFocus(Qt::ActiveWindowFocusReason);
    // Once the window is on the screen: some platforms take no request for a window being shown.
    QMetaObject::invokeMethod(
        this, [this] {
            if (isVisible()) activateWindow();
        },
        Qt::QueuedConnection);
}

void TMainWindow::actQuorrelUpdate() { actQuorrel->setEnabled(!edtSpecieslist->text().isEmpty()); }

void TMainWindow::actCreateEcodbaseUpdate() { actCreateEcodbase->setEnabled(!edtEcodbase->text().isEmpty()); }

template <class F> void TMainWindow::RunCommand(F&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowError(ExceptionMessage(e));
    }
}

void TMainWindow::actQuorrelExecute() {
    RunCommand([this] { FForm.ImportSpeciesList(); });
}

void TMainWindow::actCreateEcodbaseExecute() {
    RunCommand([this] { FForm.CreateEcodbase(); });
}

void TMainWindow::PickFile(QLineEdit* edit) {
    // One dialog for both edits, so that it remembers where the last pick was made; made when it
    // is first needed, as it takes longer to make than the rest of the window together.
    if (!OpenDialog) {
        OpenDialog = new QFileDialog(this);
        OpenDialog->setObjectName("OpenDialog");
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    }
    if (OpenDialog->exec() != QDialog::Accepted) return;
    const QStringList files = OpenDialog->selectedFiles();
    if (files.isEmpty()) return;
    edit->setText(files.first());
    // The next pick, from either edit, starts in this folder.
    OpenDialog->setDirectory(QFileInfo(files.first()).absolutePath());
}

void TMainWindow::edtSpecieslistButtonClick() { PickFile(edtSpecieslist); }

void TMainWindow::edtEcodbaseButtonClick() { PickFile(edtEcodbase); }

std::u16string TMainWindow::SpeciesListFileName() const { return FromQString(edtSpecieslist->text()); }

std::u16string TMainWindow::EcodbaseFileName() const { return FromQString(edtEcodbase->text()); }

bool TMainWindow::StoreInFptFile() const { return chkStoreInFptFile->isChecked(); }

bool TMainWindow::ReplaceMissingVernacularNames() const { return chkReplaceMissingVernacularNames->isChecked(); }

void TMainWindow::SetProgress(int percent) {
    if (ProgressBar->value() == percent) return;
    ProgressBar->setValue(percent);
    // The conversion keeps the event loop waiting: paint now.
    ProgressBar->repaint();
}

void TMainWindow::Pause(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void TMainWindow::CloseWindow() { close(); }

void TMainWindow::TerminateProgram() {
    close();
    QCoreApplication::exit(0);
}

} // namespace tabulo
