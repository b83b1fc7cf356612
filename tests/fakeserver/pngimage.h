#pragma once
// Pictures as the fake server sends them and as tests serve them to the client: PNG bytes.

#include <QByteArray>
#include <QColor>
#include <QImage>

QByteArray pngBytes(const QImage &image);
// A square of one colour, size pixels wide.
QByteArray squarePng(int size, const QColor &colour = Qt::darkCyan);
