#pragma once
// Lets the user choose a free drive letter for the drive. Nothing opens it: the
// drive shows as a folder of its own, without a letter.

#include "view/basedialog.h"

#include <QStringList>

class C_TextButton;
class QLabel;
class Vek_ComboBox;

class SelectBoxPage : public BaseDialog
{
    Q_OBJECT
public:
    explicit SelectBoxPage(QWidget *parent = nullptr);

    // The letters C to Z that no drive uses, in order.
    static QStringList freeDriveLetters();
    // The chosen letter; empty when no letter is free.
    QString selectedDrive() const;

public slots:
    void on_okbut_clicked();

protected:
    bool initUi() override;

private:
    QLabel *m_prompt = nullptr;
    Vek_ComboBox *m_driveBox = nullptr;
    C_TextButton *m_okButton = nullptr;
    QLabel *m_logo = nullptr;
};
