#pragma once
// Answers every question box that opens while it lives with `answer`, keeping the last one's
// text and buttons: for a test that goes through a window's modal question.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

class QuestionAnswerer {
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton answer) {
        QObject::connect(&poll_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            ++asked;
            text = box->text();
            buttons = box->standardButtons();
            box->button(answer)->click();
        });
        poll_.start(5);
    }

    int asked = 0;
    QString text;
    QMessageBox::StandardButtons buttons;

private:
    QTimer poll_;
};
