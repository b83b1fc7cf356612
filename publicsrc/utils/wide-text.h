#pragma once
// Conversions between wide text and the locale's 8-bit encoding, the one
// file names and program names use here.

#include <QString>
#include <cstddef>

// Converts the whole text; size counts the terminating zero. The number of
// bytes written without the zero, or -1 (buffer untouched) when they do
// not fit or an argument is missing.
int wideToAnsi(const wchar_t *text, char *buffer, unsigned size);

// The same in the other direction; count is in wide characters.
int ansiToWide(const char *text, wchar_t *buffer, unsigned count);
int ansiToWideN(const char *text, wchar_t *buffer, int count);

// The text through the 8-bit encoding; empty when that gives nothing.
QString wideToQString(const wchar_t *text);

// A heap copy of the 8-bit text (released with free), or null when the
// conversion gives nothing.
char *wideToAnsiCopy(const wchar_t *text);

size_t wideLength(const wchar_t *text);
