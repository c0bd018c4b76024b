#pragma once
// Both sweeps as a user runs them to keep a record of a part: "Analisi 1", then "Analisi 2"
// with the collector drive at 250, and the record saved through the results window's "Salva
// misure...", its dialog answered with `path`. The program's windows must be up and connected.

#include "analyser/unit1.h"
#include "analyser/unit2.h"
#include "platform/save_dialog.h"

inline void recordBothSweeps(const QString& path) {
    Form1->Button3Click();
    Form1->TrackBar1->setPosition(250);
    Form1->Button4Click();
    platform::setSaveDialogHookForTests([&](const platform::SaveDialogOptions&) { return path; });
    Form2->SalvaMisure1->trigger();
    platform::setSaveDialogHookForTests({});
}
