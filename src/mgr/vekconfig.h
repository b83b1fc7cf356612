#pragma once

#include <QString>

// The translated application title; names the autostart entry and titles boxes.
QString appTitle();
