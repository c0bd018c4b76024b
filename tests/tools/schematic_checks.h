#pragma once

#include <QObject>
#include <QString>

#include "tests/tools/jpeg_decode.h"

// What the main window needs of its schematic picture, checked on a given JPEG file: a baseline
// 390 x 306 colour JPEG on white, the circuit's colours where its parts are, empty space under
// the six readouts and the picture's quantity texts exactly under the six caption labels.
class SchematicChecks : public QObject {
    Q_OBJECT
public:
    explicit SchematicChecks(QString path) : path_(std::move(path)) {}

private slots:
    void initTestCase();
    void isBaselineColourJpeg();
    void hasPictureSize();
    void cornersAreWhite_data();
    void cornersAreWhite();
    void partsHaveTheirColours_data();
    void partsHaveTheirColours();
    void readoutsLieOnWhite_data();
    void readoutsLieOnWhite();
    void labelsCoverQuantityTexts_data();
    void labelsCoverQuantityTexts();

private:
    QString path_;
    DecodedJpeg jpeg_;
};
