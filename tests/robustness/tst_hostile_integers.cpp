// Hostile texts where the program takes whole numbers: the pin field of the page "Test" and the
// two keys of the configuration file. Each text gives its number or the conversion error
// "'%s' is not a valid integer value": the pin as the byte sent, the error in its box with
// nothing sent; from the file, the number (ComPort modulo 65536, Opened as open when not 0) or
// the key table's default (port 0, not open), without a message.
#include <QtTest>

#include "tests/support/app_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wire.h"

using boardlink::BoardProtocol;

class TestHostileIntegers : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<ScriptedBoard> board;

    void restore(const QString& arduSerCom) {
        app->destroyWindows();
        app->errors.clear();
        app->writeIni("[ArduSerCom]\n" + arduSerCom);
        app->createWindows();
    }

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        board = std::make_unique<ScriptedBoard>(app->boardPath());
        board->setResponder([](const QByteArray&) { return QByteArray("1"); });
    }
    void cleanup() {
        app->destroyWindows();
        board.reset();
        app.reset();
    }

    void hostileTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pin");      // the pin sent, -1: the conversion error
        QTest::addColumn<int>("comPort");  // ComNumber restored from "ComPort"
        QTest::addColumn<bool>("opened");  // the port opened from "Opened"
        // The file's values are trimmed of blanks and tabs; the pin field's text is not.
        QTest::newRow("blanks only") << "   " << -1 << 0 << false;
        QTest::newRow("tab before digits") << "\t5" << -1 << 5 << true;
        QTest::newRow("blanks after digits") << "7  " << -1 << 7 << true;
        QTest::newRow("plus alone") << "+" << -1 << 0 << false;
        QTest::newRow("minus alone") << "-" << -1 << 0 << false;
        QTest::newRow("dollar alone") << "$" << -1 << 0 << false;
        QTest::newRow("0x alone") << "0x" << -1 << 0 << false;
        QTest::newRow("sign and dollar alone") << "-$" << -1 << 0 << false;
        QTest::newRow("two signs") << "--1" << -1 << 0 << false;
        QTest::newRow("blank after the sign") << "- 1" << -1 << 0 << false;
        QTest::newRow("dollar and 0x") << "$0x1" << -1 << 0 << false;
        QTest::newRow("blanks, sign, 0X") << "  -0X1f" << 0xE1 << 65505 << true;
        QTest::newRow("mixed-case hex") << "0xfF" << 255 << 255 << true;
        QTest::newRow("largest") << "2147483647" << 255 << 65535 << true;
        QTest::newRow("smallest: port 0, yet open") << "-2147483648" << 0 << 0 << true;
        QTest::newRow("one past the largest") << "2147483648" << -1 << 0 << false;
        QTest::newRow("one below the smallest") << "-2147483649" << -1 << 0 << false;
        QTest::newRow("2^32") << "4294967296" << -1 << 0 << false;
        QTest::newRow("2^32 - 1 in decimal") << "4294967295" << -1 << 0 << false;
        QTest::newRow("all 32 bits in hex") << "$FFFFFFFF" << 255 << 65535 << true;
        QTest::newRow("33 bits in hex") << "0x1FFFFFFFF" << -1 << 0 << false;
        QTest::newRow("65537 wraps to port 1") << "65537" << 1 << 1 << true;
        QTest::newRow("65536 wraps to port 0, yet open") << "65536" << 0 << 0 << true;
        QTest::newRow("1,000 nines") << QString(1000, '9') << -1 << 0 << false;
        QTest::newRow("1,000 digits worth 13") << QString(998, '0') + "13" << 13 << 13 << true;
        QTest::newRow("1,000 hex digits") << "$" + QString(1000, 'F') << -1 << 0 << false;
        QTest::newRow("0x, 1,000 zeros, 5") << "0x" + QString(1000, '0') + "5" << 5 << 5 << true;
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\u0663") << -1 << 0 << false;
        QTest::newRow("fullwidth digit") << QString::fromUtf8("\uFF13") << -1 << 0 << false;
        QTest::newRow("superscript digit") << QString::fromUtf8("\u00B3") << -1 << 0 << false;
        QTest::newRow("minus sign U+2212") << QString::fromUtf8("\u22121") << -1 << 0 << false;
        QTest::newRow("accented letter") << QString::fromUtf8("\u00E91") << -1 << 0 << false;
        QTest::newRow("emoji") << QString::fromUtf8("\U0001F600") << -1 << 0 << false;
        QTest::newRow("NUL inside") << QString("3") + QChar(0) + "5" << -1 << 0 << false;
    }

    void hostileTexts() {
        QFETCH(QString, text);
        QFETCH(int, pin);
        QFETCH(int, comPort);
        QFETCH(bool, opened);

        // From the configuration file: COM1 is the board, so "Opened" is tried on a real port.
        restore("ComPort=" + text + "\nOpened=0\n");
        QCOMPARE(int(FormArduSerCom->AfComPort1->ComNumber()), comPort);
        restore("ComPort=1\nOpened=" + text + "\n");
        QCOMPARE(FormArduSerCom->AfComPort1->IsOpen(), opened);
        QCOMPARE(app->errors, QStringList());

        // From the pin field, pasted, then "Read".
        restore("ComPort=1\nOpened=1\n");
        QVERIFY(FormArduSerCom->AfComPort1->IsOpen());
        FormArduSerCom->Show();
        FormArduSerCom->PageControl1->setCurrentWidget(FormArduSerCom->TabSheet2);
        FormArduSerCom->Edit1->setText(text);
        QCOMPARE(FormArduSerCom->Edit1->text(), text);
        board->clear();
        QTest::mouseClick(FormArduSerCom->Button5, Qt::LeftButton);
        QTest::qWait(50);  // time for a stray frame to arrive
        if (pin < 0) {
            QCOMPARE(app->errors,
                     QStringList{QString("'%1' is not a valid integer value").arg(text)});
            QCOMPARE(board->frames(), QList<QByteArray>());
            QVERIFY(!FormArduSerCom->CheckBox2->isChecked());
        } else {
            QCOMPARE(app->errors, QStringList());
            const QByteArray frame = wire::frame('I', wire::digit(static_cast<uint8_t>(pin)));
            QCOMPARE(board->frames(), QList<QByteArray>{frame});
            QVERIFY(FormArduSerCom->CheckBox2->isChecked());
        }
        QVERIFY(!FormArduSerCom->Busy());
    }
};

QTEST_MAIN(TestHostileIntegers)
#include "tst_hostile_integers.moc"
