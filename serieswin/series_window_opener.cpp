/*
 * Opens the series window from a button or a shortcut on the main form. One window is built and
 * then kept, so closing it only hides it, and its table is still there the next time.
 */
#include "serieswin/series_window_opener.h"

#include <QPushButton>
#include <QShortcut>

#include "analyser/unit1.h"
#include "platform/error_box.h"
#include "serieswin/series_window.h"

namespace serieswin {

SeriesWindowOpener::SeriesWindowOpener(TForm1* main) : main_(main) {
    // In the free corner between "On" and the schematic.
    auto* button = new QPushButton(QStringLiteral("Serie"), main_);
    button->setObjectName(QStringLiteral("ButtonSerie"));
    button->setGeometry(92, 32, 50, 21);
    button->setToolTip(QStringLiteral("Serie di misure (Ctrl+M)"));
    button->setFocusPolicy(Qt::TabFocus);
    // The button belongs to the main form and can outlive this object; with this as context the
    // connection goes when the opener does.
    connect(button, &QPushButton::clicked, this, [this] { platform::guarded([this] { open(); }); });
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+M")), main_);
    connect(shortcut, &QShortcut::activated, this,
            [this] { platform::guarded([this] { open(); }); });
}

// Defined here, where SeriesWindow is a complete type, as unique_ptr needs to delete it.
SeriesWindowOpener::~SeriesWindowOpener() = default;

void SeriesWindowOpener::open() {
    if (!window_) window_ = std::make_unique<SeriesWindow>();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace serieswin
