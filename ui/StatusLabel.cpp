#include "StatusLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace {

// A word that is part of a path: it holds a "/" and is not a count such as "2/3".
bool IsPathLike(const QString& word) {
    if (!word.contains('/'))
        return false;
    for (QChar c : word)
        if (!c.isDigit() && c != '/')
            return true;
    return false;
}

// Where the path of a line lies: from the first word that is part of one to the end of the last,
// the spaces between them included, so that a folder or file name with spaces is one path. Empty
// when the line holds none.
std::pair<int, int> PathSpan(const QString& line) {
    int begin = -1;
    int end = -1;
    int at = 0;
    for (const QString& word : line.split(' ')) {
        if (IsPathLike(word)) {
            if (begin < 0)
                begin = at;
            end = at + static_cast<int>(word.size());
        }
        at += static_cast<int>(word.size()) + 1;
    }
    return begin < 0 ? std::pair(0, 0) : std::pair(begin, end);
}

// The line with its path shortened in the middle, as a whole, until the line fits, when the rest
// of the line leaves it a useful room (a few characters); otherwise to a line of its own. Words
// still too wide for any line are shortened the same way.
QString FitLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    QString fitted = line;
    const auto [begin, end] = PathSpan(line);
    if (end > begin) {
        const QString path = line.mid(begin, end - begin);
        const int rest = metrics.horizontalAdvance(line) - metrics.horizontalAdvance(path);
        const int room = width - rest;
        const int useful = metrics.horizontalAdvance(QString(12, 'x'));
        fitted = line.left(begin) +
                 metrics.elidedText(path, Qt::ElideMiddle, room >= useful ? room : width) +
                 line.mid(end);
    }
    QStringList words = fitted.split(' ');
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
