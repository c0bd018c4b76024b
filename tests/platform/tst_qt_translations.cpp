// Qt's own buttons follow the user's language: run under an Italian locale (LANG=it_IT.UTF-8,
// as CTest sets it for this test), the message box's and the file dialog's standard buttons
// read Qt's Italian texts once the program has loaded Qt's translation, and English before.
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "platform/qt_translations.h"

class TestQtTranslations : public QObject {
    Q_OBJECT

    static QString buttonText(QMessageBox::StandardButton which) {
        QMessageBox box;
        box.setStandardButtons(which);
        return box.button(which)->text();
    }

private slots:
    void initTestCase() {
        QCOMPARE(QLocale().language(), QLocale::Italian);
        // Before: Qt's built-in English.
        QCOMPARE(buttonText(QMessageBox::Cancel), QStringLiteral("Cancel"));
        platform::loadQtTranslations();
    }

    void standardButtonsReadItalian_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("&Sì");
        QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("&No");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("Annulla");
        QTest::newRow("Save") << int(QMessageBox::Save) << QStringLiteral("Salva");
    }
    void standardButtonsReadItalian() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QCOMPARE(buttonText(QMessageBox::StandardButton(button)), text);
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
