/*
 * Asks for a file name through a modal QFileDialog, or through the stored hook when one is set, in
 * which case no dialog is built.
 */
#include "platform/save_dialog.h"

#include <QFileDialog>

namespace platform {
namespace {
// Constructed at the first call, so it is ready however early the hook is set.
std::function<QString(const SaveDialogOptions&)>& hook() {
    static std::function<QString(const SaveDialogOptions&)> h;
    return h;
}
}  // namespace

void setSaveDialogHookForTests(std::function<QString(const SaveDialogOptions&)> h) {
    hook() = std::move(h);
}

QString promptSaveFileName(QWidget* parent, const SaveDialogOptions& options) {
    if (hook()) return hook()(options);
    QFileDialog dialog(parent, options.caption, options.fileName, options.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(options.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    // Cancelling and accepting without a file both give the empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

}  // namespace platform
