#pragma once
// Small helpers for pixmaps, paths, files, widgets and texts beside the UI
// configuration.

#include <QPixmap>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

// value / 10 scaled by the kit's display scale, rounded.
int scaledTenths(int value);

// The widget's background painted with the image (or pixmap).
void setBackgroundImage(QWidget *widget, const QString &imagePath);
void setBackgroundPixmap(QWidget *widget, const QPixmap &pixmap);
// A filled, antialiased ellipse centred in a transparent pixmap.
QPixmap circlePixmap(const QSize &size, int red, int green, int blue, int alpha);

// "/" followed by the parts after the first two of a "/"-separated path;
// "/" when there are none.
QString dropFirstPathParts(const QString &path);
// folder + name with one "/" between them (none after a folder ending in "/"
// or an empty one).
QString appendPathName(const QString &folder, const QString &name);
// Removes the files and links directly in folder (not its sub-folders); true
// when the folder is missing or every removal succeeded.
bool removeFilesInFolder(const QString &folder);
// Copies source over target; target is replaced only by a complete copy.
bool copyFileReplacing(const QString &source, const QString &target);

// Moves widget so that it is centred over reference, shifted by dx and dy.
void centerOverWidget(QWidget *widget, const QWidget *reference, int dx, int dy);
// Sets the label to the text elided on the right to width, with the whole text
// as its tool tip; true when nothing was elided.
bool elideLabelText(QLabel *label, int width, const QString &text);

// The text without its "<...>" tags.
QString stripTags(const QString &text);
// The longest prefix whose UTF-8 form has at most maxBytes bytes; a character
// is never split.
QString truncateUtf8(const QString &text, int maxBytes);
// Whether the text holds at least minimum of: an ASCII letter, a digit, any
// other character.
bool hasEnoughCharClasses(const QString &text, int minimum);

void ignoreScale(void *, double);
