#pragma once

#include <QString>

// The name of a partial download of fileName: the name, ".", eight random
// letters and digits, and ".partial" (Report.docx.k3J9aQ2x.partial).
QString partialFileName(const QString &fileName);
