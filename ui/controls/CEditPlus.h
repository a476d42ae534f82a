#pragma once
#include <QLineEdit>

// An edit box in which Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z act on the box, before the
// window around it can take the keystroke: the line edit claims these standard keys itself.
class CEditPlus : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};
