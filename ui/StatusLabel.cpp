#include "StatusLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace {

bool IsPathLike(const QString& word) {
    return word.contains('/');
}

// The line with its words too wide for `width` shortened in the middle; paths first, so that the
// line fits whole where it can.
QString FitLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    QStringList words = line.split(' ');
    // The widest path shortened until the whole line fits, when the rest of the line leaves it
    // a useful room (a few characters); otherwise to a line of its own.
    int widest = -1;
    for (int i = 0; i < words.size(); ++i)
        if (IsPathLike(words[i]) && (widest < 0 || metrics.horizontalAdvance(words[i]) >
                                                       metrics.horizontalAdvance(words[widest])))
            widest = i;
    if (widest >= 0) {
        const int rest = metrics.horizontalAdvance(line) - metrics.horizontalAdvance(words[widest]);
        const int room = width - rest;
        const int useful = metrics.horizontalAdvance(QString(12, 'x'));
        words[widest] =
            metrics.elidedText(words[widest], Qt::ElideMiddle, room >= useful ? room : width);
    }
    for (QString& word : words)
        if (metrics.horizontalAdvance(word) > width)
            word = metrics.elidedText(word, Qt::ElideMiddle, width);
    return words.join(' ');
}

}  // namespace

QString FitStatusText(const QString& text, const QFontMetrics& metrics, int width) {
    QString trimmed = text;
    while (trimmed.endsWith('\n'))
        trimmed.chop(1);
    QStringList lines = trimmed.split('\n');
    for (QString& line : lines)
        line = FitLine(line, metrics, width);
    return lines.join('\n');
}

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void StatusLabel::SetFullText(const QString& text) {
    m_fullText = text;
    setToolTip(text);
    Refit();
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Refit();
}

void StatusLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Refit();
}

// A couple of pixels are kept free: the label's wrapping must never meet a line that fits only
// to the last pixel.
void StatusLabel::Refit() {
    const int width = contentsRect().width() - 2 * margin() - 2;
    setText(FitStatusText(m_fullText, fontMetrics(), std::max(width, 1)));
}
