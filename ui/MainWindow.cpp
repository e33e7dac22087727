#include "MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "document/StatusLine.h"
#include "document/ToneferryDoc.h"

const char* const MainWindow::INITIAL_STATUS =
    "Double-click on a .syx file or drag it in this window !\nYou can also drag a folder or a "
    "ZIP/RAR file !\nDisabled controls are for Folder/ZIP/RAR navigation only";

MainWindow::MainWindow(CToneferryDoc& doc, CDeviceLink& link, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_link(link) {
    setWindowTitle("Toneferry 1.0.6");

    m_status = new QLabel(INITIAL_STATUS, this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setObjectName("status");
    m_status->setMinimumWidth(480);
    m_status->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_prev = new QPushButton("Prev !", this);
    m_next = new QPushButton("Next !", this);
    m_mark = new QPushButton("Mark IR/Preset", this);
    m_useMarked = new QPushButton("Now use the marked files", this);
    m_randomize = new QPushButton("Randomize order", this);
    m_loop = new QCheckBox("Loop at the end", this);
    m_hideNames = new QCheckBox("Hide names during auditions", this);
    m_autoSend = new QCheckBox("Automatically send next file after", this);
    m_seconds = new QComboBox(this);
    m_seconds->addItems({"5", "10", "15", "20", "25", "30", "60"});
    m_cabBlock = new QComboBox(this);
    m_cabBlock->addItems({"1", "2", "Both"});

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_status, 0, 0, 1, 3);
    layout->addWidget(m_prev, 1, 0);
    layout->addWidget(m_progress, 1, 1);
    layout->addWidget(m_next, 1, 2);
    layout->addWidget(m_mark, 2, 1);
    layout->addWidget(m_useMarked, 3, 1);
    auto* cabRow = new QHBoxLayout;
    cabRow->addWidget(new QLabel("CAB block(s) :", this));
    cabRow->addWidget(m_cabBlock);
    cabRow->addStretch();
    layout->addLayout(cabRow, 4, 0);
    layout->addWidget(m_randomize, 4, 2);
    layout->addWidget(m_loop, 5, 0);
    layout->addWidget(m_hideNames, 6, 0);
    auto* autoSendRow = new QHBoxLayout;
    autoSendRow->addWidget(m_autoSend);
    autoSendRow->addWidget(m_seconds);
    autoSendRow->addStretch();
    layout->addLayout(autoSendRow, 7, 0, 1, 3);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_next, m_prev, m_mark, m_useMarked, m_randomize, m_loop,
                                         m_hideNames, m_autoSend, m_seconds})
        widget->setEnabled(false);
    m_loop->setChecked(true);
    for (QWidget* widget : {static_cast<QWidget*>(m_prev), static_cast<QWidget*>(m_next),
                            static_cast<QWidget*>(m_mark)})
        widget->setFocusPolicy(Qt::NoFocus);  // the arrows and Space step through the collection

    connect(m_next, &QPushButton::clicked, this, &MainWindow::OnNext);
    connect(m_prev, &QPushButton::clicked, this, &MainWindow::OnPrev);
    connect(m_mark, &QPushButton::clicked, this, [this] { m_doc.MarkCommand(); });
    connect(m_randomize, &QPushButton::clicked, this, [this] { m_doc.ShuffleItems(); });
    connect(m_useMarked, &QPushButton::clicked, this, [this] { m_doc.UseMarkedItems(); });
    connect(m_cabBlock, &QComboBox::currentIndexChanged, this,
            [this] { m_doc.ResendCurrentItem(); });

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(1000);
    connect(&m_closeTimer, &QTimer::timeout, this, &QWidget::close, Qt::QueuedConnection);

    m_doc.SetView(this);
}

MainWindow::~MainWindow() {
    m_doc.SetView(nullptr);
}

void MainWindow::SetStatusText(const std::string& text) {
    m_status->setText(QString::fromStdString(text));
}

std::string MainWindow::StatusText() const {
    return m_status->text().toStdString();
}

void MainWindow::SetProgress(int percent) {
    m_progress->setValue(percent);
}

std::string MainWindow::FetchCabBlockText() {
    return m_cabBlock->currentText().toStdString();
}

QWidget* MainWindow::Widget(Control control) const {
    switch (control) {
        case Control::Next:
            return m_next;
        case Control::Prev:
            return m_prev;
        case Control::Mark:
            return m_mark;
        case Control::AutoSend:
            return m_autoSend;
        case Control::Seconds:
            return m_seconds;
        case Control::HideNames:
            return m_hideNames;
        case Control::Randomize:
            return m_randomize;
        case Control::Loop:
            return m_loop;
        case Control::UseMarked:
            return m_useMarked;
    }
    return m_next;  // not reached: every control is named above
}

void MainWindow::EnableControl(Control control, bool enable) {
    Widget(control)->setEnabled(enable);
}

bool MainWindow::IsControlEnabled(Control control) const {
    return Widget(control)->isEnabled();
}

bool MainWindow::IsLoopChecked() const {
    return m_loop->isChecked();
}
void MainWindow::UncheckLoop() {
    m_loop->setChecked(false);
}
bool MainWindow::IsHideNamesChecked() const {
    return m_hideNames->isChecked();
}
bool MainWindow::IsAutoSendChecked() const {
    return m_autoSend->isChecked();
}
void MainWindow::StartCloseTimer() {
    m_closeTimer.start();
}

void MainWindow::ReportSendResult(bool failed, const std::string& name) {
    SetStatusText(FormatSendResult(m_doc, m_link, failed, name, IsHideNamesChecked()));
}

void MainWindow::OnNext() {
    if (m_next->isEnabled())
        m_doc.SendNextItem();
}

void MainWindow::OnPrev() {
    if (m_prev->isEnabled())
        m_doc.SendPreviousItem();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
            OnNext();
            break;
        case Qt::Key_Left:
            OnPrev();
            break;
        case Qt::Key_Space:
            m_doc.MarkCommand();
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_closeTimer.stop();
    if (m_doc.OnCloseDocument())
        event->accept();
    else
        event->ignore();
}
