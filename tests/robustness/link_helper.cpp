// The board link window in a process of its own, so that a test can run it as another user
// (under setpriv) and read what that user meets. It "lives" at the program path given, so its
// configuration file is the .ini beside that path. Every error box and every state it is asked
// about goes to standard output, one line each:
//
//   bjt_link_helper save <program> <0|1>   restore, tick "Connesso" or not, press "OK"
//   bjt_link_helper ports <program> <n>... restore, list the chooser, then pick COMn in turn
//   bjt_link_helper hold <program> <n>     restore, pick COMn, hold it until stdin closes
//
// Lines: "restored open=<0|1> connesso=<0|1>", "entry <n> <free|busy>", "error: <message>",
// "pick <n> open=<0|1>", "pick <n> unlisted", "after OK visible=<0|1> open=<0|1>", "held <n>".
// BJT_TEST_LOCK_FOLDER, when set, is the one folder searched for serial lock files.
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "link/uardusercom.h"
#include "platform/app_path.h"
#include "platform/error_box.h"
#include "platform/event_loop.h"
#include "platform/serial/afportcombobox.h"
#include "platform/serial/serial_device.h"

namespace {

void say(const QString& line) { std::cout << line.toStdString() << std::endl; }

QString bit(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

void listChooser(platform::AfPortComboBox* chooser) {
    for (int i = 0; i < chooser->count(); ++i)
        say(QStringLiteral("entry %1 %2")
                .arg(chooser->EntryNumber(i))
                .arg(chooser->EntryState(i) == platform::PortState::Busy ? "busy" : "free"));
}

// A pick as the user makes it: what choosing the entry by mouse or keyboard emits.
bool pick(TFormArduSerCom* w, int n) {
    auto* chooser = w->AfPortComboBox1;
    for (int i = 0; i < chooser->count(); ++i)
        if (chooser->EntryNumber(i) == n) {
            emit chooser->activated(i);
            say(QStringLiteral("pick %1 open=%2").arg(n).arg(bit(w->AfComPort1->IsOpen())));
            return true;
        }
    say(QStringLiteral("pick %1 unlisted").arg(n));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    platform::chooseEventDispatcher();  // as the program does
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bjt_link_helper save|ports|hold <program> [...]\n");
        return 2;
    }
    const QString mode = args[0];
    platform::setExecutableFilePathForTests(args[1]);
    // The serial lock files of a test are in a folder of its own.
    if (qEnvironmentVariableIsSet("BJT_TEST_LOCK_FOLDER"))
        platform::setSerialLockFoldersForTests({qEnvironmentVariable("BJT_TEST_LOCK_FOLDER")});
    platform::setErrorBoxHookForTests([](const QString& m) { say(QStringLiteral("error: ") + m); });

    auto* w = new TFormArduSerCom;
    FormArduSerCom = w;
    platform::guarded([w] { w->FormCreate(); });
    w->makeWindow();  // as its first showing would, from what the start left
    say(QStringLiteral("restored open=%1 connesso=%2")
            .arg(bit(w->AfComPort1->IsOpen()), bit(w->CheckBoxConnesso->isChecked())));

    if (mode == "save" && args.size() == 3) {
        w->Show();
        w->CheckBoxConnesso->setChecked(args[2] == "1");
        w->Button2->click();
        say(QStringLiteral("after OK visible=%1 open=%2")
                .arg(bit(w->isVisible()), bit(w->AfComPort1->IsOpen())));
    } else if (mode == "ports") {
        listChooser(w->AfPortComboBox1);
        for (int i = 2; i < args.size(); ++i) pick(w, args[i].toInt());
    } else if (mode == "hold" && args.size() == 3) {
        if (pick(w, args[2].toInt()) && w->AfComPort1->IsOpen()) {
            say(QStringLiteral("held %1").arg(args[2]));
            std::string rest;
            while (std::getline(std::cin, rest)) {
            }
        }
    } else {
        std::fprintf(stderr, "bjt_link_helper: bad arguments\n");
        return 2;
    }
    delete w;
    return 0;
}
