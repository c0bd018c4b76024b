// The firmware image that ships with the program is found beside the executable first, then in
// the install's data folder.
#include <QtTest>

#include "flash/shipped_firmware.h"
#include "tests/support/test_folder.h"

class tst_ShippedFirmware : public QObject {
    Q_OBJECT

private slots:
    void searchOrder_data() {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");  // the folder it is found in, empty for none
        QTest::newRow("beside only") << true << false << "bin";
        QTest::newRow("installed only") << false << true << "share";
        QTest::newRow("both: the build's own first") << true << true << "bin";
        QTest::newRow("neither") << false << false << "";
    }
    void searchOrder() {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);
        TestFolder dir;
        QVERIFY(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("share"));
        const QString name = flash::kShippedFirmwareName;
        if (beside) QVERIFY(dir.writeFile("bin/" + name, ":00000001FF\n"));
        if (installed) QVERIFY(dir.writeFile("share/" + name, ":00000001FF\n"));
        const QString expected = found.isEmpty() ? QString() : dir.filePath(found + "/" + name);
        QCOMPARE(flash::shippedFirmwarePath(dir.filePath("bin"), dir.filePath("share")), expected);
    }

    // A folder holding a folder of that name holds no image.
    void aFolderIsNoImage() {
        TestFolder dir;
        QVERIFY(QDir(dir.path()).mkpath(flash::kShippedFirmwareName));
        QCOMPARE(flash::shippedFirmwarePath(dir.path(), QString()), QString());
    }

#ifdef BJT_BUILD_DIR
    // The build puts the image beside the program: an Intel HEX file of the sketch.
    void theBuildShipsTheImage() {
        TestFolder dir;
        const QString program = QStringLiteral(BJT_BUILD_DIR "/bjt");
        platform::setExecutableFilePathForTests(program);
        dir.atExit([] { platform::setExecutableFilePathForTests(QString()); });
        const QString path = flash::shippedFirmwarePath();
        QCOMPARE(path, QStringLiteral(BJT_BUILD_DIR "/") + flash::kShippedFirmwareName);
        QFile hex(path);
        QVERIFY(hex.open(QIODevice::ReadOnly));
        const QByteArray text = hex.readAll();
        QVERIFY(text.startsWith(":10000000"));  // code from address 0: the reset vector
        QVERIFY(text.trimmed().endsWith(":00000001FF"));
        QVERIFY2(text.size() > 2000, qPrintable(QString::number(text.size())));
    }
#endif
};

QTEST_GUILESS_MAIN(tst_ShippedFirmware)
#include "tst_shipped_firmware.moc"
