// The picture committed in assets/, which the main window decodes at start.
#include <QCoreApplication>
#include <QTest>

#include "tests/tools/schematic_checks.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SchematicChecks checks(QStringLiteral(BJT_SCHEMATIC_JPG));
    return QTest::qExec(&checks, argc, argv);
}
