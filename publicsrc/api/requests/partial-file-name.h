#pragma once

#include <QString>

// The name of a partial download of fileName: the name, ".", eight random
// letters and digits, and ".partial" (Report.docx.k3J9aQ2x.partial). A long
// name loses whole characters from its start, so that the partial name holds
// at most 200 characters and 255 bytes.
QString partialFileName(const QString &fileName);
