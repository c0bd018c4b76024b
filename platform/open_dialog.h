#pragma once
// The platform's "open" dialog: asks the user for an existing file to read, with a filter.
// Modal; the caller waits for the answer.

#include <QString>
#include <functional>

class QWidget;

namespace platform {

struct OpenDialogOptions {
    QString caption;
    QString folder;  // where the dialog starts
    QString filter;  // as QFileDialog takes it: "Text (*.txt);;All (*)"
};

// The chosen absolute path, or an empty string when the user cancelled.
QString promptOpenFileName(QWidget* parent, const OpenDialogOptions& options);

// Tests answer the dialog instead of the user. Pass an empty function to restore the real
// dialog.
void setOpenDialogHookForTests(std::function<QString(const OpenDialogOptions&)> hook);

}  // namespace platform
