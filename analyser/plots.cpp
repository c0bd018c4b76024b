// The two characteristic plots: IC over VCE on Image2, IB over VBE on Image3. Marks are drawn
// once and stay on the bitmap until "Cancella" paints over them.

#include "analyser/plot_geometry.h"
#include "analyser/unit1.h"

namespace {

void mark(platform::ImageCanvas* image, analyser::PlotKind kind, const QColor& colour, double volts,
          double milliamps, const sweep::Circuit& circuit) {
    platform::Canvas& c = image->canvas();
    c.setPenColor(colour);
    c.setPenWidth(2);
    const QPoint at =
        analyser::pointPixel(kind, image->width(), image->height(), volts, milliamps, circuit);
    c.MoveTo(at.x(), at.y());
    c.LineTo(at.x() + 1, at.y() - 1);
    c.setPenColor(Qt::black);
    c.setPenWidth(1);
}

void axes(platform::ImageCanvas* image, const char* current, const char* voltage) {
    platform::Canvas& c = image->canvas();
    const int w = image->width(), h = image->height();
    c.Rectangle(0, 0, w, h);
    c.MoveTo(15, h - 15);
    c.LineTo(w - 15, h - 15);
    c.MoveTo(15, h - 15);
    c.LineTo(15, 15);
    c.TextOut(2, 15, QString::fromLatin1(current));
    c.TextOut(4, h - 15, QStringLiteral("0"));
    c.TextOut(w - 25, h - 14, QString::fromLatin1(voltage));
}

}  // namespace

void TForm1::Gr() {
    // The scales of the circuit the point was converted with: full scale stays at the axes' end.
    const sweep::Circuit circuit = readoutCircuit();
    mark(Image2, analyser::PlotKind::CollectorCurrent, Qt::blue, MeasVCE, MeasIC, circuit);
    mark(Image3, analyser::PlotKind::BaseCurrent, Qt::red, MeasVBE, MeasIB, circuit);
}

void TForm1::Button2Click() {
    // Wiping the plots is how a user starts on another part: the sweeps that follow are not
    // to be joined with those before.
    record_.newRun();
    Image3->canvas().setPenColor(Qt::black);
    Image2->canvas().setPenColor(Qt::black);
    axes(Image2, "Ic", "Vce");
    axes(Image3, "Ib", "Vbe");
}
