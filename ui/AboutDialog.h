#pragma once

#include <QDialog>

class QLabel;

// The maker's donation page, where the main form's "Donate :)" and the About box's link lead.
extern const char* const DONATION_URL;

// A label that shows `text` as a link to the donation page; a click, or Enter once Tab has
// reached it, opens the page in the web browser.
QLabel* CreateDonationLink(const QString& text, QWidget* parent);

// The About box: program name and version, a line about what it does, the donation link and OK,
// laid out so that every text fits whatever the font. Shown modally; OK or Esc closes it.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

    static const char* const CAPTION;
    static const char* const VERSION_LINE;
    static const char* const SECOND_LINE;
};
