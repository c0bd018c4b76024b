/*
 * Asks for a file through Qt's dialog, unless a hook is set: then the hook's answer is returned as
 * it is and no window opens.
 */
#include "platform/open_dialog.h"

#include <QFileDialog>

namespace platform {
namespace {
// Starts out empty, which means the real dialog. Being a local static, it is built on first use
// and so is ready whenever it is set.
std::function<QString(const OpenDialogOptions&)>& hook() {
    static std::function<QString(const OpenDialogOptions&)> h;
    return h;
}
}  // namespace

void setOpenDialogHookForTests(std::function<QString(const OpenDialogOptions&)> h) {
    hook() = std::move(h);
}

QString promptOpenFileName(QWidget* parent, const OpenDialogOptions& options) {
    if (hook()) return hook()(options);
    QFileDialog dialog(parent, options.caption, options.folder, options.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

}  // namespace platform
