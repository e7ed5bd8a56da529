/*
 * Provides the cell editors of a marker type table: a combo box, a line edit whose text is checked
 * before it is stored, and a flat button that knows its table item. The view drives the delegates
 * through createEditor(), setEditorData() and setModelData(), so the item list, pattern, settings
 * name and letter mode have to be set before editing starts. A refused text brings up a message
 * and does not reach the model. Internal failures are logged and reported by
 * sig_terminateApplicationDueCriticalError(); ending the application is left to whoever receives
 * it.
 */
#include <generalsettings/MarkerTypeEditor.h>

#include <dbwatcher/WatcherSupport.h>

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTableWidgetItem>

#include <memory>

ComboBoxSelectDelegate::ComboBoxSelectDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* ComboBoxSelectDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const
{
    auto* box = new (std::nothrow) QComboBox(parent);
    if (!box) {
        qCritical() << "ComboBoxSelectDelegate::createEditor() - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return nullptr;
    }
    // Only column 1 gets the entries; in another column the box stays empty. The first entry is
    // just a start value until setEditorData() selects the one that matches the cell.
    if (index.column() == 1) {
        box->addItems(m_itemList);
        box->setCurrentIndex(0);
    }
    // activated() is emitted for a choice by the user and not for setCurrentIndex(), so filling
    // the editor does not trigger a commit.
    if (!connect(box, SIGNAL(activated(int)), this, SLOT(emitCommitData()))) {
        qCritical() << "ComboBoxSelectDelegate::createEditor() - not all connects successful.";
        delete box;
        emit sig_terminateApplicationDueCriticalError();
        return nullptr;
    }
    return box;
}

// Commits a choice at once, without waiting for the editor to lose focus. The editor is known only
// through sender(), so this works only as a slot called by the combo box's signal.
void ComboBoxSelectDelegate::emitCommitData()
{
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        emit commitData(editor);
}

void ComboBoxSelectDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) {
        qCritical() << "ComboBoxSelectDelegate::setEditorData - editor is NULL.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // findText() returns -1 for a text that is not in the list, which leaves the box without a
    // selection.
    box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ComboBoxSelectDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) {
        qCritical() << "ComboBoxSelectDelegate::setModelData - delegate could not obtained. setModelData failed.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    QString text = box->currentText();
    // Asterisks are part of the list text only: the entry "Spike*" is stored as "Spike".
    text.remove(QLatin1Char('*'));
    model->setData(index, text, Qt::EditRole);
}

void ComboBoxSelectDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// Takes effect for editors created afterwards; one that is already open keeps its entries.
void ComboBoxSelectDelegate::setItemList(QStringList list)
{
    m_itemList = std::move(list);
}

RegExLineEditDelegate::RegExLineEditDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* RegExLineEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new (std::nothrow) QLineEdit(parent);
    if (!edit) {
        qCritical() << "RegExLineEditDelegate::createEditor() - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
    }
    return edit;
}

void RegExLineEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) {
        qCritical() << "RegExLineEditDelegate::setEditorData - editor is NULL.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    edit->setText(index.data(Qt::DisplayRole).toString());
}

// The delegate's parent serves as the parent of the message box. If it is not a widget, the cast
// gives null and the box opens without one.
void RegExLineEditDelegate::refuse(const QString& title, const QString& text) const
{
    qInfo().noquote() << title << text;
    QMessageBox::information(qobject_cast<QWidget*>(parent()), title, text, QMessageBox::Ok);
}

