#pragma once
// Values that exist once for the whole process. Only the GUI thread touches them.

#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

class BaseDialog;
class BaseDialog2;
class SetRepoPasswordDialog;

// Name of the configuration folder below the user's home: ".quendel".
extern const QString configDirName;
// Sent as "x-share-device-type"; the API layer's global options replace it at start-up.
extern QString deviceType;
// Size factor of the widget kit; the UI configuration sets it to 0.8.
extern double displayScale;

extern const QString loginRetryFailedPath;
extern const QString forcePasswordChangePath;
// Server choices of the login page's server box.
extern QStringList loginServerChoices;
// Open library-password dialogs by library id, so that one answer settles them all.
extern QMap<QString, QList<SetRepoPasswordDialog *>> repoPasswordDialogs;
// Every live dialog of the dialog base.
extern QMap<BaseDialog *, BaseDialog *> baseDialogRegistry;
// Every live dialog of the popup dialog base.
extern QMap<BaseDialog2 *, BaseDialog2 *> baseDialog2Registry;
extern const QString scrollBarStyle5;

// Kept for helpers that nothing in the drive reads.
extern const QString defaultServerUrl;
extern const QString scrollBarStyle10;
extern const QString hashFieldSeparator;
extern qint64 recordIdSeed;
extern QList<QPair<QString, QIcon>> fileIconCache;
extern const QSize historyIconSize;
