// The raw picture form: a picture comes back pixel for pixel, and data that is not one gives a
// null image instead of a read past its end or a huge allocation.
#include <QtEndian>
#include <QtTest>

#include "platform/raw_picture.h"

namespace {

QByteArray header(quint32 width, quint32 height) {
    QByteArray h(8, '\0');
    qToLittleEndian(width, h.data());
    qToLittleEndian(height, h.data() + 4);
    return h;
}

}  // namespace

class TestRawPicture : public QObject {
    Q_OBJECT

private slots:
    void pictureComesBackPixelForPixel() {
        // Odd sizes and every channel used, so that a swapped side, row or byte shows.
        QImage picture(7, 3, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(30 * x + y, 200 - 40 * y, (x * 17 + y * 5) % 256));
        const QByteArray raw = platform::rawPicture(picture);
        QCOMPARE(raw.size(), 8 + 7 * 3 * 4);
        QCOMPARE(raw.left(8), header(7, 3));
        const QImage back = platform::readRawPicture(raw);
        QCOMPARE(back.format(), QImage::Format_RGB32);
        QCOMPARE(back, picture);
        // Another format is stored as its RGB32 pixels.
        QCOMPARE(platform::readRawPicture(
                     platform::rawPicture(picture.convertToFormat(QImage::Format_RGB888))),
                 picture);
        QVERIFY(platform::rawPicture(QImage()).isEmpty());
    }

    void dataThatIsNoPictureGivesANullImage_data() {
        QTest::addColumn<QByteArray>("data");
        const QByteArray pixels(2 * 2 * 4, '\x7f');
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut") << header(2, 2).left(7);
        QTest::newRow("no pixels") << header(2, 2);
        QTest::newRow("one byte short") << header(2, 2) + pixels.chopped(1);
        QTest::newRow("one byte over") << header(2, 2) + pixels + '\0';
        QTest::newRow("zero width") << header(0, 2) + pixels;
        QTest::newRow("zero height") << header(2, 0) + pixels;
        QTest::newRow("huge sides") << header(0xffffffffu, 0xffffffffu) + pixels;
        // Sides whose product wraps to the data's size in 32 bits.
        QTest::newRow("wrapping product") << header(0x40000001u, 4) + QByteArray(16, '\0');
    }
    void dataThatIsNoPictureGivesANullImage() {
        QFETCH(QByteArray, data);
        QVERIFY(platform::readRawPicture(data).isNull());
    }
};

QTEST_MAIN(TestRawPicture)
#include "tst_raw_picture.moc"
