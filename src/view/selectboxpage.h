#pragma once
// Lets the user choose a free drive letter for the drive. Nothing opens it: the
// drive shows as a folder of its own, without a letter.

#include "view/basedialog.h"

#include <QStringList>

#include <functional>

class C_TextButton;
class QLabel;
class Vek_ComboBox;

class SelectBoxPage : public BaseDialog
{
    Q_OBJECT
public:
    // Whether a drive uses the letter.
    using DriveInUse = std::function<bool(QChar letter)>;

    explicit SelectBoxPage(QWidget *parent = nullptr);

    // The letters C to Z that no drive uses, in order; the platform tells
    // which are used unless inUse is given.
    static QStringList freeDriveLetters(const DriveInUse &inUse = {});
    // Asks inUse instead of the platform (tests); before the page is built.
    void setDriveInUse(DriveInUse inUse) { m_driveInUse = std::move(inUse); }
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
    DriveInUse m_driveInUse;
};
