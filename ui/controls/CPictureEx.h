#pragma once
#include <QImage>
#include <QWidget>

// A picture area that paints its current frame. Nothing loads a picture into it, so it
// shows only the background of the window around it.
class CPictureEx : public QWidget {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    void SetFrame(const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
};
