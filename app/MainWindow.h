#pragma once
// The program's one window: two pages (species list, ecology database), each with a workbook
// edit and its find button, the options of the species list, the two commands and the progress
// bar. The conversions themselves are TFormMain's; this class gives them the controls.
#include <QWidget>

#include "app/FormMain.h"
#include "app/GeneralFunctions.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTabWidget;
class QToolButton;

namespace tabulo {

class TMainWindow final : public QWidget, public IFormMainView {
public:
    // Workbooks are read through TXlsFileReader unless another reader is given.
    explicit TMainWindow(TWorkbookReaderFactory workbooks = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    TFormMain& Form() { return FForm; }

    // Event handlers.
    void FormShow();
    void actQuorrelUpdate();
    void actCreateEcodbaseUpdate();
    void actQuorrelExecute();
    void actCreateEcodbaseExecute();
    void edtSpecieslistButtonClick();
    void edtEcodbaseButtonClick();

    // IFormMainView
    std::u16string SpeciesListFileName() const override;
    std::u16string EcodbaseFileName() const override;
    bool StoreInFptFile() const override;
    bool ReplaceMissingVernacularNames() const override;
    void SetProgress(int percent) override;
    void Pause(int milliseconds) override;
    void CloseWindow() override;
    void TerminateProgram() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs a command; what it raises is shown in an error box and the window stays.
    template <class F> void RunCommand(F&& command);
    void PickFile(QLineEdit* edit);

    QTabWidget* RzPageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QLabel* RzLabel1;
    QLabel* RzLabel2;
    QLineEdit* edtSpecieslist;
    QLineEdit* edtEcodbase;
    QCheckBox* chkStoreInFptFile;
    QCheckBox* chkReplaceMissingVernacularNames;
    QToolButton* btnQuorrel;
    QToolButton* ntnCreateEcodbase;
    QProgressBar* ProgressBar;
    QFileDialog* OpenDialog = nullptr;
    QAction* actQuorrel;
    QAction* actCreateEcodbase;
    TMessageBoxHandler FPreviousBoxes;
    TFormMain FForm;
};

} // namespace tabulo
