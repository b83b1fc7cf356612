#pragma once
// Fonts scaled for the screen and the high-resolution ("@2x") variants of
// images and icons.

#include <QFont>
#include <QIcon>
#include <QString>

// A copy with its point size (or, without one, its pixel size) times factor.
QFont scaledFont(const QFont &font, double factor);
QFont fontWithPixelSize(const QFont &font, int pixels);

// Whether CORVANE_HDPI_DEBUG is set (to anything).
bool isHdpiDebug();
double hdpiScaleFactor();
int scaledPixels(int pixels);

// The "@2x" variant beside the image: "dir/name@2x.suffix", the name cut at
// its first dot.
QString at2xPath(const QString &path);
// With CORVANE_HDPI_DEBUG set, the absolute path of the "@2x" variant when it
// exists; otherwise path.
QString hdpiImagePath(const QString &path);
QIcon hdpiIcon(const QString &path);

// An icon of path at width x height and its "@2x" variant at twice that; a
// height of 0 or less means the width.
QIcon iconWithSizes(const QString &path, int width, int height);
QIcon iconWithSize(const QString &path, int size);
QIcon icon16(const QString &path);
QIcon icon24(const QString &path);
