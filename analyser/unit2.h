#pragma once
// The results window: one memo, shown by "Tabella", filled by "Analisi 1".

#include "platform/form.h"
#include "ui_form2.h"

class TForm2 : public platform::Form, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};

extern TForm2* Form2;
