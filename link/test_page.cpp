// The page "Test" of the board link window: the board's pins by hand.

#include "link/uardusercom.h"
#include "platform/format.h"
#include "platform/strtoint.h"

namespace {

// Enables the button again however the reads end.
class DisabledWhile {
public:
    explicit DisabledWhile(QWidget* w) : w_(w) { w_->setEnabled(false); }
    ~DisabledWhile() { w_->setEnabled(true); }

private:
    QWidget* w_;
};

}  // namespace

uint8_t TFormArduSerCom::pinFromEdit() const {
    // Only the low 8 bits count: 259 acts as 3, -1 as 255.
    return static_cast<uint8_t>(platform::StrToInt(Edit1->text()));
}

void TFormArduSerCom::readAllChannels() {
    DisabledWhile disabled(Button1);
    QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6};
    for (uint8_t channel = 0; channel < 6; ++channel) {
        labels[channel]->setText(platform::Format("%d", int(RdAna(channel))));
        labels[channel]->adjustSize();
    }
}

void TFormArduSerCom::Button1Click() { readAllChannels(); }

void TFormArduSerCom::CheckBox1Click() {
    if (CheckBox1->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

void TFormArduSerCom::Timer1Timer() { readAllChannels(); }

void TFormArduSerCom::TrackBar1Change() {
    const uint8_t pin = pinFromEdit();
    WrAna(pin, static_cast<uint8_t>(TrackBar1->Position()));
}

void TFormArduSerCom::Button4Click() {
    const uint8_t pin = pinFromEdit();
    // No item chosen is index -1, which goes out as mode 255.
    const auto mode = static_cast<uint8_t>(ComboBox1->currentIndex());
    SetMode(pin, mode);
}

void TFormArduSerCom::Button5Click() {
    const uint8_t pin = pinFromEdit();
    CheckBox2->setChecked(RdDig(pin));
}

void TFormArduSerCom::Button6Click() {
    const uint8_t level = CheckBox2->isChecked() ? 1 : 0;
    const uint8_t pin = pinFromEdit();
    WrDig(pin, level);
}
