// bjt-flash: loads a firmware image into a board through its bootloader.
//   bjt-flash [--board uno|nano|nano-old] PORT [HEX]
// Without --board it tries the Uno's bootloader, then the old Nano's, as the program's
// "Carica firmware" does.
// PORT is a device path or COMn as the program bjt names it (its configuration's section
// "Ports", else the default device of n); HEX defaults to the shipped firmware. Progress goes
// to stderr, one result line to stdout (success) or stderr (failure). Exit status 0 when
// loaded, verified and answering, 1 when the board or its port failed, 2 for a bad command
// line or an unusable HEX file.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "flash/any_board_load.h"
#include "flash/board_kind.h"
#include "flash/firmware_loader.h"
#include "flash/hex_file.h"
#include "flash/shipped_firmware.h"
#include "platform/app_path.h"
#include "platform/inifile.h"
#include "platform/serial/port_devices.h"

namespace {

int fail(int status, const QString& message) {
    std::fprintf(stderr, "bjt-flash: %s\n", message.toLocal8Bit().constData());
    return status;
}

// COMn as the program names it: the devices its configuration file names, beside bjt-flash
// as beside bjt.
QString devicePathOf(const QString& port) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,4})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port);
    if (!m.hasMatch()) return port;
    const QString program =
        QFileInfo(platform::executableFilePath()).absoluteDir().filePath(QStringLiteral("bjt"));
    const platform::IniFile ini(platform::configPathFor(program));
    return platform::devicePathFor(
        m.captured(1).toInt(),
        platform::portDeviceNamesFrom(ini.ReadSectionValues(QStringLiteral("Ports"))));
}

// "writing 25% 50% 75% 100%" on one line per phase.
class ProgressLine {
public:
    void operator()(const flash::LoadProgress& p) {
        static const char* const names[] = {"connecting", "writing", "verifying", "starting"};
        if (p.phase != phase_) {
            if (phase_ >= 0) std::fputc('\n', stderr);
            std::fprintf(stderr, "%s", names[p.phase]);
            phase_ = p.phase;
            quarter_ = 0;
        }
        if (p.phase != flash::LoadProgress::Writing && p.phase != flash::LoadProgress::Verifying)
            return;
        while (p.total > 0 && quarter_ < 4 && p.done * 4 >= (quarter_ + 1) * p.total)
            std::fprintf(stderr, " %d%%", 25 * ++quarter_);
        std::fflush(stderr);
    }
    void end() {
        if (phase_ >= 0) std::fputc('\n', stderr);
    }

private:
    int phase_ = -1;
    int quarter_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bjt-flash"));

    QCommandLineParser cl;
    cl.setApplicationDescription(
        QStringLiteral("Loads a firmware image into an Arduino Uno or Nano through its "
                       "bootloader, verifies it and checks that the new program answers."));
    cl.addHelpOption();
    const QCommandLineOption boardOption(
        QStringLiteral("board"),
        QStringLiteral("The board: %1 (default: uno, then nano-old when no bootloader answers).")
            .arg(flash::boardKindNames().join(QStringLiteral(", "))),
        QStringLiteral("kind"), QStringLiteral("uno"));
    cl.addOption(boardOption);
    cl.addPositionalArgument(QStringLiteral("PORT"),
                             QStringLiteral("The board's port: a device path, or COMn."));
    cl.addPositionalArgument(QStringLiteral("HEX"),
                             QStringLiteral("The Intel HEX image (default: the shipped firmware)."),
                             QStringLiteral("[HEX]"));
    if (!cl.parse(app.arguments())) return fail(2, cl.errorText());
    if (cl.isSet(QStringLiteral("help"))) {
        std::fputs(cl.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    const QStringList args = cl.positionalArguments();
    if (args.isEmpty() || args.size() > 2)
        return fail(2, QStringLiteral("usage: bjt-flash [--board uno|nano|nano-old] PORT [HEX]"));
    // Unnamed, the board is whichever answers.
    const bool named = cl.isSet(boardOption);
    const auto board = flash::boardKindNamed(cl.value(boardOption));
    if (!board) {
        return fail(
            2, QStringLiteral("unknown board '%1': one of %2")
                   .arg(cl.value(boardOption), flash::boardKindNames().join(QStringLiteral(", "))));
    }
    const QString hexPath = args.size() > 1 ? args[1] : flash::shippedFirmwarePath();
    if (hexPath.isEmpty())
        return fail(2, QStringLiteral("no shipped firmware found (%1); name a HEX file")
                           .arg(QString::fromLatin1(flash::kShippedFirmwareName)));
    const flash::HexImage image = flash::readIntelHexFile(
        hexPath, named ? board->programBytes : flash::anyBoardProgramBytes());
    if (!image.ok()) return fail(2, image.error);

    const QString device = devicePathOf(args[0]);
    if (device.isEmpty()) return fail(1, QStringLiteral("%1 names no device").arg(args[0]));
    ProgressLine progress;
    QElapsedTimer took;
    took.start();
    const auto report = [&progress](const flash::LoadProgress& p) { progress(p); };
    const flash::LoadResult result =
        named ? flash::loadFirmware(device, image.bytes, *board, report)
              : flash::loadFirmwareOnAnyBoard(device, image.bytes, report);
    progress.end();
    const QString seconds = QString::number(double(took.elapsed()) / 1000, 'f', 1);
    if (!result.ok())
        return fail(1, QStringLiteral("%1 (after %2 s)").arg(result.message, seconds));
    std::printf("bjt-flash: %s, in %s s\n", result.message.toLocal8Bit().constData(),
                seconds.toLocal8Bit().constData());
    return 0;
}
