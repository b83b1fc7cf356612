#pragma once
// Asks whether to go on with a server whose TLS certificate is not trusted.
// The fingerprints are shown with the question, so the user can check them.

#include "view/basedialog.h"

#include <QUrl>

class SslConfirmDialog : public BaseDialog
{
    Q_OBJECT
public:
    SslConfirmDialog(const QUrl &url, const QString &currentFingerprint,
                     const QString &previousFingerprint, QWidget *parent = nullptr);

    // An accepted certificate is always to be remembered.
    bool shouldSaveCertificate() const { return true; }

protected:
    bool initUi() override;

private:
    QString m_message;
    QString m_fingerprints;
};
