/*
 * Shows the settings on two pages behind tab buttons. One page holds switches for notifications,
 * auto run and the version check; the other holds a list of server login addresses with one
 * default. Each page's widgets sit in m_pages, and on_setmTabWidgetCurrentIndex shows only the
 * chosen page's list. Switches store through SettingMg the moment they change; when storing fails,
 * undoSwitch puts the box back to the stored value and warns. Address changes write the whole list
 * and the default through configMsg. reloadServerTable then rebuilds the table from what the store
 * returns, so m_serverList, m_defaultServer and the rows follow the store. Delete buttons live in
 * the third column, on the default row and on a row while the pointer is over it.
 */
#include "view/settingdialog.h"

#include "mgr/configmsg.h"
#include "mgr/defaults.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/baseuiwidget/vekcheckbox.h"
#include "view/msg-box.h"
#include "view/table/vektablewidget.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>

namespace {

const int rowHeight = 32;
const int checkBoxWidth = 330;
// The mark column is at least 48 pixels wide, or the width of its text plus 16 pixels when that is
// more.
const int markColumnWidth = 48;
const int markPadding = 16;
const int deleteColumnWidth = 40;
// Columns of the server table: the address, the default mark and the delete button.
enum ServerColumn { AddressColumn = 0, MarkColumn = 1, DeleteColumn = 2 };

// Tool tips turn text that looks like markup into rich text; an address is
// someone's typing and is shown as typed.
QString plainToolTip(const QString &text)
{
    // Text that looks like neither markup nor an entity passes unchanged. Any other text is
    // escaped and set in a pre-spaced paragraph, so the tip shows the same characters with spaces
    // kept. An address with ?a=1&b=2 takes the second path, its & turned into &amp;.
    if (!Qt::mightBeRichText(text) && !text.contains(QLatin1Char('&')))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

SettingDialog::SettingDialog(QWidget *parent)
    : BaseDialog(parent, true)
{
    resize(418, 338);
    setTitle(tr("Settings"));
}

void SettingDialog::showTab(int tab)
{
    // Numbers outside 0 to 2 fall back to the basic page; 1 is accepted and leaves both tab
    // buttons unchecked.
    if (tab < 0 || tab > 2)
        tab = BasicTab;
    initOnce();
    on_setmTabWidgetCurrentIndex(tab);
}

bool SettingDialog::initUi()
{
    // Both pages exist before the first switch, which reads both tab buttons and every page list.
    buildBasicPage();
    buildServerPage();
    on_setmTabWidgetCurrentIndex(BasicTab);

    const int h32 = int(32 * scale());
    const int w104 = int(104 * scale());
    m_saveButton = new C_TextButton(centralWidget());
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setText(tr("Save"));
    // Positions are in window terms, less the title bar above the central widget; widths and
    // heights follow the scale factor.
    m_saveButton->setGeometry(175, 288 - titleBarHeight(), w104, h32);
    m_closeButton = new C_TextButton(centralWidget());
    m_closeButton->setObjectName(QStringLiteral("closeDialogButton"));
    m_closeButton->setText(tr("Close"));
    m_closeButton->setGeometry(275, 288 - titleBarHeight(), w104, h32);
    connect(m_saveButton, &C_TextButton::clicked, this, &SettingDialog::on_save_clicked);
    connect(m_closeButton, &C_TextButton::clicked, this, &SettingDialog::on_cancel_clicked);
    // The table is filled from the store once while building; later changes refill it the same
    // way.
    reloadServerTable();
    // The switches are stored as they change; there is nothing left to save.
    m_saveButton->hide();
    return true;
}

void SettingDialog::buildBasicPage()
{
    const int h32 = int(32 * scale());
    m_separator = new QWidget(centralWidget());
    m_separator->setGeometry(18, 75 - titleBarHeight(), 340, 2);
    setBackgroundColor(m_separator, 0xFFDDDDDD);

    m_basicTab = newTabButton(QStringLiteral("basicTab"), tr("Basic"), QRect(18, 43 - titleBarHeight(), 76, 34),
                              BasicTab);

    // Every box joins the basic page's list, so the tab switch hides and shows it.
    const auto addBox = [&](const QString &name, const QString &text, int y, bool checked) {
        auto *box = new Vek_CheckBox(text, centralWidget());
        box->setObjectName(name);
        // Wider than the 200 pixels the texts need in the design font: other fonts run longer.
        box->setGeometry(25, y, checkBoxWidth, h32);
        box->setChecked(checked); // before connecting: filling stores nothing
        m_pages[BasicTab].append(box);
        return box;
    };
    SettingMg *settings = SettingMg::instance();
    m_notificationBox = addBox(QStringLiteral("notificationBox"), tr("Open notification"), 50,
                               settings->showNotifications());
    m_autoRunBox = addBox(QStringLiteral("autoRunBox"), tr("Auto run"), 82, settings->autoStart());
    m_versionCheckBox = addBox(QStringLiteral("versionCheckBox"), tr("New version check once starts"), 114,
                               settings->checkVersionOnStart());
    // stateChanged also fires for changes made in code; undoSwitch blocks it, so putting a box
    // back does not store again.
    connect(m_notificationBox, &QCheckBox::stateChanged, this, &SettingDialog::on_checkbox_dubble_clicked);
    connect(m_autoRunBox, &QCheckBox::stateChanged, this, &SettingDialog::on_checkbox_auto_clicked);
    connect(m_versionCheckBox, &QCheckBox::stateChanged, this, &SettingDialog::on_checkbox_chech_clicked);
    connect(m_basicTab, &C_TextButton::clicked, this, &SettingDialog::on_setmTabWidgetCurrentIndex);
}

void SettingDialog::buildServerPage()
{
    const int h32 = int(32 * scale());
    m_serverTab = newTabButton(QStringLiteral("serverTab"), tr("Add Server"),
                               QRect(94, 43 - titleBarHeight(), 122, 34), ServerTab);

    m_addressEdit = new QLineEdit(centralWidget());
    m_addressEdit->setObjectName(QStringLiteral("addressEdit"));
    m_addressEdit->setGeometry(25, 55, 242, h32);
    m_addButton = new C_TextButton(centralWidget());
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(tr("Add"));
    m_addButton->setGeometry(277, 55, 80, h32);
    m_addButton->setType(5);

    m_serverTable = new VekTableWidget(true, centralWidget());
    m_serverTable->setObjectName(QStringLiteral("serverTable"));
    m_serverTable->setGeometry(25, 95, 340, 140);
    setUpServerTable();

    // The three server widgets share the server page's visibility.
    m_pages[ServerTab] << m_serverTable << m_addressEdit << m_addButton;
    connect(m_serverTab, &C_TextButton::clicked, this, &SettingDialog::on_setmTabWidgetCurrentIndex);
    connect(m_addButton, &C_TextButton::clicked, this, &SettingDialog::slot_add_server_addr);
    // A click on a row makes that row the default; hovering shows and hides that row's delete
    // button.
    connect(m_serverTable, &QTableWidget::clicked, this, &SettingDialog::on_tableWidget_clicked);
    connect(m_serverTable, &VekTableWidget::sign_mouse_enter, this, &SettingDialog::slot_mouse_enter);
    connect(m_serverTable, &VekTableWidget::sign_mouse_leave, this, &SettingDialog::slot_mouse_leave);
}

C_TextButton *SettingDialog::newTabButton(const QString &name, const QString &text, const QRect &geometry, int id)
{
    auto *button = new C_TextButton(centralWidget());
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(text);
    button->setGeometry(geometry);
    // The id given is BasicTab or ServerTab, the page the button stands for.
    button->setType(7);
    button->setId(id);
    return button;
}

void SettingDialog::setUpServerTable()
{
    VekTableWidget *table = m_serverTable;
    table->setEmptyText(tr("Please add the server login address first"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // Addresses change only through Add and the delete buttons, never by editing cells.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setFocusPolicy(Qt::NoFocus);
    table->setColumnCount(3);
    table->horizontalHeader()->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    // Wide enough for the mark in the font at hand, so that it is never cut short.
    const int markWidth = table->fontMetrics().horizontalAdvance(tr("Default")) + markPadding;
    table->setColumnWidth(MarkColumn, qMax(markColumnWidth, markWidth));
    table->setColumnWidth(DeleteColumn, deleteColumnWidth);
    // Whole rows select, one at a time, so a click leaves one current row for anchorRow to read.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setIconSize(QSize(32, 32));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->verticalScrollBar()->setStyleSheet(scrollBarStyle5);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setStyleSheet(QStringLiteral("QTableWidget::item:selected { background-color: rgb(250,251,252); color: palette(text) }"));
}

void SettingDialog::on_setmTabWidgetCurrentIndex(int id)
{
    if (id == 0) {
        m_basicTab->setChecked(true);
        m_serverTab->setChecked(false);
    } else if (id == 1) {
        m_basicTab->setChecked(false);
        m_serverTab->setChecked(false);
    } else if (id == 2) {
        m_basicTab->setChecked(false);
        m_serverTab->setChecked(true);
    }
    // Each page list is walked, so the widgets of every page other than id hide.
    for (int page = 0; page < 3; ++page) {
        for (QWidget *widget : qAsConst(m_pages[page]))
            widget->setVisible(page == id);
    }
    m_basicTab->update();
    m_serverTab->update();
}

void SettingDialog::on_checkbox_dubble_clicked()
{
    SettingMg *settings = SettingMg::instance();
    // On failure, the box takes back what SettingMg reports as stored, and the warning names the
    // settings file.
    if (!settings->setShowNotifications(m_notificationBox->isChecked()))
        undoSwitch(m_notificationBox, settings->showNotifications(), notSavedText(settings->settingsFile()));
}

void SettingDialog::on_checkbox_auto_clicked()
{
    const bool wanted = m_autoRunBox->isChecked();
    // The warning says which way the change failed, turning on or turning off.
    if (SettingMg::instance()->setAutoStart(wanted))
        return;
    undoSwitch(m_autoRunBox, SettingMg::instance()->autoStart(),
               wanted ? tr("Auto run could not be turned on: the autostart entry could not be written.")
                      : tr("Auto run could not be turned off: the autostart entry could not be removed."));
}

void SettingDialog::on_checkbox_chech_clicked()
{
    SettingMg *settings = SettingMg::instance();
    if (!settings->setCheckVersionOnStart(m_versionCheckBox->isChecked()))
        undoSwitch(m_versionCheckBox, settings->checkVersionOnStart(), notSavedText(settings->settingsFile()));
}

void SettingDialog::undoSwitch(Vek_CheckBox *box, bool stored, const QString &why)
{
    // The change did not hold: the box shows what does.
    {
        // Signals are blocked for this one setChecked only, so the handler does not run again; the
        // scope ends the blocking before the warning.
        const QSignalBlocker blocker(box);
        box->setChecked(stored);
    }
    warn(why);
}

QString SettingDialog::notSavedText(const QString &file) const
{
    return tr("The change could not be saved: %1 cannot be written.").arg(QDir::toNativeSeparators(file));
}

void SettingDialog::on_save_clicked()
{
    // Each handler stores its box's current state again, then the dialog closes as accepted.
    on_checkbox_dubble_clicked();
    on_checkbox_auto_clicked();
    on_checkbox_chech_clicked();
    accept();
}

void SettingDialog::on_cancel_clicked()
{
    close();
}

void SettingDialog::on_select_clicked()
{
    // Starts in the config folder; a cancelled choice returns an empty string and stores nothing.
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Please choose a folder"), configMsg::instance()->configDir(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty() && !SettingMg::instance()->setCachePath(folder))
        warn(notSavedText(SettingMg::instance()->settingsFile()));
}

void SettingDialog::slot_add_server_addr()
{
    const QString address = m_addressEdit->text();
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://"))) {
        refuseAddress(address, tr("It has to start with http:// or https://"));
        return;
    }
    // The saved list is stored joined by commas: a comma would split the address.
    if (address.contains(QLatin1Char(','))) {
        refuseAddress(address, tr("It cannot contain a comma"));
        return;
    }
    // Kept for another try when it could not be stored.
    if (addServerAddress(address) || m_serverList.contains(address))
        m_addressEdit->clear();
}

void SettingDialog::refuseAddress(const QString &address, const QString &reason)
{
    // Reads as the quoted address, then the complaint, then the reason in brackets.
    warn(QStringLiteral("'%1'%2[%3]").arg(address, tr("is not a valid server address"), reason));
}

void SettingDialog::warn(const QString &text)
{
    // A modal box with no parent, opened and closed within this call.
    MsgBox box(appTitle(), QMessageBox::Warning, text, QMessageBox::Ok, true, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool SettingDialog::addServerAddress(const QString &address)
{
    // Empty or already listed addresses store nothing and return false; the caller still clears
    // the edit for a listed one.
    if (address.isEmpty() || m_serverList.contains(address))
        return false;
    m_serverList.append(address);
    return storeServerList();
}

bool SettingDialog::removeServerAddress(const QString &address)
{
    // removeOne drops only the first equal entry.
    m_serverList.removeOne(address);
    return storeServerList();
}

bool SettingDialog::storeServerList()
{
    const bool saved = configMsg::instance()->writeServerList(m_defaultServer, m_serverList);
    // What is stored, also when that is not what was asked.
    reloadServerTable();
    // The result flows back through addServerAddress and decides whether the address edit is
    // cleared.
    if (!saved)
        warn(notSavedText(configMsg::instance()->localInfoFile()));
    return saved;
}

void SettingDialog::on_delete_clicked()
{
    // The clicked delete button is found by scanning the delete column for the sender; the result
    // is -1 when it is not there.
    const int row = rowOfCellWidget(qobject_cast<QWidget *>(sender()), DeleteColumn);
    // Guards against a row outside the list, for example -1 from a sender not found in the table.
    if (row < 0 || row >= m_serverList.size())
        return;
    removeServerAddress(m_serverList.at(row));
    // Once more: a deleted default lets the store pick the first address, which
    // only this second pass reads back and marks.
    reloadServerTable();
}

int SettingDialog::rowOfCellWidget(const QWidget *widget, int column) const
{
    if (!widget || column < 0 || column > 3)
        return -1;
    for (int row = 0; row < m_serverTable->rowCount(); ++row) {
        if (m_serverTable->cellWidget(row, column) == widget)
            return row;
    }
    return -1;
}

void SettingDialog::reloadServerTable()
{
    // Emptying the table deletes its items and cell widgets, delete buttons included.
    m_serverTable->setRowCount(0);
    m_serverList.clear();
    configMsg *store = configMsg::instance();
    m_serverList = store->readServerList(m_defaultServer);
    // A default that is no longer listed is dropped, and writing back makes the store agree; the
    // result of this write is not checked.
    if (!m_defaultServer.isEmpty() && !m_serverList.contains(m_defaultServer))
        m_defaultServer.clear();
    store->writeServerList(m_defaultServer, m_serverList);

    m_serverTable->setTableRowCount(m_serverList.size());
    for (int row = 0; row < m_serverList.size(); ++row) {
        const QString &address = m_serverList.at(row);
        auto *item = new QTableWidgetItem(address);
        item->setToolTip(plainToolTip(tr("Address: ") + address));
        m_serverTable->setItem(row, AddressColumn, item);
        m_serverTable->setItem(row, MarkColumn, new QTableWidgetItem);
        m_serverTable->setRowHeight(row, rowHeight);
        // The default row gets the mark and its delete button, and becomes current so that
        // anchorRow finds it.
        if (address == m_defaultServer) {
            markDefaultRow(row, true);
            m_serverTable->setCurrentCell(row, DeleteColumn);
        }
    }
}

void SettingDialog::markDefaultRow(int row, bool isDefault)
{
    // The mark item exists on each row, since reloadServerTable creates one for every row.
    m_serverTable->item(row, MarkColumn)->setText(isDefault ? tr("Default") : QString());
    if (isDefault)
        m_serverTable->setCellWidget(row, DeleteColumn, newDeleteButton());
    else
        m_serverTable->removeCellWidget(row, DeleteColumn);
}

int SettingDialog::anchorRow() const
{
    // With no current row but rows present, the first row stands in; the result is -1 only for an
    // empty table.
    const int current = m_serverTable->currentRow();
    if (current < 0 && m_serverTable->rowCount() > 0)
        return 0;
    return current;
}

void SettingDialog::on_tableWidget_clicked()
{
    const int anchor = anchorRow();
    if (anchor < 0)
        return;
    // Afterwards only the anchor row carries the mark and a delete button; every other row loses
    // both, hovered rows included.
    for (int row = 0; row < m_serverTable->rowCount(); ++row)
        markDefaultRow(row, row == anchor);
    m_defaultServer = m_serverTable->item(anchor, AddressColumn)->text();
    // On success, the new default stands without refilling the table.
    if (configMsg::instance()->writeServerList(m_defaultServer, m_serverList))
        return;
    reloadServerTable(); // the mark goes back to the stored default
    warn(notSavedText(configMsg::instance()->localInfoFile()));
}

void SettingDialog::slot_mouse_enter(int row)
{
    // A hovered row other than the anchor gets a delete button of its own; the anchor row's button
    // is left alone.
    if (row >= 0 && row < m_serverTable->rowCount() && row != anchorRow())
        m_serverTable->setCellWidget(row, DeleteColumn, newDeleteButton());
}

void SettingDialog::slot_mouse_leave(int row)
{
    // Leaving removes that button again; the anchor row keeps its button.
    if (row >= 0 && row < m_serverTable->rowCount() && row != anchorRow())
        m_serverTable->removeCellWidget(row, DeleteColumn);
}

QToolButton *SettingDialog::newDeleteButton()
{
    // Made without a parent; setCellWidget hands it to the table, and removing or replacing the
    // cell widget deletes it.
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("deleteButton"));
    button->setStyleSheet(QStringLiteral("QToolButton{max-height:32px;min-height:32px;border:none;}"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(QIcon(QStringLiteral(":/button/del_bt.png")));
    button->setToolTip(tr("Delete"));
    button->setPopupMode(QToolButton::InstantPopup);
    connect(button, &QToolButton::clicked, this, &SettingDialog::on_delete_clicked);
    return button;
}
