#pragma once
// The settings: three switches stored the moment they change ("Basic"), and the
// saved server addresses with the default one ("Add Server"). Every change is
// stored at once; there is no Save step. A change that cannot be stored is
// not shown as made, and the user is told.

#include "view/basedialog.h"

#include <QList>
#include <QStringList>

class C_TextButton;
class QLineEdit;
class QToolButton;
class VekTableWidget;
class Vek_CheckBox;

class SettingDialog : public BaseDialog
{
    Q_OBJECT
public:
    enum Tab { BasicTab = 0, ServerTab = 2 };

    explicit SettingDialog(QWidget *parent = nullptr);

    // Builds the dialog if needed and selects the tab; one outside 0 to 2 is 0.
    void showTab(int tab);

    // False without change for an empty address or one already saved, and
    // when the list cannot be stored (the user is told).
    bool addServerAddress(const QString &address);
    bool removeServerAddress(const QString &address);
    // The row whose cell in column holds widget; -1 when none does.
    int rowOfCellWidget(const QWidget *widget, int column) const;

public slots:
    void on_setmTabWidgetCurrentIndex(int id);
    void on_checkbox_dubble_clicked();
    void on_checkbox_auto_clicked();
    void on_checkbox_chech_clicked();
    void slot_add_server_addr();
    void on_tableWidget_clicked();
    void slot_mouse_enter(int row);
    void slot_mouse_leave(int row);
    void on_cancel_clicked();
    void on_save_clicked();
    void on_select_clicked();

protected:
    bool initUi() override;

private slots:
    void on_delete_clicked();

private:
    void buildBasicPage();
    void buildServerPage();
    C_TextButton *newTabButton(const QString &name, const QString &text, const QRect &geometry, int id);
    void setUpServerTable();
    void reloadServerTable();
    // Stores the list and the default, then shows what is stored; says so
    // when storing failed.
    bool storeServerList();
    // Sets the box back to what is stored and tells why.
    void undoSwitch(Vek_CheckBox *box, bool stored, const QString &why);
    QString notSavedText(const QString &file) const;
    int anchorRow() const;
    QToolButton *newDeleteButton();
    void markDefaultRow(int row, bool isDefault);
    // Refuses a typed address in the warning box, saying why.
    void refuseAddress(const QString &address, const QString &reason);
    // A warning box with OK alone; its text is plain.
    void warn(const QString &text);

    QWidget *m_separator = nullptr;
    QList<QWidget *> m_pages[3];
    C_TextButton *m_basicTab = nullptr;
    Vek_CheckBox *m_notificationBox = nullptr;
    Vek_CheckBox *m_autoRunBox = nullptr;
    Vek_CheckBox *m_versionCheckBox = nullptr;
    C_TextButton *m_serverTab = nullptr;
    VekTableWidget *m_serverTable = nullptr;
    QLineEdit *m_addressEdit = nullptr;
    C_TextButton *m_addButton = nullptr;
    C_TextButton *m_saveButton = nullptr;
    C_TextButton *m_closeButton = nullptr;
    QStringList m_serverList;
    QString m_defaultServer;
};
