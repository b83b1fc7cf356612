#pragma once
// Asked on uninstall: whether to delete the user data (the configuration folder,
// the key that seals the stored token and the installer's journal) too. OK
// stays disabled until the confirmation box is ticked; what could not be
// deleted is reported.

#include "view/basedialog.h"

class C_TextButton;
class QLabel;
class Vek_CheckBox;

class UninstallHelperDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit UninstallHelperDialog(QWidget *parent = nullptr);

public slots:
    void on_ok_clicked();
    void on_no_clicked();
    void on_checked_change(int state);

protected:
    bool initUi() override;

private:
    void tellWhatIsLeft();

    QLabel *m_question = nullptr;
    C_TextButton *m_okButton = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    Vek_CheckBox *m_confirmBox = nullptr;
};
