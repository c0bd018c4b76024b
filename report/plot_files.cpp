/*
 * Turns sweeps into the bytes of a PNG, SVG or PDF picture and passes them on for output. The
 * format comes from the path alone, and it is checked before rendering, because the renderer takes
 * whatever is neither PNG nor SVG for PDF. The picture is built complete in a memory buffer, so a
 * drawing that fails is not passed on to be written.
 */
#include "report/plot_files.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "report/output_file.h"
#include "report/plot_layout.h"
#include "report/plots.h"

namespace bjtreport {
namespace {

QString plotFormat(const QString& path) {
    return isStandardOutput(path) ? QStringLiteral("svg") : QFileInfo(path).suffix().toLower();
}

// The plots in `format` ("svg", "png" or "pdf"); empty if the painter could not start.
QByteArray renderPlots(const std::vector<Sweep>& sweeps, const QString& format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const int height = plotHeight(sweeps);
    if (format == QLatin1String("png")) {
        QImage image(kPlotWidth, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter's own scope ends it before the image is encoded below.
            QPainter p(&image);
            drawPlots(p, sweeps);
        }
        if (!image.save(&buffer, "PNG")) return QByteArray();
    } else if (format == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(kPlotWidth, height));
        svg.setViewBox(QRect(0, 0, kPlotWidth, height));
        svg.setTitle(QStringLiteral("Caratteristiche del BJT"));
        QPainter p;
        if (!p.begin(&svg)) return QByteArray();
        drawPlots(p, sweeps);
        // Ending the painter makes the generator write its document to the buffer, which is read
        // below.
        p.end();
    } else {
        QPdfWriter pdf(&buffer);
        // At 72 dots per inch a painter unit is one point, so the 1200 unit canvas fills a page
        // 1200 points wide.
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(kPlotWidth, height), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p;
        if (!p.begin(&pdf)) return QByteArray();
        drawPlots(p, sweeps);
        p.end();
    }
    return buffer.data();
}

}  // namespace

bool plotFormatKnown(const QString& path) {
    const QString ext = plotFormat(path);
    return ext == QLatin1String("svg") || ext == QLatin1String("png") ||
           ext == QLatin1String("pdf");
}

bool drawPlotFile(const std::vector<Sweep>& sweeps, const QString& path, QByteArray* bytes,
                  QString* error) {
    if (!plotFormatKnown(path)) {
        *error = QStringLiteral("%1: the plot's extension must be .svg, .png or .pdf").arg(path);
        return false;
    }
    const QString format = plotFormat(path);
    *bytes = renderPlots(sweeps, format);
    // An empty array is renderPlots' one sign of failure, whichever format was asked for.
    if (bytes->isEmpty()) {
        *error = QStringLiteral("%1: the %2 could not be drawn").arg(path, format.toUpper());
        return false;
    }
    return true;
}

bool writePlots(const std::vector<Sweep>& sweeps, const QString& path, QString* error) {
    QByteArray bytes;
    return drawPlotFile(sweeps, path, &bytes, error) && writeOutput(path, bytes, error);
}

}  // namespace bjtreport
