#include "AboutDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "DialogUnits.h"

const char* const DONATION_URL = "https://toneferry.org/donate";

const char* const AboutDialog::CAPTION = "About Toneferry";
const char* const AboutDialog::VERSION_LINE = "Toneferry, Version 1.0.6";
const char* const AboutDialog::SECOND_LINE = "Auditions .syx files on the Axe-Fx II";

QLabel* CreateDonationLink(const QString& text, QWidget* parent) {
    auto* link = new QLabel(parent);
    link->setTextFormat(Qt::RichText);
    link->setText(QString("<a href=\"%1\">%2</a>").arg(DONATION_URL, text.toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);
    QObject::connect(link, &QLabel::linkActivated, link,
                     [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    return link;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(CAPTION);
    setModal(true);
    setFont(DialogFont());
    const DialogUnits units(font());

    auto* icon = new QLabel(this);
    const QRect iconRect = units.Rect(14, 14, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(QApplication::windowIcon().pixmap(iconRect.size()));

    auto* version = new QLabel(VERSION_LINE, this);
    version->setGeometry(units.Rect(42, 14, 114, 8));
    auto* second = new QLabel(SECOND_LINE, this);
    second->setGeometry(units.Rect(42, 26, 114, 8));

    QLabel* link = CreateDonationLink("Donations here :)", this);
    link->setObjectName("1005");
    link->setGeometry(units.Rect(56, 36, 57, 11));

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setGeometry(units.Rect(54, 51, 60, 14));
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(units.Size(170, 72));
}
