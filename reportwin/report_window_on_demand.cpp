#include "reportwin/report_window_on_demand.h"

#include <QAction>

#include "analyser/unit2.h"
#include "platform/error_box.h"
#include "reportwin/report_window.h"

namespace reportwin {

ReportWindowOnDemand::ReportWindowOnDemand(const TForm1* main, TForm2* results)
    : main_(main), results_(results) {
    firstUse_ = connect(results_->GraficiEModello1, &QAction::triggered, this,
                        [this] { platform::guarded([this] { firstUse(); }); });
}

ReportWindowOnDemand::~ReportWindowOnDemand() = default;

void ReportWindowOnDemand::firstUse() {
    window_ = std::make_unique<ReportWindow>(main_, results_);
    // Only once it is built: a window that could not be built is tried again at the next use.
    disconnect(firstUse_);
    // The window's own connection to the menu came after this trigger had gone out.
    window_->showMeasurements();
}

}  // namespace reportwin
