// draw-schematic OUT.jpg: paints the test circuit shown in the main window and writes it as the
// baseline JPEG that the window decodes at start (assets/schematic.jpg).
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

#include "tools/schematic/jpeg_writer.h"
#include "tools/schematic/schematic_drawing.h"

int main(int argc, char** argv) {
    // Only fonts are needed, never a screen, so a build machine without a display works too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: draw-schematic OUT.jpg\n");
        return 2;
    }
    QString error;
    if (!writeBaselineJpeg(drawSchematic(), args.at(1), 92, &error)) {
        std::fprintf(stderr, "draw-schematic: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
