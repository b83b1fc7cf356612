#pragma once
// Painting shared by the kit's check box and radio button: a 16×16 image for the
// state and the text beside it.

#include <QPixmap>
#include <QString>
#include <QVector>

class QAbstractButton;

// stem + "1".."4" + ".png": enabled unchecked, enabled checked, disabled checked,
// disabled unchecked. A missing image gives an empty pixmap.
QVector<QPixmap> loadIndicatorImages(const QString &stem);
void paintIndicatorButton(QAbstractButton *button, const QVector<QPixmap> &images);
