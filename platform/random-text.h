#pragma once
// Random texts for names and tokens, from the system's secure random source.
// Stateless; any thread.

#include <QString>

namespace platform {

// length letters and digits (A-Z, a-z, 0-9); empty for a length below 1.
QString randomText(int length);

} // namespace platform
