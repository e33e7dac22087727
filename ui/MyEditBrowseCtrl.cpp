/*
 * A line edit and a button laid side by side as one field, with the choice of folder handed to a
 * picker interface. The text and the modified flag live in the edit itself, so typing and browsing
 * change the same state.
 */
#include "MyEditBrowseCtrl.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

const char* const CMyEditBrowseCtrl::BROWSE_TITLE =
    "Select the folder you'd like the marked files to be copied to";

QString QtFolderPicker::PickFolder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

CMyEditBrowseCtrl::CMyEditBrowseCtrl(IFolderPicker* picker, QWidget* parent)
    : QWidget(parent), m_picker(picker ? picker : &m_defaultPicker) {
    m_edit = new QLineEdit(this);
    m_browse = new QToolButton(this);
    m_browse->setText("...");
    // Clicking the button leaves the focus where it is, and focus given to the whole control lands
    // in the edit.
    m_browse->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_browse);

    connect(m_browse, &QToolButton::clicked, this, [this] { Browse(); });
}

QString CMyEditBrowseCtrl::text() const {
    return m_edit->text();
}

void CMyEditBrowseCtrl::setText(const QString& text) {
    m_edit->setText(text);
}

bool CMyEditBrowseCtrl::isModified() const {
    return m_edit->isModified();
}

void CMyEditBrowseCtrl::Browse() {
    const QString picked = m_picker->PickFolder(window(), BROWSE_TITLE, m_edit->text());
    if (!picked.isEmpty() && picked != m_edit->text()) {
        // QLineEdit::setText clears the modified flag, so the flag is set after it; in the other
        // order isModified() would miss a browsed folder.
        m_edit->setText(picked);
        m_edit->setModified(true);
    }
    m_edit->setFocus();
}
