#pragma once

#include <QTimer>
#include <QWidget>

#include "document/DocumentView.h"

class CToneferryDoc;
class CDeviceLink;
class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QComboBox;

// The main window: status text, progress of the current send and the navigation controls.
class MainWindow : public QWidget, public IDocumentView {
    Q_OBJECT
  public:
    MainWindow(CToneferryDoc& doc, CDeviceLink& link, QWidget* parent = nullptr);
    ~MainWindow() override;

    // IDocumentView
    void SetStatusText(const std::string& text) override;
    std::string StatusText() const override;
    void SetProgress(int percent) override;
    std::string FetchCabBlockText() override;
    void EnableControl(Control control, bool enable) override;
    bool IsControlEnabled(Control control) const override;
    bool IsLoopChecked() const override;
    void UncheckLoop() override;
    bool IsHideNamesChecked() const override;
    bool IsAutoSendChecked() const override;
    void StartCloseTimer() override;
    void ReportSendResult(bool failed, const std::string& name) override;

    static const char* const INITIAL_STATUS;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* Widget(Control control) const;
    void OnNext();
    void OnPrev();

    CToneferryDoc& m_doc;
    CDeviceLink& m_link;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_next;
    QPushButton* m_prev;
    QPushButton* m_mark;
    QPushButton* m_useMarked;
    QPushButton* m_randomize;
    QCheckBox* m_loop;
    QCheckBox* m_hideNames;
    QCheckBox* m_autoSend;
    QComboBox* m_seconds;
    QComboBox* m_cabBlock;
    QTimer m_closeTimer;
};
