// The main window's six readouts look as white, sunken panels: each is drawn pixel for pixel
// as a label of the same settings drawn white by a style sheet, with the caption it starts
// with and with a reading.
#include <QtTest>

#include "tests/support/app_fixture.h"

class TestReadouts : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;

private slots:
    void init() {
        app = std::make_unique<AppFixture>();
        app->writeIni();
        app->createWindows();
    }
    void cleanup() { app.reset(); }

    void drawnWhite_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("at start") << QString();
        QTest::newRow("a reading") << "12.345";
    }
    void drawnWhite() {
        QFETCH(QString, text);
        Form1->show();
        for (QLabel* r : {Form1->VU, Form1->Vce, Form1->Ic, Form1->VI, Form1->VBE, Form1->IB}) {
            if (!text.isEmpty()) r->setText(text);
            QLabel white(r->text(), Form1);
            white.setGeometry(r->geometry());
            white.setAlignment(r->alignment());
            white.setFrameShape(r->frameShape());
            white.setFrameShadow(r->frameShadow());
            white.setAutoFillBackground(true);
            white.setStyleSheet(QStringLiteral("background-color: white;"));
            white.show();
            const QImage drawn = r->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(drawn.pixelColor(drawn.width() / 2, 3), QColor(Qt::white));
            QCOMPARE(drawn, white.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }
};

QTEST_MAIN(TestReadouts)
#include "tst_readouts.moc"
