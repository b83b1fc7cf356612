#pragma once
// Asks for the password of an encrypted library and gives it to the server.
// All open dialogs of one library settle together: one accepted password
// releases every request that waits for it, and Cancel or the end of any
// dialog's 20-second countdown rejects them all.

#include "api/server-repo.h"
#include "view/basedialog.h"

#include <QBasicTimer>
#include <QString>

class ApiError;
class C_TextButton;
class QLabel;
class QLineEdit;
class SetRepoPasswordRequest;

class SetRepoPasswordDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit SetRepoPasswordDialog(const ServerRepo &repo, QWidget *parent = nullptr);
    ~SetRepoPasswordDialog() override;

    QString password() const;
    // One second of the countdown; the dialog's timer calls it once a second.
    void countdownTick();
    int secondsLeft() const { return m_secondsLeft; }

public slots:
    void onOkBtnClicked();
    void onCloseBtnClicked();
    void requestFailed(const ApiError &error);
    void requestSuccess();

protected:
    bool initUi() override;
    void timerEvent(QTimerEvent *event) override;
    void done(int result) override;

private:
    void setInputsEnabled(bool on);
    // A copy of the list of this library's open dialogs.
    QList<SetRepoPasswordDialog *> group() const;

    QString m_repoId;
    SetRepoPasswordRequest *m_request = nullptr;
    ServerRepo m_repo;
    QLineEdit *m_passwordEdit = nullptr;
    QLabel *m_errorLabel = nullptr;
    C_TextButton *m_okButton = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    const QString m_okText;
    const QString m_cancelText;
    QBasicTimer m_countdown;
    int m_secondsLeft = 0;
};
