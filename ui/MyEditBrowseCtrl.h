#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// Asks the user for a folder. The program uses the desktop's folder dialog; tests script it.
class IFolderPicker {
  public:
    virtual ~IFolderPicker() = default;
    // The folder picked, or an empty text when the picker was cancelled.
    virtual QString PickFolder(QWidget* parent, const QString& title, const QString& start) = 0;
};

// QFileDialog in directory mode: folders only, starting at `start`.
class QtFolderPicker : public IFolderPicker {
  public:
    QString PickFolder(QWidget* parent, const QString& title, const QString& start) override;
};

// The folder field of the marked-files dialog: an edit with a browse button beside it. Browsing
// opens the folder picker at the folder in the field; a folder other than the one there replaces
// the text and marks the field modified. The focus then returns to the edit.
class CMyEditBrowseCtrl : public QWidget {
    Q_OBJECT
  public:
    // `picker` must outlive the control; nullptr uses the desktop's folder dialog.
    explicit CMyEditBrowseCtrl(IFolderPicker* picker = nullptr, QWidget* parent = nullptr);

    static const char* const BROWSE_TITLE;

    QString text() const;
    void setText(const QString& text);
    bool isModified() const;
    QLineEdit* edit() const { return m_edit; }
    QToolButton* browseButton() const { return m_browse; }

    // The browse button's action.
    void Browse();

  private:
    QtFolderPicker m_defaultPicker;
    IFolderPicker* m_picker;
    QLineEdit* m_edit;
    QToolButton* m_browse;
};
