#pragma once
#include <QLineEdit>

// An edit box that handles Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z itself, before the
// window around it can take the keystroke.
class CEditPlus : public QLineEdit {
public:
    explicit CEditPlus(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    // Runs the clipboard or selection action of a Ctrl key; false for any other key.
    bool HandleControlKey(int key);
};
