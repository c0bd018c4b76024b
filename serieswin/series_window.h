#pragma once
// The window "Serie di misure": a series of parts measured one after another at one operating
// point. The user picks the folder and the point, puts a part in the socket and presses
// "Misura parte" (F5): the part is brought to the point, held there for the soak time so that
// every part is read at the same junction temperature, measured, optionally swept by both
// analyses with the record kept, and its file saved in the folder; then both drives go back to
// 0 for the next part. The table shows every part of the series, the folder's earlier ones
// included.

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

#include "series/point_measurement.h"

class SeriesWindow : public QWidget {
    Q_OBJECT
public:
    explicit SeriesWindow(QWidget* parent = nullptr);
    // Hiding while the window is destroyed takes the focus from the folder's field, whose
    // "editing finished" must not reach a window that is no longer one.
    ~SeriesWindow() override;

    QLineEdit* folderEdit;
    QPushButton* browseButton;
    QDoubleSpinBox* icSpin;   // mA
    QDoubleSpinBox* vceSpin;  // V
    QSpinBox* soakSpin;       // s
    QCheckBox* sweepsCheck;
    QLineEdit* labelEdit;
    QPushButton* measureButton;
    QPushButton* stopButton;
    QLabel* statusLine;
    QTableWidget* table;

    // The table's columns.
    enum Column { ColLabel, ColHfe, ColVbe, ColIb, ColTime, ColMark, ColCount };

    bool measuring() const { return measuring_; }

    // "Misura parte": the part in the socket measured under the label in labelEdit. A label the
    // table already holds is measured again only when the user agrees to replace its row.
    void measurePart();
    // Reads the part files already in the folder into the table.
    void loadFolder();

signals:
    // After each part, measured or not, with its row in the table.
    void partDone(int row);

private:
    int rowOf(const QString& label) const;
    bool mayStart(QString* why) const;
    void showPart(int row, const QString& label, const series::PointResult& result,
                  const QString& time, const QString& mark);
    // Both analyses at the point's collector drive, the record written beside the part files;
    // false with *why when they could not run or the record could not be written.
    bool sweepAndKeepRecord(const QString& label, const series::PointResult& result, QString* why);

    bool measuring_ = false;
    bool stopRequested_ = false;
};
