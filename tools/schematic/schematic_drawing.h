#pragma once

#include <QImage>

// The test circuit as the main window shows it: 390 x 306 pixels on white, wires dark red,
// component symbols dark blue, grounds red, small dark texts. The window lays its six caption
// labels over the texts "VU", "IC", "VCE", "VBE", "IB" and "VI", so those sit exactly where the
// labels go, and the spaces under the readouts below the labels are left empty.
// Needs a QGuiApplication for the fonts.
QImage drawSchematic();
