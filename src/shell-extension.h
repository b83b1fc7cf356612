#pragma once
// Registration of the drive's shell extension, the module beside the program
// that serves the drive's two classes. Checked and repaired at every normal
// start, removed in uninstall mode.

#include <QString>
#include <QStringList>

// The class ids the extension serves: the drive's shell folder and the second class.
QStringList shellExtensionClassIds();

// "<program folder>/quendelexplorer.dll", the file the registration names.
QString shellExtensionFile(const QString &appPath);
// The same with every "/" turned into "\", as the batch lines name it.
QString shellExtensionPath(const QString &appPath);

// The one-line batch texts (no line end) around the extension's path.
QString registerBatchLine(const QString &extensionPath);
QString unregisterBatchLine(const QString &extensionPath);

// Registers the extension again when either class's registered module is not
// an existing file; logs "reg table ok" otherwise.
void registerShellExtension(QString appPath);
void unregisterShellExtension(QString appPath);
