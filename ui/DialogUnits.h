#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Windows' dialog units for a font, so that forms laid out in them keep their proportions with
// any font: an x unit is a quarter of the font's average character width, a y unit an eighth of
// its height. The average width is Windows' own: the width of the 52 letters "A".."Z", "a".."z"
// divided by 52 and rounded.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    // Each of the four values is converted on its own, as the dialog manager does.
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

    int AverageCharWidth() const { return m_baseX; }
    int FontHeight() const { return m_baseY; }

  private:
    int m_baseX;
    int m_baseY;
};

// The font a form is laid out in: the desktop's own, so that forms grow with it.
QFont DialogFont();
