// plotbase-species: builds the Plotbase species list and ecology database from workbooks.
#include <QApplication>

#include "app/MainWindow.h"
#include "app/TableFiles.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tabulo::TMainWindow window;
    // A run killed while it lasted is set right before the user can start another one; the
    // window is made first, so that what cannot be set right is told in its error boxes.
    tabulo::FinishInterruptedRuns();
    window.show();
    return app.exec();
}
