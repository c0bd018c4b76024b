#pragma once
// The platform's "save as" dialog: asks the user for the name of a file to write, offering a
// suggested name and a filter, and asks before replacing an existing file (unless told not to).
// Modal; the caller waits for the answer.

#include <QString>
#include <functional>

class QWidget;

namespace platform {

struct SaveDialogOptions {
    QString caption;
    QString fileName;       // suggested, possibly with a folder
    QString filter;         // as QFileDialog takes it: "Text (*.txt);;All (*)"
    QString defaultSuffix;  // added to a name typed without one
    // Off for a caller that asks once itself about every file it is going to replace.
    bool confirmOverwrite = true;
};

// The chosen absolute path, or an empty string when the user cancelled.
QString promptSaveFileName(QWidget* parent, const SaveDialogOptions& options);

// Tests answer the dialog instead of the user. Pass an empty function to restore the real
// dialog.
void setSaveDialogHookForTests(std::function<QString(const SaveDialogOptions&)> hook);

}  // namespace platform
