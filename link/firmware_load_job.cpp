#include "link/firmware_load_job.h"

namespace boardlink {

FirmwareLoadJob::FirmwareLoadJob(const QString& devicePath, const QByteArray& image,
                                 QObject* parent)
    : QObject(parent) {
    thread_ = QThread::create([this, devicePath, image] {
        const auto report = [this](const flash::LoadProgress& p) {
            const int step = p.phase == flash::LoadProgress::Verifying  ? p.total + p.done
                             : p.phase == flash::LoadProgress::Starting ? 2 * p.total
                             : p.phase == flash::LoadProgress::Writing  ? p.done
                                                                        : 0;
            QMetaObject::invokeMethod(
                this, [this, step, p] { emit progress(step, 2 * p.total); }, Qt::QueuedConnection);
        };
        flash::LoadResult result =
            flash::loadFirmware(devicePath, image, *flash::boardKindNamed("uno"), report);
        if (result.error == flash::LoadError::NoAnswer ||
            result.error == flash::LoadError::ForeignAnswer) {
            const flash::LoadResult old =
                flash::loadFirmware(devicePath, image, *flash::boardKindNamed("nano-old"), report);
            // The first answer's words stand unless the old bootloader did answer.
            if (old.ok() || (old.error != flash::LoadError::NoAnswer &&
                             old.error != flash::LoadError::ForeignAnswer))
                result = old;
        }
        QMetaObject::invokeMethod(
            this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
    });
    thread_->start();
}

FirmwareLoadJob::~FirmwareLoadJob() {
    thread_->wait();
    delete thread_;
}

}  // namespace boardlink
