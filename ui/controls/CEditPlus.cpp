/*
 * Claims Ctrl+A, C, V, X and Z for the line edit: on ShortcutOverride it accepts the key so no
 * surrounding shortcut takes it, and on the following KeyPress it runs the matching edit action
 * itself. Every other event goes to QLineEdit unchanged.
 */
#include "ui/controls/CEditPlus.h"

#include <QKeyEvent>

CEditPlus::CEditPlus(QWidget* parent) : QLineEdit(parent) {}

namespace {
bool IsControlShortcut(const QKeyEvent* key) {
    if (!(key->modifiers() & Qt::ControlModifier)) return false;
    switch (key->key()) {
        case Qt::Key_A:
        case Qt::Key_C:
        case Qt::Key_V:
        case Qt::Key_X:
        case Qt::Key_Z: return true;
        default: return false;
    }
}
}  // namespace

bool CEditPlus::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsControlShortcut(key)) {
            event->accept();
            // The override is only accepted; the action runs once, on the key press itself.
            if (event->type() == QEvent::KeyPress) HandleControlKey(key->key());
            return true;
        }
    }
    return QLineEdit::event(event);
}

bool CEditPlus::HandleControlKey(int key) {
    switch (key) {
        case Qt::Key_A:
            selectAll();
            return true;
        case Qt::Key_C: copy(); return true;
        case Qt::Key_V: paste(); return true;
        case Qt::Key_X: cut(); return true;
        case Qt::Key_Z: undo(); return true;
        default: return false;
    }
}
