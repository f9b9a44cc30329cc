// The yardstick for the program's start-up: a bare Qt Widgets window of the main window's size and
// title, shown, with the same first-frame mark. bench/startup_ratio.sh compares the two.

#include <QApplication>
#include <QDialog>

#include "resources/controlids.h"
#include "resources/panellayout.h"
#include "resources/texts.h"
#include "window/startupmarks.h"

int main(int argc, char* argv[]) {
    StartupMark("main");
    QApplication qapp(argc, argv);
    StartupMark("application");
    QDialog window;
    window.setWindowTitle(QString::fromUtf8(TEXT_WINDOW_CAPTION));
    window.setFixedSize(PANEL_WIDTH, PANEL_HEIGHT + STATUS_LINE_HEIGHT);
    MarkFirstFrame(&window);
    window.show();
    StartupMark("shown");
    return qapp.exec();
}
