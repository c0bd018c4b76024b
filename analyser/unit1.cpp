#include "analyser/unit1.h"

#include <QResource>

#include "analyser/unit2.h"
#include "link/uardusercom.h"
#include "platform/error_box.h"
#include "platform/guarded_connect.h"
#include "platform/raw_picture.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : platform::Form(parent), Timer1(new QTimer(this)) {
    setupUi(this);
    setOuterSize(632, 612);
    setEndsApplication(true);
    Timer1->setInterval(100);
    // Labels are sized to their caption in whatever face stands in for the window font.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8})
        label->adjustSize();
    whitenReadouts();

    // Its pixels are compiled in uncompressed: read in place, copied once.
    const QResource picture(QStringLiteral(":/assets/schematic.rgb32"));
    Image1->setPicture(platform::readRawPicture(picture.uncompressedData()));

    using platform::connectGuarded;
    connectGuarded(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    // The click handler runs on every change of the box, by the user or by code, so that
    // unticking "On" from code also stops the timer.
    connectGuarded(CheckBox1, &QCheckBox::stateChanged, this, &TForm1::CheckBox1Click);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // A port that stays closed must not stack one error box per tick.
        platform::guardedOnTimer([this] { Timer1Timer(); },
                                 [this] { CheckBox1->setChecked(false); });
    });
    TrackBar1->OnChange = [this] { TrackBar1Change(); };
    TrackBar2->OnChange = [this] { TrackBar2Change(); };
    connectGuarded(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connectGuarded(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connectGuarded(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connectGuarded(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
}

void TForm1::whitenReadouts() {
    // White panels by their palette, with the frame's shades a white background gives them: a
    // style sheet would draw the same, but it brings Qt's whole style sheet machinery into a
    // start for six labels.
    const QColor white(Qt::white);
    for (QLabel* readout : {VU, Vce, Ic, VI, VBE, IB}) {
        QPalette palette = readout->palette();
        palette.setColor(QPalette::Window, white);
        palette.setColor(QPalette::Light, white.lighter(115));
        palette.setColor(QPalette::Midlight, white.lighter(107));
        palette.setColor(QPalette::Dark, white.darker(150));
        palette.setColor(QPalette::Shadow, white.darker(300));
        readout->setPalette(palette);
    }
}

void TForm1::Button1Click() { FormArduSerCom->Show(); }

void TForm1::CheckBox1Click() {
    if (CheckBox1->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

void TForm1::TrackBar1Change() {
    FormArduSerCom->WrAna(3, static_cast<uint8_t>(TrackBar1->Position()));
}

void TForm1::TrackBar2Change() {
    FormArduSerCom->WrAna(5, static_cast<uint8_t>(TrackBar2->Position()));
}

void TForm1::Button5Click() { Form2->Show(); }
