#include "AboutDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include "DialogUnits.h"
#include "KeyPress.h"

const char* const DONATION_URL = "https://toneferry.org/donate";

const char* const AboutDialog::CAPTION = "About Toneferry";
const char* const AboutDialog::VERSION_LINE = "Toneferry, Version 1.0.6";
const char* const AboutDialog::SECOND_LINE = "Auditions .syx files on the Axe-Fx II";

namespace {

// A link that Tab reaches in one stop and Enter follows; framed while it has the focus.
class DonationLink : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // One stop for the whole link, not one for the label and another for the link in it.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent* event) override {
        if (IsPlainEnter(*event)) {
            emit linkActivated(DONATION_URL);
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
};

}  // namespace

QLabel* CreateDonationLink(const QString& text, QWidget* parent) {
    auto* link = new DonationLink(parent);
    link->setTextFormat(Qt::RichText);
    link->setText(QString("<a href=\"%1\">%2</a>").arg(DONATION_URL, text.toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setFocusPolicy(Qt::TabFocus);
    link->setOpenExternalLinks(false);
    QObject::connect(link, &QLabel::linkActivated, link,
                     [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    return link;
}

// Laid out as template 100 places its items (the icon at the top left, the two lines beside it,
// the link under them, OK at the bottom in the middle), in a layout rather than at fixed places:
// each text gets the room its font needs, and the box is never smaller than the template's
// 170 x 72 dialog units.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(CAPTION);
    setModal(true);
    setFont(DialogFont());
    const DialogUnits units(font());

    auto* icon = new QLabel(this);
    const QSize iconSize = units.Size(20, 20);
    icon->setPixmap(QApplication::windowIcon().pixmap(iconSize));
    icon->setFixedSize(iconSize);

    auto* version = new QLabel(VERSION_LINE, this);
    auto* second = new QLabel(SECOND_LINE, this);
    QLabel* link = CreateDonationLink("Donations here :)", this);
    link->setObjectName("1005");

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setMinimumSize(units.Size(60, 14));
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(units.X(14), units.Y(14), units.X(14), units.Y(7));
    grid->setHorizontalSpacing(units.X(8));
    grid->setVerticalSpacing(units.Y(4));
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(second, 1, 1);
    grid->addWidget(link, 2, 1, Qt::AlignHCenter);
    grid->addWidget(ok, 3, 0, 1, 2, Qt::AlignHCenter);
    grid->setRowMinimumHeight(3, ok->minimumHeight() + units.Y(6));

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    grid->activate();
    setFixedSize(sizeHint().expandedTo(units.Size(170, 72)));
}
