// plotbase-species: builds the Plotbase species list and ecology database from workbooks.
#include <QApplication>

#include "app/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tabulo::TMainWindow window;
    window.show();
    return app.exec();
}