// Checks in a fixed order: reserved names first, then the pattern and, outside letter mode, length
// and duplicates. Every refusal returns before model->setData(), so the cell keeps its old value.
void RegExLineEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) {
        qCritical() << "RegExLineEditDelegate::setModelData - editor is not a line edit. Commit failed.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    const QString text = edit->text();

    QStringList systemTypes;
    {
        // The group names below these two sections are reserved. They are read again at each
        // commit, so changes made in the meantime count. Each endGroup() is needed, because the
        // next beginGroup() would otherwise nest inside the previous group.
        QSettings settings(userSettingsFilePath(settingsName), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("MarkerTypes/PluginMarkerTypes"));
        systemTypes << settings.childGroups();
        settings.endGroup();
        settings.beginGroup(QStringLiteral("MarkerTypes/PreDefinedMarker"));
        systemTypes << settings.childGroups();
        settings.endGroup();
    }
    // Case is ignored, so a system type "Spike" also blocks "spike". This test applies in letter
    // mode as well.
    if (systemTypes.contains(text, Qt::CaseInsensitive)) {
        refuse(tr("Name of marker type not valid"),
               tr("The entered marker type name is already present in the System marker types.\n\nPlease enter "
                  "another marker type name."));
        return;
    }

    // Anchoring makes the pattern cover the whole text: one that describes a single letter refuses
    // "ab" although it contains a match.
    std::unique_ptr<QRegularExpressionValidator> ownValidator(new (std::nothrow) QRegularExpressionValidator(
        QRegularExpression(QRegularExpression::anchoredPattern(regExPattern))));
    if (!ownValidator) {
        qCritical() << "RegExLineEditDelegate::setModelData() - not able to allocate object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    edit->setValidator(ownValidator.get());
    const QValidator* validator = edit->validator();
    if (!validator) {
        qCritical() << "RegExLineEditDelegate::setModelData - failed to obtain validator object.";
        emit sig_terminateApplicationDueCriticalError();
        return;
    }
    // validate() may alter both arguments, so it gets a copy and text remains what the user typed.
    QString probe = text;
    int position = 0;
    const QValidator::State state = validator->validate(probe, position);
    // The line edit does not own the validator, which is deleted when this method returns, so it
    // is detached as soon as the state is known.
    edit->setValidator(nullptr);
    const QString current = index.data(Qt::EditRole).toString();

    if (letterMode) {
        // Only Invalid is refused. An empty text counts as Intermediate for a pattern that asks
        // for a letter, so clearing the field stores an empty value.
        if (state != QValidator::Invalid) {
            model->setData(index, text, Qt::EditRole);
            return;
        }
        edit->setText(current);
        refuse(tr("Custom Letter."), tr("The custom letter can be a single letter and may only contain the letters "
                                       "a-z, A-Z.\n \nPlease enter a valid custom letter."));
        return;
    }
    if (state == QValidator::Invalid) {
        edit->setText(current);
        refuse(tr("Marker type name contains invalid characters."),
               tr("Marker type name may only contain character a-z, A-Z and 0-9 _ and -.\n \nPlease enter a valid "
                  "marker type name."));
        return;
    }
    // The validator does not call an empty text Invalid, so it is caught here, together with
    // single characters.
    if (text.size() < 2) {
        edit->setText(current);
        refuse(tr("Name of marker type is too short"),
               tr("The entered marker type name has to be minimum two characters long.\n\nPlease enter a valid "
                  "marker type name."));
        return;
    }
    for (int row = 0; row < model->rowCount(index.parent()); ++row) {
        // The edited row is left out, so a name can be confirmed unchanged or altered in case
        // only, such as "spike" to "Spike".
        if (row == index.row())
            continue;
        const QString other = model->index(row, index.column(), index.parent()).data(Qt::DisplayRole).toString();
        if (other.compare(text, Qt::CaseInsensitive) == 0) {
            refuse(tr("Marker type already present"),
                   tr("A marker type with the same name is already present in the user settings. Please specify a "
                      "different marker type name."));
            edit->setText(current);
            return;
        }
    }
    model->setData(index, text, Qt::EditRole);
}

void RegExLineEditDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

TableColorButton::TableColorButton(QTableWidgetItem* item, QWidget* parent) : QPushButton(parent)
{
    // Both pointer types are arguments of this class's signals, and a queued connection can carry
    // them only once they are registered under these names.
    qRegisterMetaType<TableColorButton*>("TableColorButton*");
    qRegisterMetaType<QTableWidgetItem*>("QTableWidgetItem*");
    setFlat(true);
    bool connected = bool(connect(this, SIGNAL(clicked()), this, SLOT(slot_pressed())));
    // The connect stands to the left of && so that it is carried out even when the first one has
    // failed.
    connected = bool(connect(this, SIGNAL(toggled(bool)), this, SLOT(slot_toggled(bool)))) && connected;
    if (!connected) {
        qCritical() << "TableColorButton::Constructor - not all connects successfull.";
        QMessageBox::critical(this, tr("Critical error"), tr("The application must be terminated due a critical internal error."),
                              QMessageBox::Ok);
        emit sig_terminateApplicationDueCriticalError();
    }
    // The item is merely passed on in the signals, so it has to stay alive for as long as
    // receivers use the pointer.
    itemBelongsTo = item;
}

void TableColorButton::slot_pressed()
{
    emit sig_pressed(this, itemBelongsTo);
}

// Qt emits toggled() only for a checkable button, which the constructor does not make it; the
// creator has to call setCheckable(true) to get sig_toggled().
void TableColorButton::slot_toggled(bool toggle)
{
    emit sig_toggled(toggle, this, itemBelongsTo);
}
