#pragma once

#include <QKeyEvent>

// What a key press is, as the program's windows read it. A key of the keypad counts as pressed
// alone.

inline bool Unmodified(const QKeyEvent& key) {
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Return or Enter, pressed alone.
inline bool IsPlainEnter(const QKeyEvent& key) {
    return Unmodified(key) && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

// Up, Down, PageUp, PageDown, Home or End: the keys that move a list's selection.
inline bool MovesListSelection(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
    }
}
