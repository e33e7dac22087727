#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

// The status line: a label that always shows the whole of every reason it is given. Lines wider
// than the label are wrapped at spaces as usual; a path (spaces in its names included) or any
// single word too wide for its line is shortened in the middle ("/home/…/preset.syx"), so the
// words around it, and the reason on the lines below, stay whole. The full text is the label's
// tooltip.
class StatusLabel : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_fullText; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Refit();

    QString m_fullText;
};

// `text` as the status line shows it in `width` pixels of a font with `metrics`: each line that
// is too wide has its path (from the first word holding a "/" to the last, spaces included)
// shortened in the middle until the line fits, or the path fits a line of its own; other words
// too wide for any line are shortened the same way. Final line breaks are dropped. Nothing else
// changes.
QString FitStatusText(const QString& text, const QFontMetrics& metrics, int width);
