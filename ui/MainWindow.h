#pragma once

#include <QTimer>
#include <QWidget>
#include <map>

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
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    bool IsLoopChecked() const override;
    void UncheckLoop() override;
    bool IsHideNamesChecked() const override;
    void StartCloseTimer() override;
    void ReportSendResult(bool failed, const std::string& name) override;

    static const char* const INITIAL_STATUS;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnNext();
    void OnPrev();
    void OnMark();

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
    QComboBox* m_cabBlock;
    std::map<int, QWidget*> m_controls;
    std::map<int, bool> m_otherEnabled;  // controls that this window does not show yet
    QTimer m_closeTimer;
};
