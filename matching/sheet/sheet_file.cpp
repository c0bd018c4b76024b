/*
 * Turns a match report into the bytes of a PNG or a PDF. drawSheetFile checks the extension and
 * the application, has layoutSheet place everything in millimetres, then hands the pages to png()
 * or pdf(). Both draw through drawSheetPage and differ in the scale and in how one page follows
 * another. An empty byte array is their sign of failure, which drawSheetFile turns into an error
 * text.
 */
#include "matching/sheet/sheet_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "matching/match_command.h"
#include "matching/sheet/sheet_drawing.h"
#include "matching/sheet/sheet_layout.h"

namespace matching {

namespace {

constexpr double kMmPerInch = 25.4;
// Device units per inch of the PDF: fine enough for the thin rules, whatever the viewer's zoom.
constexpr int kPdfResolution = 600;
constexpr int kPngPageGap = 8;  // pixels of grey between the pages stacked in one image

QByteArray png(const std::vector<SheetPage>& pages) {
    // 150 / 25.4 is about 5.906 pixels per millimetre, so a page is 1240 by 1754 pixels and two
    // pages make an image 2 * 1754 + 8 = 3516 high. The sum needs at least one page, which
    // layoutSheet gives.
    const double k = kSheetPngDpi / kMmPerInch;
    const int width = static_cast<int>(std::lround(kSheetWidthMm * k));
    const int pageHeight = static_cast<int>(std::lround(kSheetHeightMm * k));
    const int n = static_cast<int>(pages.size());
    QImage image(width, n * pageHeight + (n - 1) * kPngPageGap, QImage::Format_RGB32);
    image.fill(QColor(160, 160, 160));
    {
        QPainter p(&image);
        for (int i = 0; i < n; ++i) {
            // The shift to page i must start from the image's own origin; without save and restore
            // the shifts would add up.
            p.save();
            p.translate(0, i * (pageHeight + kPngPageGap));
            p.fillRect(QRect(0, 0, width, pageHeight), Qt::white);
            drawSheetPage(p, pages[static_cast<size_t>(i)], k);
            p.restore();
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return QByteArray();
    return buffer.data();
}

QByteArray pdf(const std::vector<SheetPage>& pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QStringLiteral("Abbinamento"));
    QPainter p;
    if (!p.begin(&writer)) return QByteArray();
    const double k = kPdfResolution / kMmPerInch;
    for (size_t i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first page, so a new one is asked for only from the
        // second on.
        if (i > 0 && !writer.newPage()) return QByteArray();
        drawSheetPage(p, pages[i], k);
    }
    // Ending the painter completes the document in the buffer; read before that, the bytes would
    // lack its closing part.
    p.end();
    return buffer.data();
}

}  // namespace

bool drawSheetFile(const MatchReport& report, const QString& path, QByteArray* bytes,
                   QString* error) {
    if (!sheetPathKnown(path)) {
        *error = QStringLiteral("%1: the sheet's extension must be .png or .pdf").arg(path);
        return false;
    }
    // Without a GUI application there is no font database, and Qt would abort on the first text.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        *error = QStringLiteral("%1: the sheet needs a GUI application to draw its text").arg(path);
        return false;
    }
    const QString format = QFileInfo(path).suffix().toLower();
    const std::vector<SheetPage> pages = layoutSheet(report);
    *bytes = format == QLatin1String("png") ? png(pages) : pdf(pages);
    if (bytes->isEmpty()) {
        *error = QStringLiteral("%1: the %2 could not be drawn").arg(path, format.toUpper());
        return false;
    }
    return true;
}

}  // namespace matching
